/*
 * Reads and writes users, roles, departments, role grants, auth audit rows and approval settings
 * in SQLite, and merges a user's grants into a UserSession. Queries fetch whole rows, and the
 * read_* functions turn them into structs by column name. Apart from log_simple, the SQL sits in
 * the overloads that take a Connection; the configuration overloads wrap those in intake::readonly
 * for reads or intake::with_retry for writes. No state is kept between calls, so everything shared
 * lives in the database. Work made of several statements, such as picking a department code and
 * inserting it, holds together only inside one transaction.
 */
#include "access/auth_repository.h"

#include <QHash>
#include <QSet>

#include "util/sql.h"

namespace varrow::access {

using util::col_bool;
using util::col_int;
using util::col_opt_datetime;
using util::col_opt_int;
using util::col_text;
using util::exec;
using util::has_column;
using util::query_all;
using util::query_one;
using util::scalar;

// The util:: qualifier matters: inside this namespace the bare name would find this very function
// and recurse without end.
std::optional<QDateTime> parse_db_datetime(const QString& text) {
    return util::parse_db_datetime(text);
}

namespace {

// Lets a row be read from a table that lacks the column: the result is then a null QString instead
// of a failed column lookup.
QString col_text_if(const SQLite::Statement& st, const char* name) {
    return has_column(st, name) ? col_text(st, name) : QString();
}

// Works on the result of SELECT *, so column order is irrelevant but the names must match. Only
// email and job_title may be absent from the table; the other columns are read unconditionally.
// The nullable times stay optional, so a user who is not locked has an empty locked_until.
User read_user(const SQLite::Statement& st) {
    User u;
    u.id = col_int(st, "id");
    u.login_id = col_text(st, "login_id");
    u.display_name = col_text(st, "display_name");
    u.email = col_text_if(st, "email");
    u.job_title = col_text_if(st, "job_title");
    u.password_hash = col_text(st, "password_hash");
    u.password_salt = col_text(st, "password_salt");
    u.is_active = col_bool(st, "is_active");
    u.force_password_change = col_bool(st, "force_password_change");
    u.last_login_at = col_opt_datetime(st, "last_login_at");
    u.failed_login_count = static_cast<int>(col_int(st, "failed_login_count"));
    u.locked_until = col_opt_datetime(st, "locked_until");
    u.created_at = col_opt_datetime(st, "created_at");
    u.updated_at = col_opt_datetime(st, "updated_at");
    return u;
}

Department read_department(const SQLite::Statement& st) {
    Department d;
    d.id = col_int(st, "id");
    d.department_code = col_text(st, "department_code");
    d.department_name = col_text(st, "department_name");
    d.is_active = col_bool(st, "is_active");
    d.created_at = col_opt_datetime(st, "created_at");
    d.updated_at = col_opt_datetime(st, "updated_at");
    return d;
}

Role read_role(const SQLite::Statement& st) {
    Role r;
    r.id = col_int(st, "id");
    r.role_code = col_text(st, "role_code");
    r.role_name = col_text(st, "role_name");
    return r;
}

// department_id is read as an optional because a grant may apply without a department. That case
// must stay distinct from a real id, since grant() and build_session() treat it differently.
UserRole read_user_role(const SQLite::Statement& st) {
    UserRole g;
    g.id = col_int(st, "id");
    g.user_id = col_int(st, "user_id");
    g.role_id = col_int(st, "role_id");
    g.department_id = col_opt_int(st, "department_id");
    g.is_primary = col_bool(st, "is_primary");
    g.created_at = col_opt_datetime(st, "created_at");
    return g;
}

// A null arg means the SQL has no placeholder and nothing is bound; an empty but non-null string
// is still bound. A query that yields no value counts as 0.
int count_of(Connection& db, const QString& sql, const QString& arg = QString()) {
    const auto v = arg.isNull() ? scalar(db, sql) : scalar(db, sql, arg);
    return v ? v->toInt() : 0;
}

// An SQL expression, not a value: it is spliced into the statement text with arg(), because
// binding it to a placeholder would store the words themselves. SQLite evaluates it to local time
// in whole seconds, so columns written with it must be compared with local time, not UTC.
const QString NOW = QStringLiteral("datetime('now','localtime')");

}  // namespace

// ---- UserRepo ----------------------------------------------------------------------------

int UserRepo::count(Connection& db) {
    return count_of(db, QStringLiteral("SELECT COUNT(*) FROM users"));
}
int UserRepo::count(const AppConfig& cfg) {
    // The argument type selects the Connection overload inside the lambda, so this is delegation
    // and not recursion. The pairs below follow the same pattern.
    return intake::readonly(cfg, [](Connection& db) { return count(db); });
}

// DISTINCT is needed because the join gives one row per grant: an active admin holding the role in
// two departments yields two rows but counts as 1. Deactivated admins are left out, so the result
// tells how many could still administer the system.
int UserRepo::count_active_admins(Connection& db) {
    return count_of(db,
                    QStringLiteral("SELECT COUNT(DISTINCT u.id) FROM users u "
                                   "JOIN user_roles ur ON ur.user_id = u.id "
                                   "JOIN roles r ON r.id = ur.role_id "
                                   "WHERE u.is_active = 1 AND r.role_code = ?"),
                    RoleCode::SYSTEM_ADMIN);
}
int UserRepo::count_active_admins(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return count_active_admins(db); });
}

