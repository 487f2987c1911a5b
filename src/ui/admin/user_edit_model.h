#pragma once
// The users tab and the user dialog without widgets: the rows of the user list, the dialog's
// preset choices, the save with its checks in order, the grants and the audit events it
// writes, the unlock and the password reset.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

namespace user_texts {
inline const QString TITLE_NEW = QStringLiteral("ユーザー作成");
inline const QString TITLE_EDIT = QStringLiteral("ユーザー編集");
inline const QString NAME_REQUIRED = QStringLiteral("表示名を入力してください。");
inline const QString ROLE_REQUIRED = QStringLiteral("ロールを1つ以上選択してください。");
inline const QString DEPT_REQUIRED = QStringLiteral(
    "部署依存ロール（営業担当・法務担当・法務責任者・監査担当）を付与する場合は、"
    "所属部署の選択が必要です。");
inline const QString LOGIN_REQUIRED = QStringLiteral("ログインIDを入力してください。");
inline const QString LAST_ADMIN = QStringLiteral("有効なシステム管理者が1名以上必要です。");
inline const QString SELF_UNLOCK_TITLE = QStringLiteral("操作不可");
inline const QString SELF_UNLOCK = QStringLiteral(
    "自分自身のロックを解除することはできません。\n別の管理者に解除を依頼してください。");
inline const QString UNLOCK_TITLE = QStringLiteral("ロック解除の確認");
inline const QString UNLOCKED = QStringLiteral("ロックを解除しました。");
inline const QString UNLOCK_FAILED = QStringLiteral("ロック解除に失敗しました: ");
inline const QString NOT_LOCKED = QStringLiteral(
    "選択されたユーザーはロック中ではありません。\n「更新」ボタンで一覧を再取得してください。");
inline const QString RESET_SHORT = QStringLiteral("8文字以上で入力してください。");
inline const QString RESET_DONE =
    QStringLiteral("パスワードをリセットしました。\n次回ログイン時に変更が求められます。");
inline const QString COPY_EMPTY = QStringLiteral("コピーする内容がありません。");
inline const QString COPY_DONE = QStringLiteral("クリップボードにコピーしました。");
inline const QString COPY_FAILED = QStringLiteral("コピーに失敗しました: ");
}  // namespace user_texts

// One row of the user list, its id the row identifier.
struct UserListRow {
    qint64 id = 0;
    QString login_id;
    QString display_name;
    QString job_title;
    QString roles;
    QString departments;
    QString state;
    QString lock;
    QString last_login;
};

// Locked: a lock end time after now.
bool is_locked(const access::User& user, const QDateTime& now);

// All users in login-ID order; roles and departments read once, grants per user.
std::vector<UserListRow> load_user_rows(const intake::AppConfig& cfg, const QDateTime& now);

// What the dialog's fields hold when "保存" is pressed.
struct UserForm {
    QString login_id;
    QString display_name;
    QString email;
    QString job_title;
    QString password;  // new users only, taken as typed
    bool active = true;
    QList<qint64> role_ids;  // ticked roles
    QList<qint64> dept_ids;  // ticked departments
    std::optional<qint64> primary_role_id;
};

struct UserSaveResult {
    bool saved = false;
    QString error;  // for the error line
    std::optional<qint64> user_id;
    bool session_rebuilt = false;
};

// One grant the save makes.
struct PlannedGrant {
    qint64 role_id = 0;
    std::optional<qint64> department_id;
    bool is_primary = false;
};

class UserEditModel {
  public:
    // user_id none: a new user. Reads the user, the roles, the active departments and the
    // user's grants once.
    UserEditModel(const intake::AppConfig& cfg, std::optional<qint64> user_id,
                  const QDateTime& now);

    bool is_new() const { return !user_id_.has_value(); }
    QString title() const { return is_new() ? user_texts::TITLE_NEW : user_texts::TITLE_EDIT; }
    const std::optional<access::User>& user() const { return user_; }
    const std::vector<access::Role>& roles() const { return roles_; }
    const std::vector<access::Department>& departments() const { return departments_; }
    void reload_departments(const intake::AppConfig& cfg);
    // Presets: roles held, active departments named by grants, the primary grant's role.
    QList<qint64> held_role_ids() const;
    QList<qint64> held_dept_ids() const;
    std::optional<qint64> held_primary_role_id() const;
    bool locked_when_opened() const { return locked_at_open_; }

    // The grants for a valid form: the ticked roles in role order; a department-dependent role
    // once per ticked department (in the list's order), the others without one; primary only
    // on the first grant of the primary role.
    std::vector<PlannedGrant> plan_grants(const UserForm& form) const;

    // Checks in order, then one write transaction (user, grants, events); after the commit a
    // save of the logged-in user rebuilds the session.
    UserSaveResult save(const intake::AppConfig& cfg, const UserForm& form) const;

  private:
    bool dept_dependent(qint64 role_id) const;

    std::optional<qint64> user_id_;
    std::optional<access::User> user_;
    std::vector<access::Role> roles_;
    std::vector<access::Department> departments_;
    std::vector<access::UserRole> grants_;
    bool locked_at_open_ = false;
};

// Unlock in one write transaction with its user_unlocked event; via_toolbar adds
// via = "toolbar". Throws on failure (the refusal without rights included).
void unlock_user_audited(const intake::AppConfig& cfg, const access::User& user, bool via_toolbar);

// The reset dialog's "リセット": empty on success, else the message line's text.
QString reset_password_audited(const intake::AppConfig& cfg, qint64 user_id,
                               const QString& password);

// The confirmation texts of the two unlocks (toolbar: half-width brackets).
QString unlock_question(const access::User& user, bool via_toolbar);

// Whether the user is the logged-in one.
bool is_session_user(qint64 user_id);

}  // namespace varrow::ui
