/*
 * Gives each access test its own database and login state: SetUp creates and migrates the schema,
 * and the helpers then write and read rows through the cfg inherited from TempConfigTest. Ids link
 * the helpers, since grant takes the ids that add_user and add_department return. The current
 * session is kept apart from cfg, so it is cleared before and after each test to keep one test's
 * login out of the next.
 */
#pragma once
// A migrated intake database in a temporary folder, with helpers to add users and grants.
#include <gtest/gtest.h>

#include "access/auth_migration.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "support/intake_fixture.h"
#include "util/sql.h"

namespace varrow::testing {

class AccessDbTest : public TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        intake::init_db(cfg);
        intake::run_migration(cfg);
        // Runs last because it adds columns to the requests table, which the intake steps have to
        // create first.
        access::run_auth_migration(cfg);
        access::clear_current_session();
    }
    void TearDown() override { access::clear_current_session(); }

    // A user whose stored password is a fixed, cheap-to-read pair unless a hash is given.
    qint64 add_user(const QString& login_id, const QString& display_name = QString(),
                    bool active = true, const QString& hash = QStringLiteral("h"),
                    const QString& salt = QStringLiteral("s")) {
        access::User u;
        u.login_id = login_id;
        // Only a null name falls back to the login id; an empty but non-null one is passed on as
        // given.
        u.display_name = display_name.isNull() ? login_id : display_name;
        u.password_hash = hash;
        u.password_salt = salt;
        u.is_active = active;
        return access::UserRepo::insert(cfg, u);
    }
    // The code must be one the migration seeds, because the lookup result is dereferenced without
    // a check.
    qint64 role_id(const QString& code) { return access::RoleRepo::get_by_code(cfg, code)->id; }
    void grant(qint64 user, const QString& role, std::optional<qint64> dept = std::nullopt,
               bool primary = false) {
        access::UserRoleRepo::grant(cfg, user, role_id(role), dept, primary);
    }
    qint64 add_department(const QString& code, const QString& name, bool active = true) {
        access::Department d;
        d.department_code = code;
        d.department_name = name;
        d.is_active = active;
        return access::DepartmentRepo::insert(cfg, d);
    }
    // Runs a statement on a fresh write connection (for setting up states directly).
    template <typename... Args>
    void sql(const QString& statement, const Args&... args) {
        intake::with_retry(cfg,
                           [&](intake::Connection& db) { util::exec(db, statement, args...); });
    }
    template <typename... Args>
    QVariant value(const QString& query, const Args&... args) {
        return intake::readonly(cfg, [&](intake::Connection& db) {
            const auto v = util::scalar(db, query, args...);
            // A query that yields no value becomes an invalid QVariant, which a test can tell from
            // a real result.
            return v ? *v : QVariant();
        });
    }
    std::vector<access::AuthAuditLog> audit_rows() {
        auto rows = access::AuthAuditRepo::list_recent(cfg, 1000);
        std::reverse(rows.begin(), rows.end());  // oldest first
        return rows;
    }
};

}  // namespace varrow::testing