std::optional<User> UserRepo::get_by_login_id(Connection& db, const QString& login_id) {
    // SQLite compares text with BINARY collation here: case-sensitive.
    return query_one<User>(db, QStringLiteral("SELECT * FROM users WHERE login_id = ?"), read_user,
                           login_id);
}
std::optional<User> UserRepo::get_by_login_id(const AppConfig& cfg, const QString& login_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get_by_login_id(db, login_id); });
}

std::optional<User> UserRepo::get_by_id(Connection& db, qint64 user_id) {
    return query_one<User>(db, QStringLiteral("SELECT * FROM users WHERE id = ?"), read_user,
                           static_cast<long long>(user_id));
}
std::optional<User> UserRepo::get_by_id(const AppConfig& cfg, qint64 user_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get_by_id(db, user_id); });
}

std::vector<User> UserRepo::list_all(Connection& db) {
    // BINARY ordering puts upper case before lower case, so "Zoe" comes ahead of "adam".
    return query_all<User>(db, QStringLiteral("SELECT * FROM users ORDER BY login_id"), read_user);
}
std::vector<User> UserRepo::list_all(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_all(db); });
}

// Columns not listed here, such as failed_login_count, locked_until and created_at, take the
// defaults of the table; values set for them in the User are ignored.
qint64 UserRepo::insert(Connection& db, const User& user) {
    exec(db,
         QStringLiteral(
             "INSERT INTO users (login_id, display_name, email, job_title, password_hash, "
             "password_salt, is_active, force_password_change) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         user.login_id, user.display_name, user.email, user.job_title, user.password_hash,
         user.password_salt, user.is_active, user.force_password_change);
    // The row id belongs to the connection and is replaced by its next insert, so it has to be
    // read before anything else is inserted.
    return db.getLastInsertRowid();
}
qint64 UserRepo::insert(const AppConfig& cfg, const User& user) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, user); });
}

// The row is found by user.id alone. An id that matches no row changes nothing, and SQLite does
// not report that as an error.
void UserRepo::update(Connection& db, const User& user) {
    exec(db,
         QStringLiteral("UPDATE users SET display_name = ?, email = ?, job_title = ?, "
                        "is_active = ?, updated_at = %1 WHERE id = ?")
             .arg(NOW),
         user.display_name, user.email, user.job_title, user.is_active,
         static_cast<long long>(user.id));
}
void UserRepo::update(const AppConfig& cfg, const User& user) {
    intake::with_retry(cfg, [&](Connection& db) { update(db, user); });
}

