/*
 * Codes are plain strings, stored in the database and compared exactly, while the Japanese labels
 * beside them are for display. The migration seeds the roles table from the role labels and picks
 * the first approval settings from the route codes; the area policy is built from the role
 * constants. The record structs follow the columns of the access tables, with std::optional where
 * a value may be absent. The session carries a user's roles and departments in memory, and its
 * methods answer from those copies.
 */
#pragma once
// Identity and access vocabulary: role codes and groups, authentication events, approval-route
// codes, the records of the access tables and the session of the logged-in user.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace varrow::access {

// Order of declaration matters: the lists and the label table copy the constants when they are
// initialised, so each must stay below the constants it uses. A new role has to be added to both
// ALL and LABELS. ALL feeds the area policy's list of known roles, while LABELS is what the
// migration seeds from, so a code missing from one is ignored there.
struct RoleCode {
    static inline const QString REQUESTER = QStringLiteral("requester");
    static inline const QString LEGAL = QStringLiteral("legal");
    static inline const QString LEGAL_MANAGER = QStringLiteral("legal_manager");
    static inline const QString APPROVER = QStringLiteral("approver");
    static inline const QString AUDITOR = QStringLiteral("auditor");
    static inline const QString SYSTEM_ADMIN = QStringLiteral("system_admin");

    // Seed order of the roles table.
    static inline const QStringList ALL = {REQUESTER, LEGAL,   LEGAL_MANAGER,
                                           APPROVER,  AUDITOR, SYSTEM_ADMIN};

    // These texts become role_name when a role is first seeded. Afterwards label() follows this
    // table while the stored name stays as it was, so the two can differ.
    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {REQUESTER, QStringLiteral("営業担当")},
        {LEGAL, QStringLiteral("法務担当")},
        {LEGAL_MANAGER, QStringLiteral("法務責任者")},
        {APPROVER, QStringLiteral("決裁者")},
        {AUDITOR, QStringLiteral("監査担当")},
        {SYSTEM_ADMIN, QStringLiteral("システム管理者")},
    };

    // Every role but system_admin: the roles a workflow step may wait for.
    static inline const QStringList BUSINESS_ROLES = {REQUESTER, LEGAL, LEGAL_MANAGER, APPROVER,
                                                      AUDITOR};
    // Granted without a department.
    static inline const QStringList DEPT_INDEPENDENT_ROLES = {APPROVER, SYSTEM_ADMIN};
    // The group behind UserSession::is_legal(): holding either role is enough, whether or not it
    // is the primary one.
    static inline const QStringList LEGAL_ROLES = {LEGAL, LEGAL_MANAGER};

    // The code itself when it is not one of the six (e.g. "sales").
    static QString label(const QString& code);
};

