#pragma once
// Repositories of the access tables and the builder of the logged-in user's session.
// Every operation comes in two forms: one taking the configuration (opens its own connection;
// writes run in a with_retry transaction of their own) and one taking an open connection (joins
// the caller's transaction and never commits).
#include <QString>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/db.h"
#include "util/json_text.h"

namespace varrow::access {

using intake::AppConfig;
using intake::Connection;

class UserRepo {
  public:
    static int count(const AppConfig& cfg);
    static int count(Connection& db);
    // Distinct active users holding system_admin in any department.
    static int count_active_admins(const AppConfig& cfg);
    static int count_active_admins(Connection& db);
    // Exact, case-sensitive match.
    static std::optional<User> get_by_login_id(const AppConfig& cfg, const QString& login_id);
    static std::optional<User> get_by_login_id(Connection& db, const QString& login_id);
    static std::optional<User> get_by_id(const AppConfig& cfg, qint64 user_id);
    static std::optional<User> get_by_id(Connection& db, qint64 user_id);
    // Ordered by login_id.
    static std::vector<User> list_all(const AppConfig& cfg);
    static std::vector<User> list_all(Connection& db);

    // Returns the new id; a login id in use fails with the database's uniqueness error.
    static qint64 insert(Connection& db, const User& user);
    static qint64 insert(const AppConfig& cfg, const User& user);
    // Display name, email, job title and active flag; login id, password and lock stay.
    static void update(Connection& db, const User& user);
    static void update(const AppConfig& cfg, const User& user);
    static void update_password(Connection& db, qint64 user_id, const QString& hash,
                                const QString& salt, bool force_change = false);
    static void update_password(const AppConfig& cfg, qint64 user_id, const QString& hash,
                                const QString& salt, bool force_change = false);
    static void record_login_success(Connection& db, qint64 user_id);
    static void record_login_success(const AppConfig& cfg, qint64 user_id);
    // Count plus one; at the limit or beyond, locked for lock_minutes from now.
    static void record_login_failure(Connection& db, qint64 user_id, int lock_minutes = 15,
                                     int failure_limit = 5);
    static void record_login_failure(const AppConfig& cfg, qint64 user_id, int lock_minutes = 15,
                                     int failure_limit = 5);
    // The caller writes the user_unlocked event.
    static void unlock_user(Connection& db, qint64 user_id);
    static void unlock_user(const AppConfig& cfg, qint64 user_id);
};

class RoleRepo {
  public:
    static std::optional<Role> get_by_code(const AppConfig& cfg, const QString& role_code);
    static std::optional<Role> get_by_code(Connection& db, const QString& role_code);
    // Ordered by id.
    static std::vector<Role> list_all(const AppConfig& cfg);
    static std::vector<Role> list_all(Connection& db);
};

class DepartmentRepo {
  public:
    // Active or not, ordered by name.
    static std::vector<Department> list_all(const AppConfig& cfg);
    static std::vector<Department> list_all(Connection& db);
    static std::vector<Department> list_active(const AppConfig& cfg);
    static std::vector<Department> list_active(Connection& db);
    static qint64 insert(Connection& db, const Department& dept);
    static qint64 insert(const AppConfig& cfg, const Department& dept);
    // Name and active flag; the code never changes.
    static void update(Connection& db, const Department& dept);
    static void update(const AppConfig& cfg, const Department& dept);
    static bool exists_by_code(const AppConfig& cfg, const QString& code);
    static bool exists_by_code(Connection& db, const QString& code);
    static bool exists_by_name(const AppConfig& cfg, const QString& name);
    static bool exists_by_name(Connection& db, const QString& name);
    // The first free "dept_NNN" (at least three digits, from 1).
    static QString generate_next_code(const AppConfig& cfg);
    static QString generate_next_code(Connection& db);
};

class UserRoleRepo {
  public:
    // Primary grants first, then by id.
    static std::vector<UserRole> list_by_user(const AppConfig& cfg, qint64 user_id);
    static std::vector<UserRole> list_by_user(Connection& db, qint64 user_id);
    // Ignored when the same user, role and department is already granted.
    static void grant(Connection& db, qint64 user_id, qint64 role_id,
                      std::optional<qint64> department_id = std::nullopt, bool is_primary = false);
    static void grant(const AppConfig& cfg, qint64 user_id, qint64 role_id,
                      std::optional<qint64> department_id = std::nullopt, bool is_primary = false);
    // With a department that grant; without, every grant of the role for the user.
    static void revoke(Connection& db, qint64 user_id, qint64 role_id,
                       std::optional<qint64> department_id = std::nullopt);
    static void revoke(const AppConfig& cfg, qint64 user_id, qint64 role_id,
                       std::optional<qint64> department_id = std::nullopt);
    static void revoke_all(Connection& db, qint64 user_id);
    static void revoke_all(const AppConfig& cfg, qint64 user_id);
    // Clears every primary flag of the user, then flags every grant of the role.
    static void set_primary(Connection& db, qint64 user_id, qint64 role_id);
    static void set_primary(const AppConfig& cfg, qint64 user_id, qint64 role_id);
};

class AuthAuditRepo {
  public:
    // One row in the caller's transaction. The detail is stored as one JSON line ("{}" when
    // absent); it must be an object.
    static void log(Connection& db, std::optional<qint64> user_id, const QString& event_type,
                    const std::optional<util::Json>& detail = std::nullopt);
    // The same in a write transaction of its own. Must not run while this thread holds another
    // write transaction on the database.
    static void log_simple(const AppConfig& cfg, std::optional<qint64> user_id,
                           const QString& event_type,
                           const std::optional<util::Json>& detail = std::nullopt);
    // Newest first by created_at.
    static std::vector<AuthAuditLog> list_recent(const AppConfig& cfg, int limit = 200);
    static std::vector<AuthAuditLog> list_recent(Connection& db, int limit = 200);

    // The stored text of a detail.
    static QString detail_text(const std::optional<util::Json>& detail);
};

class ApprovalSettingsRepo {
  public:
    // The row with the lowest id; defaults when the query fails or there is no row. A failure
    // to open the database propagates.
    static ApprovalSettings get(const AppConfig& cfg);
    static ApprovalSettings get(Connection& db);
    // Updates the row with the lowest id; inserts nothing.
    static void save(Connection& db, const ApprovalSettings& settings);
    static void save(const AppConfig& cfg, const ApprovalSettings& settings);
};

UserSession build_session(const AppConfig& cfg, const User& user);
UserSession build_session(Connection& db, const User& user);

// Date-time text as stored (ISO, with "T" or a blank); empty or unparsable gives none.
std::optional<QDateTime> parse_db_datetime(const QString& text);

}  // namespace varrow::access