// Hash and salt change in one statement, so no reader can pair a new hash with the old salt.
// force_change is written as given: the default false also clears a flag set earlier. The failure
// count and the lock are not touched.
void UserRepo::update_password(Connection& db, qint64 user_id, const QString& hash,
                               const QString& salt, bool force_change) {
    exec(db,
         QStringLiteral("UPDATE users SET password_hash = ?, password_salt = ?, "
                        "force_password_change = ?, updated_at = %1 WHERE id = ?")
             .arg(NOW),
         hash, salt, force_change, static_cast<long long>(user_id));
}
void UserRepo::update_password(const AppConfig& cfg, qint64 user_id, const QString& hash,
                               const QString& salt, bool force_change) {
    intake::with_retry(
        cfg, [&](Connection& db) { update_password(db, user_id, hash, salt, force_change); });
}

// Resets the count along with the lock; with a leftover count of 4 and a limit of 5, the next
// single failure would lock the account again. Both %1 marks are filled by the one arg() call, so
// the two times are the same expression.
void UserRepo::record_login_success(Connection& db, qint64 user_id) {
    exec(db,
         QStringLiteral("UPDATE users SET failed_login_count = 0, locked_until = NULL, "
                        "last_login_at = %1, updated_at = %1 WHERE id = ?")
             .arg(NOW),
         static_cast<long long>(user_id));
}
void UserRepo::record_login_success(const AppConfig& cfg, qint64 user_id) {
    intake::with_retry(cfg, [&](Connection& db) { record_login_success(db, user_id); });
}

// With a limit of 5, a stored count of 3 becomes 4 and locked_until keeps its value; a stored 4
// gives 4 + 1 >= 5 and sets the lock. Further failures past the limit push the lock forward from
// the current time. An expired lock does not reset the count: that takes record_login_success or
// unlock_user. The duration is bound as an SQLite date modifier, for example "+15 minutes".
void UserRepo::record_login_failure(Connection& db, qint64 user_id, int lock_minutes,
                                    int failure_limit) {
    // One statement: the right-hand sides all see the count before the increment.
    exec(db,
         QStringLiteral("UPDATE users SET failed_login_count = failed_login_count + 1, "
                        "locked_until = CASE WHEN failed_login_count + 1 >= ? "
                        "THEN datetime('now','localtime', ?) ELSE locked_until END, "
                        "updated_at = %1 WHERE id = ?")
             .arg(NOW),
         failure_limit, QStringLiteral("+%1 minutes").arg(lock_minutes),
         static_cast<long long>(user_id));
}
void UserRepo::record_login_failure(const AppConfig& cfg, qint64 user_id, int lock_minutes,
                                    int failure_limit) {
    intake::with_retry(cfg, [&](Connection& db) {
        record_login_failure(db, user_id, lock_minutes, failure_limit);
    });
}

// Clears the same two fields as a successful login but leaves last_login_at alone, since nobody
// has logged in.
void UserRepo::unlock_user(Connection& db, qint64 user_id) {
    exec(db,
         QStringLiteral("UPDATE users SET locked_until = NULL, failed_login_count = 0, "
                        "updated_at = %1 WHERE id = ?")
             .arg(NOW),
         static_cast<long long>(user_id));
}
void UserRepo::unlock_user(const AppConfig& cfg, qint64 user_id) {
    intake::with_retry(cfg, [&](Connection& db) { unlock_user(db, user_id); });
}

// ---- RoleRepo ----------------------------------------------------------------------------

std::optional<Role> RoleRepo::get_by_code(Connection& db, const QString& role_code) {
    return query_one<Role>(db, QStringLiteral("SELECT * FROM roles WHERE role_code = ?"), read_role,
                           role_code);
}
std::optional<Role> RoleRepo::get_by_code(const AppConfig& cfg, const QString& role_code) {
    return intake::readonly(cfg, [&](Connection& db) { return get_by_code(db, role_code); });
}

std::vector<Role> RoleRepo::list_all(Connection& db) {
    return query_all<Role>(db, QStringLiteral("SELECT * FROM roles ORDER BY id"), read_role);
}
std::vector<Role> RoleRepo::list_all(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_all(db); });
}

