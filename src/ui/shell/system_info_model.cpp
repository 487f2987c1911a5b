/*
 * Turns the configuration and the running process into an ordered list of labelled rows, and
 * renders such rows as one aligned text block. The two path lookups that can throw are caught one
 * by one, so a failure becomes the text of its own row and the rest of the list is still built.
 * The rows are a snapshot: formatting works only on the list it is handed and looks nothing up
 * again.
 */
#include "ui/shell/system_info_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

#include "intake/strings.h"
#include "util/errors.h"

namespace varrow::ui {

using intake::S;

namespace {

QString or_unset(const QString& v) { return v.isEmpty() ? QStringLiteral("(未設定)") : v; }

}  // namespace

// With version "1.0.5" and edition "X" this gives "v1.0.5 X"; an empty edition adds neither text
// nor a space.
QString SystemInfoModel::version_text() {
    QString text = QStringLiteral("v") + S::APP_VERSION;
    if (!S::APP_EDITION.isEmpty()) text += QStringLiteral(" ") + S::APP_EDITION;
    return text.trimmed();
}

QString SystemInfoModel::heading_text() {
    return QStringLiteral("Varrow ") + version_text();
}

QString SystemInfoModel::config_path_text(const QString& found) {
    return found.isEmpty() ? QStringLiteral("(見つかりません)") : found;
}

std::vector<InfoRow> SystemInfoModel::_collect_info(const intake::AppConfig& cfg) {
    std::vector<InfoRow> rows;
    rows.push_back({QStringLiteral("アプリ"), S::APP_TITLE, false});
    rows.push_back({QStringLiteral("バージョン / ビルド"),
                    version_text() + QStringLiteral("   build ") + S::APP_BUILD_STAMP, true});
    const QString exe = QCoreApplication::applicationFilePath();
    rows.push_back(
        {QStringLiteral("実行中 EXE パス"), exe.isEmpty() ? QStringLiteral("(unknown)") : exe, true});
    // We ship no self-unpacking package, so there is no unpack folder to report.
    QString config_path;
    // Only exceptions derived from std::exception are turned into row text; others leave the
    // function.
    try {
        config_path = config_path_text(intake::_find_config_path());
    } catch (const std::exception& e) {
        config_path = QStringLiteral("(取得失敗: %1)").arg(util::error_text(e));
    }
    rows.push_back({QStringLiteral("config 読込パス"), config_path, true});
    QString db_path;
    try {
        db_path = or_unset(cfg.resolved_db_path());
    } catch (const std::exception& e) {
        db_path = QStringLiteral("(取得失敗: %1)").arg(util::error_text(e));
    }
    rows.push_back({QStringLiteral("DB 参照パス"), db_path, true});
    rows.push_back({QStringLiteral("一般案件 ストレージ"), or_unset(cfg.storage_root_general), false});
    rows.push_back(
        {QStringLiteral("機微案件 ストレージ"), or_unset(cfg.storage_root_legal_only), false});
    rows.push_back({QStringLiteral("作業ディレクトリ"), QDir::currentPath(), false});
    // Keeps what stands before the first space; a version without a space passes whole.
    rows.push_back({QStringLiteral("Qt"), QString::fromLatin1(qVersion()).section(u' ', 0, 0), false});
    rows.push_back({QStringLiteral("OS"),
                    QStringLiteral("%1 %2 (%3)")
                        .arg(QSysInfo::productType(), QSysInfo::productVersion(),
                             QSysInfo::currentCpuArchitecture()),
                    false});
    return rows;
}

// The longest label, counted in UTF-16 units, sets the column: beside a label of 5 units, one of 2
// gets 3 spaces before the " : ". An empty list gives the heading and the blank line.
QString SystemInfoModel::_format_clipboard_text(const std::vector<InfoRow>& rows) {
    qsizetype width = 0;
    for (const InfoRow& r : rows) width = std::max(width, r.label.size());
    QStringList lines = {QStringLiteral("[Varrow バージョン情報 / システム情報]")};
    for (const InfoRow& r : rows)
        lines << r.label.leftJustified(width, u' ') + QStringLiteral(" : ") + r.value;
    lines << QString();  // the empty line that ends the text, then its line break
    return lines.join(u'\n') + u'\n';
}

}  // namespace varrow::ui
