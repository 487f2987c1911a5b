// The access migration on a new database, on a second start, and after edits.
#include "access/auth_migration.h"

#include <gtest/gtest.h>

#include "access_fixture.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::access;

namespace {

// Turns each result row into one string with its cells joined by a bar, so a whole query can be
// compared with a list literal. NULL is written as <null> to keep it apart from empty text.
QStringList rows(const intake::AppConfig& cfg, const QString& sql) {
    return intake::readonly(cfg, [&](intake::Connection& db) {
        QStringList out;
        SQLite::Statement st(db, sql.toStdString());
        while (st.executeStep()) {
            QStringList cells;
            for (int i = 0; i < st.getColumnCount(); ++i)
                cells << (st.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                   : util::col_text(st, i));
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    });
}

// Everything the migration owns: the schema and the rows it seeds.
QStringList snapshot(const intake::AppConfig& cfg) {
    // SQLite rewrites a table's stored sql when a column is added, so comparing this text also
    // reveals schema changes inside existing tables. The ORDER BY clauses keep two snapshots
    // comparable line by line.
    return rows(cfg, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")) +
           rows(cfg, QStringLiteral("SELECT * FROM roles ORDER BY id")) +
           rows(cfg, QStringLiteral("SELECT * FROM approval_settings ORDER BY id"));
}

// Unlike AccessDbTest it migrates nothing in SetUp, so a test can change cfg or create older
// tables before the first start.
class AuthMigrationTest : public varrow::testing::TempConfigTest {
  protected:
    // Plays one program start and may be called repeatedly. The intake steps come first because
    // the access migration extends their requests table.
    void start() {
        intake::init_db(cfg);
        intake::run_migration(cfg);
        run_auth_migration(cfg);
    }
};

}  // namespace

TEST_F(AuthMigrationTest, NewDatabaseGetsRolesSettingsAndColumns) {
    // Has to exist before start() so that the migration's log lines are captured.
    util::LogCapture log;
    start();
    EXPECT_EQ(rows(cfg, QStringLiteral("SELECT role_code, role_name FROM roles ORDER BY id")),
              (QStringList{"requester|営業担当", "legal|法務担当", "legal_manager|法務責任者",
                           "approver|決裁者", "auditor|監査担当", "system_admin|システム管理者"}));
    // The one-element list also proves that exactly one settings row was seeded.
    EXPECT_EQ(rows(cfg, QStringLiteral("SELECT operation_mode, approval_flow_type, "
                                       "approver_assign_mode, default_approver_id, "
                                       "require_legal_manager, updated_by FROM approval_settings")),
              QStringList{"standard|full|manual|<null>|1|<null>"});
    const QStringList request_cols = intake::readonly(cfg, [](intake::Connection& db) {
        return intake::table_columns(db, QStringLiteral("requests"));
    });
    for (const char* c : {"requester_user_id", "owner_department_id", "assigned_legal_user_id",
                          "assigned_approver_user_id"})
        EXPECT_TRUE(request_cols.contains(QString::fromLatin1(c))) << c;
    // The default is reported as SQL text, hence the two quote characters in the expected value.
    // The column name notnull is quoted because it is also an SQLite keyword.
    EXPECT_EQ(rows(cfg, QStringLiteral("SELECT type, \"notnull\", dflt_value FROM "
                                       "pragma_table_info('users') WHERE name = 'job_title'")),
              QStringList{"TEXT|1|''"});
    for (const char* table : {"users", "departments", "roles", "user_roles", "auth_audit_logs"})
        EXPECT_TRUE(intake::readonly(cfg, [&](intake::Connection& db) {
            return intake::table_exists(db, QString::fromLatin1(table));
        })) << table;
    // The job_title line appears on a new database too: users is created without that column and
    // then altered, the same path an older database takes.
    for (const char* line :
         {"認証テーブル作成/確認完了", "roles シード完了", "承認経路設定テーブル作成/確認完了",
          "auth migrate: ALTER TABLE requests ADD COLUMN requester_user_id",
          "auth migrate: ALTER TABLE users ADD COLUMN job_title", "認証マイグレーション完了"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

TEST_F(AuthMigrationTest, SingleLegalModeSeedsTheOnePersonRoute) {
    // Must be set before start(), as the mode only matters while the settings row is being seeded.
    cfg.single_legal_mode = true;
    start();
    EXPECT_EQ(rows(cfg, QStringLiteral(
                            "SELECT operation_mode, approval_flow_type FROM approval_settings")),
              QStringList{"single_legal|manager_only"});
}

TEST_F(AuthMigrationTest, SecondStartChangesNothingEvenAfterEditsAndModeSwitch) {
    start();
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, QStringLiteral("UPDATE roles SET role_name = ? WHERE role_code = ?"),
                   QStringLiteral("営業"), RoleCode::REQUESTER);
    });
    // Taken after the edit, so the comparison shows that the changed role name survives as well.
    const QStringList before = snapshot(cfg);
    cfg.single_legal_mode = true;
    // Created after the first start, whose ADD COLUMN lines would otherwise break the checks
    // below.
    util::LogCapture log;
    start();
    // The settings row still reads standard and full although cfg now asks for single legal mode,
    // because an existing row is not seeded again.
    EXPECT_EQ(snapshot(cfg), before);
    EXPECT_EQ(RoleRepo::get_by_code(cfg, RoleCode::REQUESTER)->role_name, QStringLiteral("営業"));
    EXPECT_FALSE(log.contains(QStringLiteral("ADD COLUMN")));
    EXPECT_FALSE(log.contains(QStringLiteral("failed")));
}

TEST_F(AuthMigrationTest, OlderUsersTableGainsJobTitleAndKeepsRows) {
    // Only the intake base is set up, so the users table below, which has neither email nor
    // job_title, is in place before the access migration first runs.
    intake::init_db(cfg);
    intake::with_retry(cfg, [](intake::Connection& db) {
        db.exec(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, login_id TEXT NOT NULL "
            "UNIQUE, display_name TEXT NOT NULL, password_hash TEXT NOT NULL, password_salt "
            "TEXT NOT NULL, is_active INTEGER NOT NULL DEFAULT 1, force_password_change "
            "INTEGER NOT NULL DEFAULT 1, last_login_at TEXT, failed_login_count INTEGER NOT "
            "NULL DEFAULT 0, locked_until TEXT, created_at TEXT NOT NULL DEFAULT "
            "(datetime('now','localtime')), updated_at TEXT NOT NULL DEFAULT "
            "(datetime('now','localtime')))");
        db.exec(
            "INSERT INTO users (login_id, display_name, password_hash, password_salt) "
            "VALUES ('old', 'Old', 'h', 's')");
    });
    // Reading a row without email/job_title works before the migration.
    EXPECT_EQ(UserRepo::get_by_login_id(cfg, QStringLiteral("old"))->email, QString());
    // Has to keep the existing table and extend it; recreating it would lose the row checked next.
    run_auth_migration(cfg);
    const auto u = UserRepo::get_by_login_id(cfg, QStringLiteral("old"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->display_name, QStringLiteral("Old"));
    // Qt treats null and empty strings as equal, so this matches the column's empty default.
    EXPECT_EQ(u->job_title, QString());
}

TEST_F(AuthMigrationTest, RequestColumnFailureIsOnlyWarned) {
    // No intake schema: the requests table is missing, so its columns cannot be added.
    intake::with_retry(cfg, [](intake::Connection& db) { db.exec("CREATE TABLE t (x)"); });
    util::LogCapture log;
    EXPECT_NO_THROW(run_auth_migration(cfg));
    // One line for each of the four request columns: a failure on one does not stop the attempts
    // on the others.
    EXPECT_EQ(log.count(QStringLiteral("auth migrate: ALTER TABLE requests ADD COLUMN")), 4);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "auth migrate: ALTER TABLE requests ADD COLUMN owner_department_id failed:")));
    // Seeding is still complete after the four failures, with all six roles present.
    EXPECT_EQ(RoleRepo::list_all(cfg).size(), 6u);
    EXPECT_TRUE(log.contains(QStringLiteral("認証マイグレーション完了")));
}