// ---- DepartmentRepo ----------------------------------------------------------------------

std::vector<Department> DepartmentRepo::list_all(Connection& db) {
    // The id breaks ties, so departments with equal names keep a stable order between calls.
    return query_all<Department>(
        db, QStringLiteral("SELECT * FROM departments ORDER BY department_name, id"),
        read_department);
}
std::vector<Department> DepartmentRepo::list_all(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_all(db); });
}

std::vector<Department> DepartmentRepo::list_active(Connection& db) {
    return query_all<Department>(
        db,
        QStringLiteral(
            "SELECT * FROM departments WHERE is_active = 1 ORDER BY department_name, id"),
        read_department);
}
std::vector<Department> DepartmentRepo::list_active(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_active(db); });
}

// The code must be chosen beforehand, for instance with generate_next_code, because it is stored
// as given and update() does not write it later.
qint64 DepartmentRepo::insert(Connection& db, const Department& dept) {
    exec(db,
         QStringLiteral("INSERT INTO departments (department_code, department_name, is_active) "
                        "VALUES (?, ?, ?)"),
         dept.department_code, dept.department_name, dept.is_active);
    return db.getLastInsertRowid();
}
qint64 DepartmentRepo::insert(const AppConfig& cfg, const Department& dept) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, dept); });
}

// A changed department_code in dept is ignored without an error. Setting is_active to false hides
// the row from list_active but keeps it for existing grants.
void DepartmentRepo::update(Connection& db, const Department& dept) {
    exec(
        db,
        QStringLiteral("UPDATE departments SET department_name = ?, is_active = ?, updated_at = %1 "
                       "WHERE id = ?")
            .arg(NOW),
        dept.department_name, dept.is_active, static_cast<long long>(dept.id));
}
void DepartmentRepo::update(const AppConfig& cfg, const Department& dept) {
    intake::with_retry(cfg, [&](Connection& db) { update(db, dept); });
}

// Only the presence of a row matters, so the query selects a constant. Inactive departments count
// too: a deactivated department still occupies its code.
bool DepartmentRepo::exists_by_code(Connection& db, const QString& code) {
    return scalar(db, QStringLiteral("SELECT 1 FROM departments WHERE department_code = ?"), code)
        .has_value();
}
bool DepartmentRepo::exists_by_code(const AppConfig& cfg, const QString& code) {
    return intake::readonly(cfg, [&](Connection& db) { return exists_by_code(db, code); });
}

// Like exists_by_code, this includes inactive departments. The comparison is on the exact text,
// with no trimming or case folding here.
bool DepartmentRepo::exists_by_name(Connection& db, const QString& name) {
    return scalar(db, QStringLiteral("SELECT 1 FROM departments WHERE department_name = ?"), name)
        .has_value();
}
bool DepartmentRepo::exists_by_name(const AppConfig& cfg, const QString& name) {
    return intake::readonly(cfg, [&](Connection& db) { return exists_by_name(db, name); });
}

// Loads the codes in use and tries numbers upwards from 1, so gaps are filled: with dept_001 and
// dept_003 taken the result is dept_002. Nothing is reserved until a row is inserted, so use the
// connection form in the same write transaction as the insert; otherwise two callers can get the
// same code.
QString DepartmentRepo::generate_next_code(Connection& db) {
    QSet<QString> used;
    SQLite::Statement st(db, "SELECT department_code FROM departments");
    while (st.executeStep()) used.insert(col_text(st, 0));
    // The loop needs no upper bound, as the set is finite and some number must be free. The width
    // of 3 is a minimum: 7 gives dept_007, while 1000 gives dept_1000.
    for (int n = 1;; ++n) {
        const QString code = QStringLiteral("dept_%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!used.contains(code)) return code;
    }
}
QString DepartmentRepo::generate_next_code(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return generate_next_code(db); });
}

// ---- UserRoleRepo ------------------------------------------------------------------------

