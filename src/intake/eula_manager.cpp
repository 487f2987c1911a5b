/*
 * Reads and writes one small JSON record that says whether the user has accepted the current
 * agreement. Loading checks the file step by step and ends in a default result, in a result with
 * texts but no acceptance, or in an accepted one. Saving builds the record, replaces the file and
 * returns the same values that it wrote. Nothing is cached, so each query reads the file again.
 */
#include "intake/eula_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "util/checked_write.h"
#include "util/text.h"

Q_LOGGING_CATEGORY(lcEula, "eula_manager")

namespace varrow::intake {

namespace {

using util::qs;
using util::ss;
using SortedJson = nlohmann::json;  // std::map members: written sorted by name

// A falsy value in the record's own sense: false, null, zero, an empty text or container.
bool truthy(const SortedJson& v) {
    // The type is tested before each get, because get throws on a value of another type.
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// A value that is not a string comes back as its JSON text, so the number 3 gives "3" and true
// gives "true". A missing key and null both give no value, while an empty string stays an empty
// string.
std::optional<QString> as_text(const SortedJson& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return qs(it->get<std::string>());
    return qs(it->dump());
}

// product and app_version of an accepted record: empty values become empty fields.
std::optional<QString> non_empty_text(const SortedJson& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !truthy(*it)) return std::nullopt;
    return as_text(obj, key);
}

qint64 now_utc_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

QString get_consent_path() {
    const QString base = platform::user_settings_base_dir();
    return QDir(QDir(base).filePath(CONSENT_FOLDER_NAME)).filePath(CONSENT_FILE_NAME);
}

// Splits the count into whole seconds and a remainder from 0 to 999999. The second modulo keeps
// times before 1970 right: -1 gives micros = 999999 and seconds = -1, which is
// 1969-12-31T23:59:59.999999+00:00.
QString consent_timestamp(qint64 utc_microseconds) {
    const qint64 micros = ((utc_microseconds % 1000000) + 1000000) % 1000000;
    const qint64 seconds = (utc_microseconds - micros) / 1000000;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    QString out = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Padded to six digits, because 42 microseconds must read ".000042" and not ".42".
    if (micros != 0) out += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return out + QStringLiteral("+00:00");
}

ConsentInfo load_consent() {
    const QString path = get_consent_path();
    if (!QFileInfo::exists(path)) return {};

    SortedJson root;
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw util::Error(QStringLiteral("%1: %2").arg(path, f.errorString()));
        root = SortedJson::parse(f.readAll().toStdString());
    } catch (const std::exception& e) {
        qCWarning(lcEula).noquote()
            << QStringLiteral("eula_consent.json の読み取りに失敗: ") + util::error_text(e);
        return {};
    }
    // Valid JSON can also be a bare list or number, which holds no fields to read.
    if (!root.is_object()) return {};

    ConsentInfo info;
    // The texts are filled before the checks below, so a caller can see what a record holds even
    // when it does not count, for example one for another agreement version.
    info.product = as_text(root, "product");
    info.app_version = as_text(root, "app_version");
    info.eula_version = as_text(root, "eula_version");
    info.accepted_at = as_text(root, "accepted_at");

    const auto accepted = root.find("accepted");
    if (accepted == root.end() || !truthy(*accepted)) return info;
    const auto version = root.find("eula_version");
    // The version must be a string equal to EULA_VERSION. There is no ordering, so a newer version
    // in the file fails just like an older one.
    if (version == root.end() || !version->is_string() ||
        qs(version->get<std::string>()) != EULA_VERSION)
        return info;
    const auto at = root.find("accepted_at");
    if (at == root.end() || !at->is_string() || at->get<std::string>().empty()) return info;

    info.accepted = true;
    // Replaces the texts read above, so that an empty product or app_version becomes absent. The
    // other two fields need no such step, as the checks have shown them to be strings with
    // content.
    info.product = non_empty_text(root, "product");
    info.app_version = non_empty_text(root, "app_version");
    return info;
}

bool is_accepted() { return load_consent().accepted; }

ConsentInfo save_consent() {
    const QString path = get_consent_path();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ConsentSaveError(QStringLiteral("フォルダを作成できません: %1").arg(folder));

    // Taken once, so the file and the returned info carry the same time.
    const QString accepted_at = consent_timestamp(now_utc_us());
    SortedJson record = SortedJson::object();
    record["accepted"] = true;
    record["accepted_at"] = ss(accepted_at);
    record["app_version"] = ss(APP_VERSION);
    record["eula_version"] = ss(EULA_VERSION);
    record["product"] = ss(PRODUCT_NAME);
    // Indented by two blanks. The false keeps characters beyond ASCII as UTF-8 instead of escaping
    // them.
    const QByteArray bytes = QByteArray::fromStdString(record.dump(2, ' ', false));

    // The new content goes to a temporary file that replaces the record in one rename.
    const util::WriteOutcome w = util::write_file_replacing(path, bytes);
    if (!w.ok) throw ConsentSaveError(w.error);

    qCInfo(lcEula).noquote() << QStringLiteral("EULA 同意を記録しました: product=") + PRODUCT_NAME +
                                    QStringLiteral(" app=") + APP_VERSION +
                                    QStringLiteral(" eula=") + EULA_VERSION;
    ConsentInfo info;
    info.accepted = true;
    info.product = PRODUCT_NAME;
    info.app_version = APP_VERSION;
    info.eula_version = EULA_VERSION;
    info.accepted_at = accepted_at;
    return info;
}

}  // namespace varrow::intake