// Renaming a code's text would cut off audit rows stored under the old one: label() would no
// longer find them and would return the raw code. A new event needs a constant and a row in
// LABELS, because ALL is derived from that table and a constant alone would be missing from it.
struct AuthEvent {
    static inline const QString SETUP_COMPLETED = QStringLiteral("setup_completed");
    static inline const QString LOGIN_SUCCESS = QStringLiteral("login_success");
    static inline const QString LOGIN_FAILED = QStringLiteral("login_failed");
    static inline const QString LOGOUT = QStringLiteral("logout");
    static inline const QString PASSWORD_CHANGED = QStringLiteral("password_changed");
    static inline const QString PASSWORD_RESET = QStringLiteral("password_reset");
    static inline const QString USER_CREATED = QStringLiteral("user_created");
    static inline const QString USER_UPDATED = QStringLiteral("user_updated");
    static inline const QString USER_DISABLED = QStringLiteral("user_disabled");
    static inline const QString ROLE_GRANTED = QStringLiteral("role_granted");
    static inline const QString ROLE_REVOKED = QStringLiteral("role_revoked");
    static inline const QString UNAUTHORIZED_ACCESS_DENIED =
        QStringLiteral("unauthorized_access_denied");
    static inline const QString APPROVAL_ROUTE_CHANGED = QStringLiteral("approval_route_changed");
    static inline const QString ROLE_SWITCH = QStringLiteral("role_switch");
    static inline const QString EXPORT_EXECUTED = QStringLiteral("export_executed");
    static inline const QString FORCED_PASSWORD_CHANGE_COMPLETED =
        QStringLiteral("forced_password_change_completed");
    static inline const QString APPROVAL_EXECUTED = QStringLiteral("approval_executed");
    static inline const QString RETURN_EXECUTED = QStringLiteral("return_executed");
    static inline const QString STATUS_CHANGED = QStringLiteral("status_changed");
    static inline const QString FILE_OPENED = QStringLiteral("file_opened");
    static inline const QString FILE_OPEN_DENIED = QStringLiteral("file_open_denied");
    static inline const QString USER_UNLOCKED = QStringLiteral("user_unlocked");
    static inline const QString BACKUP_EXECUTED = QStringLiteral("backup_executed");
    static inline const QString RESTORE_EXECUTED = QStringLiteral("restore_executed");

    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {SETUP_COMPLETED, QStringLiteral("初期設定完了")},
        {LOGIN_SUCCESS, QStringLiteral("ログイン成功")},
        {LOGIN_FAILED, QStringLiteral("ログイン失敗")},
        {LOGOUT, QStringLiteral("ログアウト")},
        {PASSWORD_CHANGED, QStringLiteral("パスワード変更")},
        {PASSWORD_RESET, QStringLiteral("パスワードリセット")},
        {USER_CREATED, QStringLiteral("ユーザー作成")},
        {USER_UPDATED, QStringLiteral("ユーザー更新")},
        {USER_DISABLED, QStringLiteral("ユーザー無効化")},
        {ROLE_GRANTED, QStringLiteral("ロール付与")},
        {ROLE_REVOKED, QStringLiteral("ロール剥奪")},
        {UNAUTHORIZED_ACCESS_DENIED, QStringLiteral("権限不足アクセス拒否")},
        {APPROVAL_ROUTE_CHANGED, QStringLiteral("承認経路変更")},
        {ROLE_SWITCH, QStringLiteral("ロール切替")},
        {EXPORT_EXECUTED, QStringLiteral("出力実行")},
        {FORCED_PASSWORD_CHANGE_COMPLETED, QStringLiteral("初回パスワード変更完了")},
        {APPROVAL_EXECUTED, QStringLiteral("決裁実行")},
        {RETURN_EXECUTED, QStringLiteral("差戻し実行")},
        {STATUS_CHANGED, QStringLiteral("ステータス変更")},
        {FILE_OPENED, QStringLiteral("ファイル開封")},
        {FILE_OPEN_DENIED, QStringLiteral("ファイル開封拒否")},
        {USER_UNLOCKED, QStringLiteral("ユーザーロック解除")},
        {BACKUP_EXECUTED, QStringLiteral("バックアップ実行")},
        {RESTORE_EXECUTED, QStringLiteral("復元実行")},
    };

    // The 24 codes in table order.
    static inline const QStringList ALL = [] {
        // Runs during static initialisation, so LABELS must stay declared above ALL; in the other
        // order this would read a table not yet built.
        QStringList out;
        for (const auto& entry : LABELS) out << entry.first;
        return out;
    }();
    // The code itself when it is not in the table.
    static QString label(const QString& code);
};

// Approval-route codes stored in approval_settings.
struct OperationMode {
    // The migration writes one of these two into the first settings row, according to
    // single_legal_mode.
    static inline const QString STANDARD = QStringLiteral("standard");
    static inline const QString SINGLE_LEGAL = QStringLiteral("single_legal");
    static inline const QStringList ALL = {STANDARD, SINGLE_LEGAL};
};

// The migration starts a database with "full", or with "manager_only" in single-legal mode; it
// does not itself choose the other two.
struct ApprovalFlowType {
    static inline const QString FULL = QStringLiteral("full");
    static inline const QString SKIP_MANAGER = QStringLiteral("skip_manager");
    static inline const QString MANAGER_ONLY = QStringLiteral("manager_only");
    static inline const QString NO_APPROVAL = QStringLiteral("no_approval");
    static inline const QStringList ALL = {FULL, SKIP_MANAGER, MANAGER_ONLY, NO_APPROVAL};
};