std::vector<UserRole> UserRoleRepo::list_by_user(Connection& db, qint64 user_id) {
    return query_all<UserRole>(
        db,
        QStringLiteral("SELECT * FROM user_roles WHERE user_id = ? ORDER BY is_primary DESC, id"),
        read_user_role, static_cast<long long>(user_id));
}
std::vector<UserRole> UserRoleRepo::list_by_user(const AppConfig& cfg, qint64 user_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_user(db, user_id); });
}

// The existence check and the insert form one statement, so no separate lookup is needed.
// is_primary is not part of the comparison: repeating an existing grant with a different flag
// leaves the stored flag as it was, and set_primary is the way to change it. A new primary grant
// does not clear the flag on the user's other grants.
void UserRoleRepo::grant(Connection& db, qint64 user_id, qint64 role_id,
                         std::optional<qint64> department_id, bool is_primary) {
    // "IS" so that two grants without a department count as identical too.
    const auto uid = static_cast<long long>(user_id);
    const auto rid = static_cast<long long>(role_id);
    // Stays empty when there is no department, which reaches SQL as NULL. It is bound twice, once
    // for the new row and once for the duplicate check, and both must carry the same value.
    std::optional<long long> did;
    if (department_id) did = static_cast<long long>(*department_id);
    exec(db,
         QStringLiteral("INSERT INTO user_roles (user_id, role_id, department_id, is_primary) "
                        "SELECT ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM user_roles "
                        "WHERE user_id = ? AND role_id = ? AND department_id IS ?)"),
         uid, rid, did, is_primary, uid, rid, did);
}
void UserRoleRepo::grant(const AppConfig& cfg, qint64 user_id, qint64 role_id,
                         std::optional<qint64> department_id, bool is_primary) {
    intake::with_retry(
        cfg, [&](Connection& db) { grant(db, user_id, role_id, department_id, is_primary); });
}

// In the department form, "= ?" never matches NULL, so a grant without a department survives. With
// grants of a role in departments 7 and 9 and one without, passing 7 removes one row and passing
// nothing removes all three. No other grant becomes primary when the primary one goes.
void UserRoleRepo::revoke(Connection& db, qint64 user_id, qint64 role_id,
                          std::optional<qint64> department_id) {
    const auto uid = static_cast<long long>(user_id);
    const auto rid = static_cast<long long>(role_id);
    if (department_id)
        exec(db,
             QStringLiteral(
                 "DELETE FROM user_roles WHERE user_id = ? AND role_id = ? AND department_id = ?"),
             uid, rid, static_cast<long long>(*department_id));
    else
        exec(db, QStringLiteral("DELETE FROM user_roles WHERE user_id = ? AND role_id = ?"), uid,
             rid);
}
void UserRoleRepo::revoke(const AppConfig& cfg, qint64 user_id, qint64 role_id,
                          std::optional<qint64> department_id) {
    intake::with_retry(cfg, [&](Connection& db) { revoke(db, user_id, role_id, department_id); });
}

void UserRoleRepo::revoke_all(Connection& db, qint64 user_id) {
    exec(db, QStringLiteral("DELETE FROM user_roles WHERE user_id = ?"),
         static_cast<long long>(user_id));
}
void UserRoleRepo::revoke_all(const AppConfig& cfg, qint64 user_id) {
    intake::with_retry(cfg, [&](Connection& db) { revoke_all(db, user_id); });
}

// Needs a surrounding transaction when called with a connection, or a reader could see the user
// with no primary role between the two updates. If the user does not hold the role, the second
// update matches nothing and no primary flag remains; build_session then uses the first role code.
void UserRoleRepo::set_primary(Connection& db, qint64 user_id, qint64 role_id) {
    const auto uid = static_cast<long long>(user_id);
    // Clearing has to come first, as it covers all of the user's grants and would otherwise wipe
    // the flags just set.
    exec(db, QStringLiteral("UPDATE user_roles SET is_primary = 0 WHERE user_id = ?"), uid);
    exec(db,
         QStringLiteral("UPDATE user_roles SET is_primary = 1 WHERE user_id = ? AND role_id = ?"),
         uid, static_cast<long long>(role_id));
}
void UserRoleRepo::set_primary(const AppConfig& cfg, qint64 user_id, qint64 role_id) {
    intake::with_retry(cfg, [&](Connection& db) { set_primary(db, user_id, role_id); });
}

