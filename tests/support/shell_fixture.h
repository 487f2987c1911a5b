#pragma once
// A ready intake database (schema, migrations, access tables) in a temporary folder, users with
// role grants and their sessions, and the authentication-audit rows written: for tests of the
// main window and the screens it opens.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "access/auth_migration.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "support/intake_fixture.h"
#include "util/sql.h"

namespace varrow::testing {

class ShellDbTest : public TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        intake::init_db(cfg);
        intake::run_migration(cfg);
        access::run_auth_migration(cfg);
        access::clear_current_session();
    }
    void TearDown() override { access::clear_current_session(); }

    qint64 add_department(const QString& code, const QString& name) {
        access::Department d;
        d.department_code = code;
        d.department_name = name;
        return access::DepartmentRepo::insert(cfg, d);
    }

    // A user with the given grants (role code, department id or none); the first is primary.
    // Returns the session the login screen would build for him.
    access::UserSession add_user(
        const QString& login_id, const QString& display_name,
        const std::vector<std::pair<QString, std::optional<qint64>>>& grants) {
        access::User u;
        u.login_id = login_id;
        u.display_name = display_name;
        u.password_hash = QStringLiteral("unused");
        u.password_salt = QStringLiteral("unused");
        u.force_password_change = false;
        u.id = access::UserRepo::insert(cfg, u);
        bool first = true;
        for (const auto& [code, dept] : grants) {
            const auto role = access::RoleRepo::get_by_code(cfg, code);
            EXPECT_TRUE(role.has_value()) << code.toStdString();
            if (!role) continue;
            access::UserRoleRepo::grant(cfg, u.id, role->id, dept, first);
            first = false;
        }
        return access::build_session(cfg, u);
    }

    // "event_type|detail" of every authentication-audit row, oldest first; with_user puts
    // "user_id|" (empty for none) in front.
    QStringList audit_events(bool with_user = false) {
        return intake::readonly(cfg, [with_user](intake::Connection& db) {
            QStringList out;
            SQLite::Statement st(
                db,
                "SELECT user_id, event_type, event_detail_json FROM auth_audit_logs ORDER BY id");
            while (st.executeStep()) {
                const QString row = util::col_text(st, 1) + "|" + util::col_text(st, 2);
                out << (with_user ? util::col_text(st, 0) + "|" + row : row);
            }
            return out;
        });
    }
};

}  // namespace varrow::testing
