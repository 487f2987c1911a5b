/*
 * Holds the data and rules behind the user list and the user dialogs, and does their audited
 * writes. load_user_rows turns users and their grants into display rows; UserEditModel loads one
 * user with the roles and departments on offer, plans the grants for a form and saves them.
 * Changes and their audit entries go through the same connection inside intake::with_retry, so
 * that one is not stored without the other. Writes begin with admin_write_refusal, but report it
 * differently: save and the password reset return a text, while unlock throws.
 */
#include "ui/admin/user_edit_model.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <algorithm>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "access/password.h"
#include "intake/db.h"
#include "ui/admin/admin_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcUserEdit, "ui.admin.users")

namespace varrow::ui {

using access::AuthAuditRepo;
using access::AuthEvent;
using access::RoleCode;
using util::Json;
using util::jstr;

namespace {

// A refusal inside the write transaction: rolls it back and is shown without "エラー: ".
class SaveRefused : public util::Error {
  public:
    using util::Error::Error;
};

// Gives the id of the signed-in user, or none without a session. It serves as the actor in audit
// entries and for recognising the user's own account.
std::optional<qint64> session_user_id() {
    const access::UserSession* s = access::current_session_ptr();
    return s ? std::optional<qint64>(s->user_id) : std::nullopt;
}

// Looks at both the extended code and the message, because the code says only that some unique
// constraint failed; SQLite names the column in the text.
bool is_login_id_clash(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE &&
           QString::fromUtf8(e.what()).contains(QStringLiteral("login_id"));
}

}  // namespace

// The end time itself is no longer locked: a lock until 10:00 holds at 09:59:59 and is over at
// 10:00:00. No end time means not locked.
bool is_locked(const access::User& user, const QDateTime& now) {
    return user.locked_until.has_value() && *user.locked_until > now;
}

bool is_session_user(qint64 user_id) {
    const auto id = session_user_id();
    return id && *id == user_id;
}

std::vector<UserListRow> load_user_rows(const intake::AppConfig& cfg, const QDateTime& now) {
    // Roles and departments are read once into tables and looked up by id for each user; the
    // grants are queried user by user.
    QHash<qint64, access::Role> roles;
    for (const access::Role& r : access::RoleRepo::list_all(cfg)) roles.insert(r.id, r);
    QHash<qint64, QString> dept_names;
    for (const access::Department& d : access::DepartmentRepo::list_all(cfg))
        dept_names.insert(d.id, d.department_name);

    std::vector<UserListRow> out;
    for (const access::User& u : access::UserRepo::list_all(cfg)) {
        UserListRow row;
        row.id = u.id;
        row.login_id = u.login_id;
        row.display_name = u.display_name;
        row.job_title = u.job_title;
        const auto grants = access::UserRoleRepo::list_by_user(cfg, u.id);
        QStringList role_names;
        QStringList depts;
        // Becomes false at the first grant whose role is tied to departments or is unknown, and
        // decides between a dash and an empty cell further down.
        bool all_independent = true;
        for (const access::UserRole& g : grants) {
            const auto it = roles.constFind(g.role_id);
            // A role granted in several departments is named once.
            const QString role_name = it == roles.constEnd() ? QStringLiteral("?") : it->role_name;
            if (!role_names.contains(role_name)) role_names << role_name;
            // An unknown role, shown as "?", counts as tied to departments, so such a user does
            // not get the dash that says no department is needed.
            if (it == roles.constEnd() || !RoleCode::DEPT_INDEPENDENT_ROLES.contains(it->role_code))
                all_independent = false;
            if (g.department_id && dept_names.contains(*g.department_id)) {
                const QString name = dept_names.value(*g.department_id);
                if (!depts.contains(name)) depts << name;
            }
        }
        // Departments are sorted by name, while roles keep the order of the grants. Grants of role
        // A in Y and X thus give "A" and "X, Y".
        std::sort(depts.begin(), depts.end());
        row.roles = role_names.join(QStringLiteral(", "));
        // Three outcomes: the names if there are any, a dash if there are grants and none of their
        // roles needs a department, and otherwise a blank cell, for example for a user without
        // grants.
        if (!depts.isEmpty())
            row.departments = depts.join(QStringLiteral(", "));
        else if (!grants.empty() && all_independent)
            row.departments = QStringLiteral("―");
        row.state = u.is_active ? QStringLiteral("有効") : QStringLiteral("無効");
        row.lock = is_locked(u, now) ? QStringLiteral("ロック中") : QString();
        row.last_login = u.last_login_at
                             ? u.last_login_at->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                             : QStringLiteral("---");
        out.push_back(row);
    }
    return out;
}

UserEditModel::UserEditModel(const intake::AppConfig& cfg, std::optional<qint64> user_id,
                             const QDateTime& now)
    : user_id_(user_id) {
    roles_ = access::RoleRepo::list_all(cfg);
    departments_ = access::DepartmentRepo::list_active(cfg);
    // Roles and departments are loaded before this return because a new user's form needs them
    // too. The user stays empty and the held_ lists have nothing to report.
    if (!user_id_) return;
    user_ = access::UserRepo::get_by_id(cfg, *user_id_);
    grants_ = access::UserRoleRepo::list_by_user(cfg, *user_id_);
    // An id that was not found leaves user_ empty, which counts as not locked.
    locked_at_open_ = user_ && is_locked(*user_, now);
}

void UserEditModel::reload_departments(const intake::AppConfig& cfg) {
    departments_ = access::DepartmentRepo::list_active(cfg);
}

// Lists each role once, since a role held in three departments has three grants.
QList<qint64> UserEditModel::held_role_ids() const {
    QList<qint64> out;
    for (const auto& g : grants_)
        if (!out.contains(g.role_id)) out << g.role_id;
    return out;
}

QList<qint64> UserEditModel::held_dept_ids() const {
    QList<qint64> out;
    for (const auto& g : grants_)
        if (g.department_id && !out.contains(*g.department_id)) out << *g.department_id;
    return out;
}

// Returns the role of the first grant marked primary; plan_grants marks just one row for the
// chosen role.
std::optional<qint64> UserEditModel::held_primary_role_id() const {
    for (const auto& g : grants_)
        if (g.is_primary) return g.role_id;
    return std::nullopt;
}

bool UserEditModel::dept_dependent(qint64 role_id) const {
    for (const auto& r : roles_)
        if (r.id == role_id) return !RoleCode::DEPT_INDEPENDENT_ROLES.contains(r.role_code);
    // An unknown role is treated as needing a department, the stricter of the two answers.
    return true;
}

// Turns ticks into grant rows. A role tied to departments gets one row per department, any other
// role a single row without one. With departments 3 and 2, tied role A as primary and free role B,
// the result is A/3 primary, A/2, B/none. A tied role with no department yields no row, a case
// save turns away beforehand.
std::vector<PlannedGrant> UserEditModel::plan_grants(const UserForm& form) const {
    // Departments in the dialog's order, whatever order they were ticked in.
    QList<qint64> depts;
    for (const auto& d : departments_)
        if (form.dept_ids.contains(d.id)) depts << d.id;
    // Ids that the model does not list are put at the end rather than dropped.
    for (qint64 id : form.dept_ids)
        if (!depts.contains(id)) depts << id;

    std::vector<PlannedGrant> out;
    for (const auto& r : roles_) {
        if (!form.role_ids.contains(r.id)) continue;
        bool primary = form.primary_role_id && *form.primary_role_id == r.id;
        if (!dept_dependent(r.id)) {
            out.push_back({r.id, std::nullopt, primary});
            continue;
        }
        for (qint64 d : depts) {
            out.push_back({r.id, d, primary});
            // Only the first department's row carries the mark, so the primary role stays a single
            // row however many departments it covers.
            primary = false;
        }
    }
    return out;
}

// Checks the form, writes the user, grants and audit entries in one go, then renews the session if
// the user edited their own account. The checks run in a fixed order and stop at the first
// failure, so one message is shown at a time. The model's own user_ and grants_ are not updated by
// a save.
UserSaveResult UserEditModel::save(const intake::AppConfig& cfg, const UserForm& form) const {
    UserSaveResult out;
    if (const auto refusal = admin_write_refusal()) {
        out.error = *refusal;
        return out;
    }
    const QString name = form.display_name.trimmed();
    const QString email = form.email.trimmed();
    const QString job = form.job_title.trimmed();
    if (name.isEmpty()) {
        out.error = user_texts::NAME_REQUIRED;
        return out;
    }
    // Keeps only ids of roles the model knows, so a form holding nothing but unknown ids is
    // refused as having no role.
    QList<qint64> ticked;
    for (const auto& r : roles_)
        if (form.role_ids.contains(r.id)) ticked << r.id;
    if (ticked.isEmpty()) {
        out.error = user_texts::ROLE_REQUIRED;
        return out;
    }
    const bool needs_dept =
        std::any_of(ticked.begin(), ticked.end(), [&](qint64 id) { return dept_dependent(id); });
    if (needs_dept && form.dept_ids.isEmpty()) {
        out.error = user_texts::DEPT_REQUIRED;
        return out;
    }
    const QString login_id = form.login_id.trimmed();
    // Login id and password are checked for a new user only; an existing account keeps its login
    // id, and its password is changed through the reset dialog.
    if (is_new()) {
        if (login_id.isEmpty()) {
            out.error = user_texts::LOGIN_REQUIRED;
            return out;
        }
        const QString policy = access::validate_password_policy(form.password);
        if (!policy.isEmpty()) {
            out.error = policy;
            return out;
        }
    }
    const std::vector<PlannedGrant> planned = plan_grants(form);
    const std::optional<qint64> actor = session_user_id();

    try {
        std::optional<QString> hash, salt;
        if (is_new()) {
            // Hashed before the write lock is taken: it takes a noticeable moment.
            const auto [h, s] = access::hash_password(form.password);
            hash = h;
            salt = s;
        }
        // The closure only reads what it captures and hands the id back as its result, so running
        // it again would start from the same input.
        const qint64 uid = intake::with_retry(cfg, [&](intake::Connection& db) -> qint64 {
            qint64 id = 0;
            if (is_new()) {
                // Asked inside the transaction, so the answer still holds when the insert follows.
                // A match is thrown as a refusal because a plain return would not roll back.
                if (access::UserRepo::get_by_login_id(db, login_id))
                    throw SaveRefused(
                        QStringLiteral("エラー: ログインID「%1」は既に使用されています。")
                            .arg(login_id));
                access::User u;
                u.login_id = login_id;
                u.display_name = name;
                u.email = email;
                u.job_title = job;
                u.password_hash = *hash;
                u.password_salt = *salt;
                u.is_active = true;
                u.force_password_change = true;
                id = access::UserRepo::insert(db, u);
                AuthAuditRepo::log(db, actor, AuthEvent::USER_CREATED,
                                   Json{{"target_user_id", id}, {"login_id", jstr(login_id)}});
            } else {
                id = *user_id_;
                // Starts from the user loaded when the model was built, so fields that are not on
                // the form, such as the login id, are passed to the update with their loaded
                // values.
                access::User u = user_ ? *user_ : access::User{};
                u.id = id;
                u.display_name = name;
                u.email = email;
                u.job_title = job;
                u.is_active = form.active;
                access::UserRepo::update(db, u);
                AuthAuditRepo::log(db, actor, AuthEvent::USER_UPDATED,
                                   Json{{"target_user_id", id}, {"is_active", form.active}});
                if (!form.active)
                    AuthAuditRepo::log(db, actor, AuthEvent::USER_DISABLED,
                                       Json{{"target_user_id", id}});
            }

            // Has to be read before revoke_all; afterwards the list would be empty and each ticked
            // role would be logged as newly granted.
            const std::vector<access::UserRole> former =
                is_new() ? std::vector<access::UserRole>{}
                         : access::UserRoleRepo::list_by_user(db, id);
            access::UserRoleRepo::revoke_all(db, id);
            for (const PlannedGrant& g : planned)
                access::UserRoleRepo::grant(db, id, g.role_id, g.department_id, g.is_primary);
            // Compares roles, not rows. With roles 1 and 2 held before and 2 and 3 ticked now, 3
            // is logged as granted and 1 as revoked; role 2 is rewritten without an entry, even if
            // its departments changed.
            for (const auto& r : roles_) {
                if (!ticked.contains(r.id)) continue;
                const bool held = std::any_of(former.begin(), former.end(),
                                              [&](const auto& f) { return f.role_id == r.id; });
                if (!held)
                    AuthAuditRepo::log(db, actor, AuthEvent::ROLE_GRANTED,
                                       Json{{"target_user_id", id}, {"role", jstr(r.role_code)}});
            }
            for (const auto& f : former)
                if (!ticked.contains(f.role_id))
                    AuthAuditRepo::log(db, actor, AuthEvent::ROLE_REVOKED,
                                       Json{{"target_user_id", id}, {"role_id", f.role_id}});

            // Counted with this save's own writes in place, under the write lock.
            if (access::UserRepo::count_active_admins(db) == 0)
                throw SaveRefused(user_texts::LAST_ADMIN);
            return id;
        });
        // Reached only after with_retry has returned normally, so a refusal or error leaves
        // user_id unset.
        out.user_id = uid;
        out.saved = true;

        // The session carries its own copy of the role codes and the primary role. Without a
        // rebuild, a user who edits their own account would go on with the former ones.
        if (is_session_user(uid)) {
            if (const auto fresh = access::UserRepo::get_by_id(cfg, uid)) {
                const access::UserSession s = access::build_session(cfg, *fresh);
                access::set_current_session(s);
                out.session_rebuilt = true;
                qCInfo(lcUserEdit).noquote()
                    << QStringLiteral("セッションを再構築しました: roles=%1 primary=%2")
                           .arg(s.role_codes.join(QStringLiteral(",")), s.primary_role);
            }
        }
    } catch (const SaveRefused& e) {
        // Adds no prefix and logs nothing, unlike the handlers below. The text for a taken login
        // id already starts with its own prefix, so the general handler would double it.
        out.saved = false;
        out.error = e.message();
    } catch (const SQLite::Exception& e) {
        qCWarning(lcUserEdit).noquote() << QStringLiteral("ユーザー保存に失敗: ") + e.what();
        out.saved = false;
        // A clash first noticed by the database constraint gets the same wording as one found by
        // the lookup before the insert.
        out.error = is_login_id_clash(e)
                        ? QStringLiteral("エラー: ログインID「%1」は既に使用されています。")
                              .arg(login_id)
                        : QStringLiteral("エラー: ") + util::error_text(e);
    } catch (const std::exception& e) {
        qCWarning(lcUserEdit).noquote() << QStringLiteral("ユーザー保存に失敗: ") +
                                               util::error_text(e);
        out.saved = false;
        out.error = QStringLiteral("エラー: ") + util::error_text(e);
    }
    return out;
}

// Removes the lock and records it, with the toolbar noted as the origin if it came from there.
// Refusals and database errors leave as exceptions, so a caller needs a try block, as the user
// dialog has.
void unlock_user_audited(const intake::AppConfig& cfg, const access::User& user,
                         bool via_toolbar) {
    if (const auto refusal = admin_write_refusal()) throw util::Error(*refusal);
    Json detail{{"target_user_id", user.id}, {"target_login_id", jstr(user.login_id)}};
    if (via_toolbar) detail["via"] = "toolbar";
    intake::with_retry(cfg, [&](intake::Connection& db) {
        access::UserRepo::unlock_user(db, user.id);
        AuthAuditRepo::log(db, session_user_id(), AuthEvent::USER_UNLOCKED, detail);
    });
}

// Returns an empty string on success and otherwise the text to display; errors derived from
// std::exception inside the try block become text as well.
QString reset_password_audited(const intake::AppConfig& cfg, qint64 user_id,
                               const QString& password) {
    if (const auto refusal = admin_write_refusal()) return *refusal;
    // Whichever rule the password breaks, the caller gets the same fixed text, not the policy's
    // own explanation.
    if (!access::validate_password_policy(password).isEmpty()) return user_texts::RESET_SHORT;
    try {
        // Hashing is slow, so it is done before the transaction opens, as in save.
        const auto [hash, salt] = access::hash_password(password);
        intake::with_retry(cfg, [&](intake::Connection& db) {
            access::UserRepo::update_password(db, user_id, hash, salt, true);
            AuthAuditRepo::log(db, session_user_id(), AuthEvent::PASSWORD_RESET,
                               Json{{"target_user_id", user_id}});
        });
    } catch (const std::exception& e) {
        qCWarning(lcUserEdit).noquote() << QStringLiteral("パスワードリセットに失敗: ") +
                                               util::error_text(e);
        return QStringLiteral("エラー: ") + util::error_text(e);
    }
    return QString();
}

// Builds the confirmation text; the two variants differ in half-width and full-width punctuation.
// Both values go into a single arg() call, which replaces in one pass, so a display name
// containing "%2" is shown as typed and not filled with the login id.
QString unlock_question(const access::User& user, bool via_toolbar) {
    if (via_toolbar)
        return QStringLiteral(
                   "ユーザー「%1」(%2)のロックを解除しますか?\nログイン失敗カウントもリセットされます。")
            .arg(user.display_name, user.login_id);
    return QStringLiteral(
               "ユーザー「%1」（%2）のロックを解除しますか？\nログイン失敗カウントもリセットされます。")
        .arg(user.display_name, user.login_id);
}

}  // namespace varrow::ui