// ---- AuthAuditRepo -----------------------------------------------------------------------

QString AuthAuditRepo::detail_text(const std::optional<util::Json>& detail) {
    if (!detail || detail->is_null()) return QStringLiteral("{}");
    if (!detail->is_object())
        throw util::Error(QStringLiteral("auth audit detail must be a JSON object"));
    return util::json_line(*detail);
}

// detail_text runs while the arguments are evaluated, before exec starts, so a rejected detail
// throws with no row written. user_id may be empty for events that belong to no known user.
void AuthAuditRepo::log(Connection& db, std::optional<qint64> user_id, const QString& event_type,
                        const std::optional<util::Json>& detail) {
    std::optional<long long> uid;
    if (user_id) uid = static_cast<long long>(*user_id);
    exec(db,
         QStringLiteral("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json) "
                        "VALUES (?, ?, ?)"),
         uid, event_type, detail_text(detail));
}

void AuthAuditRepo::log_simple(const AppConfig& cfg, std::optional<qint64> user_id,
                               const QString& event_type, const std::optional<util::Json>& detail) {
    // Serialise first: a detail that cannot be written opens no transaction.
    const QString text = detail_text(detail);
    // Repeats the insert of log() instead of calling it, because the detail is already serialised
    // and log() would do that work again inside the transaction.
    intake::with_retry(cfg, [&](Connection& db) {
        std::optional<long long> uid;
        if (user_id) uid = static_cast<long long>(*user_id);
        exec(db,
             QStringLiteral("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json) "
                            "VALUES (?, ?, ?)"),
             uid, event_type, text);
    });
}

// The id settles the order of rows with the same created_at. SQLite reads a limit of 0 as no rows
// and a negative one as no limit. The detail is handed back as stored text, not parsed.
std::vector<AuthAuditLog> AuthAuditRepo::list_recent(Connection& db, int limit) {
    return query_all<AuthAuditLog>(
        db,
        QStringLiteral("SELECT * FROM auth_audit_logs ORDER BY created_at DESC, id DESC LIMIT ?"),
        [](const SQLite::Statement& st) {
            AuthAuditLog row;
            row.id = col_int(st, "id");
            row.user_id = col_opt_int(st, "user_id");
            row.event_type = col_text(st, "event_type");
            row.event_detail_json = col_text(st, "event_detail_json");
            row.created_at = col_opt_datetime(st, "created_at");
            return row;
        },
        limit);
}
std::vector<AuthAuditLog> AuthAuditRepo::list_recent(const AppConfig& cfg, int limit) {
    return intake::readonly(cfg, [&](Connection& db) { return list_recent(db, limit); });
}

// ---- ApprovalSettingsRepo ----------------------------------------------------------------

ApprovalSettings ApprovalSettingsRepo::get(Connection& db) {
    ApprovalSettings s;
    try {
        SQLite::Statement st(db, "SELECT * FROM approval_settings ORDER BY id LIMIT 1");
        if (!st.executeStep()) return s;
        // Replaces an empty mode with a usable value, so callers need not handle a blank operation
        // mode, flow type or assign mode.
        auto text_or = [&](const char* name, const QString& fallback) {
            const QString v = col_text(st, name);
            return v.isEmpty() ? fallback : v;
        };
        s.id = col_int(st, "id");
        s.operation_mode = text_or("operation_mode", OperationMode::STANDARD);
        s.approval_flow_type = text_or("approval_flow_type", ApprovalFlowType::FULL);
        s.approver_assign_mode = text_or("approver_assign_mode", ApproverAssignMode::MANUAL);
        s.default_approver_id = col_opt_int(st, "default_approver_id");
        s.require_legal_manager = col_bool(st, "require_legal_manager");
        s.updated_by = col_opt_int(st, "updated_by");
        s.updated_at = col_opt_datetime(st, "updated_at");
        return s;
    } catch (const SQLite::Exception&) {
        // A missing table or column reads as the defaults.
        return ApprovalSettings{};
    }
}
ApprovalSettings ApprovalSettingsRepo::get(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return get(db); });
}