// "manual" is the default both in the table and in ApprovalSettings, so the two need to change
// together.
struct ApproverAssignMode {
    static inline const QString MANUAL = QStringLiteral("manual");
    static inline const QString FIXED = QStringLiteral("fixed");
    static inline const QStringList ALL = {MANUAL, FIXED};
};

// The defaults for is_active, force_password_change and failed_login_count equal those of the
// users table: a new account is active, must change its password and has no failures.
struct User {
    // SQLite numbers AUTOINCREMENT rows from 1, so 0 stands for a record that has no generated id
    // yet.
    qint64 id = 0;
    QString login_id;
    QString display_name;
    QString email;
    // Placed after email here, but on a database where ALTER TABLE added it, it is the last column
    // of users. Code reading SELECT * by position cannot rely on this order.
    QString job_title;
    QString password_hash;
    QString password_salt;
    bool is_active = true;
    bool force_password_change = true;
    std::optional<QDateTime> last_login_at;
    int failed_login_count = 0;
    // Empty corresponds to NULL in the table, which is how a new account starts.
    std::optional<QDateTime> locked_until;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

struct Department {
    qint64 id = 0;
    // UNIQUE in the table, so two departments cannot share a code even if one is inactive.
    QString department_code;
    QString department_name;
    bool is_active = true;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

struct Role {
    qint64 id = 0;
    QString role_code;
    // The stored name, which an administrator may have edited; RoleCode::label() gives the
    // built-in text instead.
    QString role_name;
};

// One grant of a role to a user. The same role may be granted again for another department, which
// is why a session can list a code twice.
struct UserRole {
    qint64 id = 0;
    qint64 user_id = 0;
    qint64 role_id = 0;
    // Empty for a grant that is not tied to a department, as with the roles in
    // DEPT_INDEPENDENT_ROLES.
    std::optional<qint64> department_id;
    bool is_primary = false;
    std::optional<QDateTime> created_at;
};

struct AuthAuditLog {
    qint64 id = 0;
    // Nullable in the table as well, so an event can be recorded without naming a user.
    std::optional<qint64> user_id;
    QString event_type;
    QString event_detail_json;
    std::optional<QDateTime> created_at;
};

// A default-built record equals the row the migration inserts outside single-legal mode, apart
// from the id and the update time.
struct ApprovalSettings {
    qint64 id = 0;
    QString operation_mode = OperationMode::STANDARD;
    QString approval_flow_type = ApprovalFlowType::FULL;
    QString approver_assign_mode = ApproverAssignMode::MANUAL;
    std::optional<qint64> default_approver_id;
    bool require_legal_manager = true;
    // Empty until an administrator has saved the settings.
    std::optional<qint64> updated_by;
    std::optional<QDateTime> updated_at;
};

// The logged-in user, a snapshot built by build_session.
struct UserSession {
    // Being a snapshot, the session does not follow later changes to the user's grants; those show
    // only in a session built afterwards.
    qint64 user_id = 0;
    QString login_id;
    QString display_name;
    // In grant order; a role granted in two departments is listed twice.
    QStringList role_codes;
    // ui_role() looks at this alone, while has_role() searches role_codes. With "approver" as
    // primary and "legal" as a second role, is_legal() is true but ui_role() returns "approver".
    QString primary_role;
    QList<qint64> department_ids;
    QStringList department_codes;
    // Kept apart from role_codes: the area checks take this flag as a shortcut past the policy,
    // and has_role() does not look at it.
    bool is_system_admin = false;

    bool has_role(const QString& code) const;
    // An empty list of codes gives false, as does a session without roles.
    bool has_any_role(const QStringList& codes) const;
    bool is_legal() const;
    // The main window's role: "legal_staff" for legal, else the primary role as is.
    QString ui_role() const;
};

}  // namespace varrow::access
