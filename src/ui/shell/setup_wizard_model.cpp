/*
 * Holds the wizard's rules and its writes, apart from any widget. The tests return a refusal text,
 * with an empty string meaning accepted, and they work on the trimmed values except for the
 * passwords. apply_storage() saves the paths, reloads the configuration and prepares the database;
 * finalize() later stores departments, administrator and company name through that configuration,
 * so it has to come after a successful apply. The last applied paths and the folders found
 * unwritable are remembered between calls.
 */
#include "ui/shell/setup_wizard_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>

#include "access/auth_migration.h"
#include "access/auth_repository.h"
#include "access/password.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "platform/files.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcSetup, "ui.setup_frame")

namespace varrow::ui {

using intake::AppConfig;

namespace {

// Absolute against the working folder, links of the existing part resolved.
QString real_path(const QString& path) {
    QString head = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList tail;
    while (!QFileInfo::exists(head)) {
        const QFileInfo fi(head);
        const QString parent = fi.path();
        if (parent == head) break;
        tail.prepend(fi.fileName());
        head = parent;
    }
    QString out = QFileInfo(head).canonicalFilePath();
    if (out.isEmpty()) out = head;
    for (const QString& part : tail) out = QDir(out).filePath(part);
    return QDir::cleanPath(out);
}

void log_with_trace(const QString& message, const std::exception& e) {
    qCCritical(lcSetup).noquote() << message + QStringLiteral("\n") + util::error_text(e);
}

}  // namespace

// Counts code points, not UTF-16 units: a rare kanji stored as a surrogate pair is one character
// here but two in QString::size().
int char_count(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

const std::vector<SetupDepartment>& default_departments() {
    static const std::vector<SetupDepartment> list = {
        {QStringLiteral("sales"), QStringLiteral("営業部"), true},
        {QStringLiteral("legal"), QStringLiteral("法務部"), true},
        {QStringLiteral("planning"), QStringLiteral("経営企画部"), true},
        {QStringLiteral("audit"), QStringLiteral("監査部"), true},
    };
    return list;
}

StorageValues StorageValues::trimmed() const {
    return {general.trimmed(), legal.trimmed(), db.trimmed()};
}

// last_applied_ takes the configured values as they are, while initial_ fills empty folders with
// defaults under the home folder. With an empty configuration the two differ, so accepting the
// offered defaults unchanged still makes apply_storage() write them.
SetupWizardModel::SetupWizardModel(const AppConfig& cfg) : departments_(default_departments()) {
    last_applied_ =
        StorageValues{cfg.storage_root_general, cfg.storage_root_legal_only, cfg.db_path}.trimmed();
    initial_.general = cfg.storage_root_general.isEmpty() ? home_default(QStringLiteral("General"))
                                                          : cfg.storage_root_general;
    initial_.legal = cfg.storage_root_legal_only.isEmpty()
                         ? home_default(QStringLiteral("Confidential"))
                         : cfg.storage_root_legal_only;
    initial_.db = cfg.db_path;
}

void SetupWizardModel::set_step(int step) { step_ = std::clamp(step, 1, TOTAL_STEPS); }

QString SetupWizardModel::step_indicator() const {
    return QStringLiteral("Step %1 / %2").arg(step_).arg(TOTAL_STEPS);
}

QString SetupWizardModel::primary_button_text() const {
    return step_ == TOTAL_STEPS ? setup_texts::BTN_FINISH : setup_texts::BTN_NEXT;
}

void SetupWizardModel::add_department(const QString& code, const QString& name, bool ticked) {
    departments_.push_back({code, name, ticked});
}

QString SetupWizardModel::home_default(const QString& leaf) {
    return QDir::toNativeSeparators(
        QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Varrow/") + leaf));
}

QString SetupWizardModel::db_path_in(const QString& folder) {
    return QDir::toNativeSeparators(QDir(folder).filePath(DEFAULT_DB_FILE_NAME));
}

// Both sides are resolved first, so a link, a ".." or a relative spelling of the same folder
// counts as equal. Case matters only where the platform's paths are case-sensitive.
bool SetupWizardModel::same_folder(const QString& a, const QString& b) {
    return real_path(a).compare(real_path(b), platform::path_case_sensitivity()) == 0;
}

// Tests by doing: it creates the folder with any missing parents, then writes and removes a small
// probe file. The folders stay, even if a later test refuses the input. The removal is tried even
// after a failed write, and both must succeed.
bool SetupWizardModel::check_writable(const QString& path) {
    if (path.isEmpty()) return false;
    if (!QDir().mkpath(path)) return false;
    QFile probe(QDir(path).filePath(WRITE_PROBE_NAME));
    if (!probe.open(QIODevice::WriteOnly)) return false;
    const QByteArray ok = QByteArrayLiteral("ok");
    const bool written = probe.write(ok) == ok.size();
    probe.close();
    const bool removed = probe.remove();
    return written && removed;
}

QString SetupWizardModel::validate_storage(const StorageValues& typed, int path_max) {
    return storage_refusal(typed, path_max, check_writable);
}

// The check behind the next button. It forgets the earlier findings and records a folder that
// fails, for recheck_storage() to use. Since storage_refusal() stops at the first failure, at most
// one folder is recorded per call.
QString SetupWizardModel::check_storage(const StorageValues& typed, int path_max) {
    unwritable_.clear();
    return storage_refusal(typed, path_max, [this](const QString& p) {
        if (check_writable(p)) return true;
        unwritable_ << p;
        return false;
    });
}

// Same tests without probing: a folder counts as writable unless the last check_storage() recorded
// exactly that text. Changing the refused path therefore lifts the refusal until the next real
// check.
QString SetupWizardModel::recheck_storage(const StorageValues& typed, int path_max) const {
    return storage_refusal(typed, path_max,
                           [this](const QString& p) { return !unwritable_.contains(p); });
}

// The first failure wins, and the order matters. Empty values are refused before same_folder(),
// which would take an empty path for the working folder, and the writable test comes last because
// check_writable() creates folders. A length equal to path_max passes: with a limit of 260, a path
// of 261 is refused as 261/260.
QString SetupWizardModel::storage_refusal(const StorageValues& typed, int path_max,
                                          const std::function<bool(const QString&)>& writable) {
    const StorageValues t = typed.trimmed();
    if (t.general.isEmpty()) return QStringLiteral("一般案件の保存フォルダを指定してください。");
    if (t.legal.isEmpty()) return QStringLiteral("機密案件の保存フォルダを指定してください。");
    if (same_folder(t.general, t.legal))
        return QStringLiteral("一般案件と機密案件は別フォルダを指定してください。");
    const QList<std::pair<QString, QString>> folders = {{QStringLiteral("一般案件"), t.general},
                                                        {QStringLiteral("機密案件"), t.legal}};
    for (const auto& [label, p] : folders)
        if (char_count(p) > path_max)
            return QStringLiteral("%1フォルダのパスが長すぎます（%2/%3 文字）。")
                .arg(label)
                .arg(char_count(p))
                .arg(path_max);
    if (!t.db.isEmpty() && char_count(t.db) > path_max)
        return QStringLiteral("データベース保存先のパスが長すぎます（%1/%2 文字）。")
            .arg(char_count(t.db))
            .arg(path_max);
    for (const auto& [label, p] : folders)
        if (!writable(p)) return QStringLiteral("%1フォルダに書き込めません: %2").arg(label, p);
    // The database path may be empty and then goes untested. Otherwise its folder is probed, since
    // the file itself need not exist yet.
    if (!t.db.isEmpty()) {
        const QString parent = QFileInfo(t.db).path();
        if (!writable(parent))
            return QStringLiteral("データベース保存先に書き込めません: %1").arg(parent);
    }
    return {};
}

// The limit applies after trimming: 200 characters pass, 201 are refused. An empty name gives no
// message but sets the flag that makes the frame ask.
SetupWizardModel::CompanyCheck SetupWizardModel::validate_company(const QString& company) {
    const QString t = company.trimmed();
    if (char_count(t) > 200)
        return {QStringLiteral("会社名は 200 文字以内で入力してください。"), false};
    if (t.isEmpty()) return {QString(), true};
    return {};
}

QString SetupWizardModel::validate_departments() const {
    for (const auto& d : departments_)
        if (d.ticked) return {};
    return QStringLiteral("部署を 1 つ以上選択してください。");
}

// The password is taken exactly as typed, outer spaces included, just as finalize() hashes it. The
// policy is tested before the confirmation, so a short password is reported first even when the
// two differ.
QString SetupWizardModel::validate_admin(const AdminValues& admin) {
    if (admin.display_name.trimmed().isEmpty()) return QStringLiteral("表示名を入力してください。");
    if (admin.login_id.trimmed().isEmpty()) return QStringLiteral("ログインIDを入力してください。");
    if (!access::validate_password_policy(admin.password).isEmpty())
        return QStringLiteral("パスワードは 8 文字以上で入力してください。");
    if (admin.confirmation != admin.password)
        return QStringLiteral("パスワードが一致しません。もう一度入力してください。");
    return {};
}

QString SetupWizardModel::apply_storage(
    AppConfig& live_cfg, const StorageValues& typed,
    const std::function<void(const AppConfig&)>& replace_config) {
    const StorageValues t = typed.trimmed();
    // Unchanged paths end here without a write or a migration, as when the user steps back and
    // goes on again.
    if (t == last_applied_) return {};

    live_cfg.storage_root_general = intake::resolve_path(t.general);
    live_cfg.storage_root_legal_only = intake::resolve_path(t.legal);
    live_cfg.db_path = intake::resolve_path(t.db);
    QString written;
    try {
        written = intake::save_config(live_cfg);
    } catch (const intake::ConfigError& e) {
        return QStringLiteral("設定の保存に失敗しました: ") + e.message();
    } catch (const std::exception& e) {
        log_with_trace(QStringLiteral("設定の保存中にエラーが発生しました"), e);
        return QStringLiteral("設定の保存中にエラーが発生しました: ") + util::error_text(e);
    }

    AppConfig reloaded;
    try {
        reloaded = intake::load_config(written, true, true);
    } catch (const std::exception& e) {
        return QStringLiteral("設定の再読み込みに失敗しました: ") + util::error_text(e);
    }
    // Hands over the configuration as read back from the file. From here on only reloaded is used,
    // so the code does not depend on what the callback does to live_cfg.
    if (replace_config) replace_config(reloaded);

    try {
        intake::init_db(reloaded);
        intake::run_migration(reloaded);
        access::run_auth_migration(reloaded);
    } catch (const std::exception& e) {
        return QStringLiteral("データベースの初期化に失敗しました: ") + util::error_text(e);
    }

    // Set only after every stage has succeeded: if the database fails, the same paths still differ
    // from last_applied_ and the next attempt repeats the whole sequence. It keeps the typed text,
    // not the resolved paths, because that is what the next call compares.
    last_applied_ = t;
    qCInfo(lcSetup).noquote() << QStringLiteral("保存先を適用: general=%1, legal=%2, db=%3")
                                     .arg(t.general, t.legal, t.db);
    return {};
}

// Writes in two stages with separate results. A failure before the end of the database work
// returns with done false and a message; a failure to save the company name afterwards leaves done
// true and fills company_error.
FinishResult SetupWizardModel::finalize(AppConfig& live_cfg, const AdminValues& admin,
                                        const QString& company_typed) const {
    const QString display_name = admin.display_name.trimmed();
    const QString login_id = admin.login_id.trimmed();
    const QString company = company_typed.trimmed();
    std::vector<SetupDepartment> ticked;
    for (const auto& d : departments_)
        if (d.ticked) ticked.push_back(d);

    FinishResult out;
    try {
        const auto [hash, salt] = access::hash_password(admin.password);
        // Looked up before anything is written, so a login ID already in use leaves the database
        // untouched and the user can simply type another.
        if (access::UserRepo::get_by_login_id(live_cfg, login_id)) {
            out.message =
                QStringLiteral("ログインID「%1」は既に使用されています。別のIDを指定してください。")
                    .arg(login_id);
            return out;
        }
        // The hash is computed outside and the lists are built inside, so running the block again
        // would start with empty lists and the same hash.
        intake::with_retry(live_cfg, [&](intake::Connection& db) {
            QSet<QString> stored;
            for (const auto& d : access::DepartmentRepo::list_all(db))
                stored.insert(d.department_code);
            util::Json names = util::Json::array();
            util::Json created = util::Json::array();
            for (const auto& d : ticked) {
                names.push_back(d.name.toStdString());
                // Departments are matched by code, which covers those added through the dialog. If
                // sales is stored and legal is not, names gets both and created only legal. Adding
                // the code to stored after the insert keeps a second entry with the same code from
                // being inserted too.
                if (stored.contains(d.code)) {
                    qCInfo(lcSetup).noquote()
                        << QStringLiteral("部署 %1 は既に存在 — スキップ").arg(d.code);
                    continue;
                }
                access::Department dept;
                dept.department_code = d.code;
                dept.department_name = d.name;
                dept.is_active = true;
                access::DepartmentRepo::insert(db, dept);
                stored.insert(d.code);
                created.push_back(d.name.toStdString());
            }

            access::User user;
            user.login_id = login_id;
            user.display_name = display_name;
            user.password_hash = hash;
            user.password_salt = salt;
            user.is_active = true;
            user.force_password_change = false;
            const qint64 user_id = access::UserRepo::insert(db, user);
            if (const auto role = access::RoleRepo::get_by_code(db, access::RoleCode::SYSTEM_ADMIN))
                access::UserRoleRepo::grant(db, user_id, role->id, std::nullopt, true);

            util::Json detail = util::Json::object();
            detail["company"] = company.toStdString();
            detail["departments"] = names;
            detail["created_departments"] = created;
            access::AuthAuditRepo::log(db, user_id, access::AuthEvent::SETUP_COMPLETED, detail);
        });
    } catch (const std::exception& e) {
        log_with_trace(QStringLiteral("セットアップエラー"), e);
        out.message = QStringLiteral("エラーが発生しました: ") + util::error_text(e);
        return out;
    }
    qCInfo(lcSetup).noquote() << QStringLiteral("初回セットアップ完了: admin=%1").arg(login_id);
    out.done = true;

    // The name is changed in memory first and stays there even if the save fails.
    live_cfg.company_name = company;
    try {
        intake::save_config(live_cfg);
        out.company_saved = true;
    } catch (const std::exception& e) {
        out.company_error = util::error_text(e);
    }
    return out;
}

}  // namespace varrow::ui