// Picks its row by the same lowest-id rule as get(), and s.id plays no part. On an empty table
// MIN(id) is NULL, the comparison matches nothing and the settings are not stored. s.updated_at is
// ignored in favour of the current time, while updated_by must be filled by the caller.
void ApprovalSettingsRepo::save(Connection& db, const ApprovalSettings& s) {
    std::optional<long long> approver;
    if (s.default_approver_id) approver = static_cast<long long>(*s.default_approver_id);
    std::optional<long long> by;
    if (s.updated_by) by = static_cast<long long>(*s.updated_by);
    exec(db,
         QStringLiteral("UPDATE approval_settings SET operation_mode = ?, approval_flow_type = ?, "
                        "approver_assign_mode = ?, default_approver_id = ?, "
                        "require_legal_manager = ?, updated_by = ?, updated_at = %1 "
                        "WHERE id = (SELECT MIN(id) FROM approval_settings)")
             .arg(NOW),
         s.operation_mode, s.approval_flow_type, s.approver_assign_mode, approver,
         s.require_legal_manager, by);
}
void ApprovalSettingsRepo::save(const AppConfig& cfg, const ApprovalSettings& s) {
    intake::with_retry(cfg, [&](Connection& db) { save(db, s); });
}

// ---- sessions ----------------------------------------------------------------------------

UserSession build_session(Connection& db, const User& user) {
    const std::vector<UserRole> grants = UserRoleRepo::list_by_user(db, user.id);
    // Roles and departments are loaded once and indexed by id, which avoids a query per grant.
    // Departments come from list_all, so a grant in an inactive department still contributes its
    // code.
    QHash<qint64, QString> role_codes;
    for (const Role& r : RoleRepo::list_all(db)) role_codes.insert(r.id, r.role_code);
    QHash<qint64, QString> dept_codes;
    for (const Department& d : DepartmentRepo::list_all(db))
        dept_codes.insert(d.id, d.department_code);

    UserSession s;
    s.user_id = user.id;
    s.login_id = user.login_id;
    s.display_name = user.display_name;
    // Example: role 2 in department 7 flagged primary, then role 3 in departments 7 and 9, gives
    // department_ids 7, 9 and the code of role 2 as primary_role. A grant whose role id is unknown
    // adds no role code but still adds its department. A department id of 0 is treated as none.
    for (const UserRole& g : grants) {
        const auto role = role_codes.constFind(g.role_id);
        const bool role_found = role != role_codes.constEnd();
        if (role_found) s.role_codes << *role;
        if (g.department_id && *g.department_id != 0 &&
            !s.department_ids.contains(*g.department_id)) {
            s.department_ids << *g.department_id;
            const auto code = dept_codes.constFind(*g.department_id);
            if (code != dept_codes.constEnd() && !s.department_codes.contains(*code))
                s.department_codes << *code;
        }
        // With several primary grants the last one in list order wins, which is the one with the
        // highest id. A primary grant with an unknown role is passed over.
        if (g.is_primary && role_found) s.primary_role = *role;
    }
    // Runs after the loop because only then is it certain that no primary grant supplied a role. A
    // user without any known role ends up with an empty primary_role.
    if (s.primary_role.isEmpty() && !s.role_codes.isEmpty()) s.primary_role = s.role_codes.first();
    // Holding the admin role in one department is enough, whether or not it is the primary role.
    s.is_system_admin = s.role_codes.contains(RoleCode::SYSTEM_ADMIN);
    return s;
}

UserSession build_session(const AppConfig& cfg, const User& user) {
    // The three lookups share this one connection, so the session is built without opening
    // another.
    return intake::readonly(cfg, [&](Connection& db) { return build_session(db, user); });
}

}  // namespace varrow::access
