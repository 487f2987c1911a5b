// The engine settings, sessions and the additive migration.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>

#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "engine_fixture.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::engine;

namespace {

// Covers the settings read from the environment, the sessions opened on the store, and the
// migration that brings an older file up to date. Settings and store are process-wide and built on
// first use, so a test has to reset them, prepare the environment, adjust config() and only then
// open a session. The session tests look at transactions and locks through a second session or
// connection. The migration tests build files by hand and judge the result by the log and by
// reading the file again.
class EngineSettingsTest : public ::testing::Test {
  protected:
    // The variables are recorded before they are cleared, and the reset comes last, so the next
    // config() call reads the emptied environment.
    void SetUp() override {
        for (const char* v : vars)
            saved.append(qgetenv(v)), was_set.append(qEnvironmentVariableIsSet(v));
        for (const char* v : vars) qunsetenv(v);
        reset_engine_store_for_tests();
    }
    void TearDown() override {
        for (int i = 0; i < int(std::size(vars)); ++i) {
            // A variable that was not set is removed again instead of being set to an empty text,
            // which the environment treats as a different state.
            if (was_set[i])
                qputenv(vars[i], saved[i]);
            else
                qunsetenv(vars[i]);
        }
        // Drops the settings built during the test, so that the next one does not inherit them.
        reset_engine_store_for_tests();
    }
    // A variable that is read by the settings but not listed here would let the developer's own
    // environment into these tests.
    static constexpr const char* vars[] = {"APP_ENV",        "LOG_LEVEL",     "DB_PATH",
                                           "OPENAI_API_KEY", "DEFAULT_MODEL", "SLA_BUSINESS_DAYS",
                                           "STORAGE_ROOT"};
    // Both lists run parallel to vars. qgetenv returns an empty value for unset and for empty
    // variables alike, which is why was_set is kept beside it.
    QList<QByteArray> saved;
    QList<bool> was_set;
};

TEST_F(EngineSettingsTest, DefaultsAndEnvironmentReadOnce) {
    // load() returns a separate record, so this call does not fix what config() will see further
    // down.
    const AppSettings d = AppSettings::load();
    EXPECT_EQ(d.app_env, "development");
    EXPECT_EQ(d.log_level, "INFO");
    // The default paths are made absolute against the current directory; an absolute one such as
    // /srv/cases below is kept as given.
    EXPECT_EQ(d.db_path, QDir::current().absoluteFilePath("varrow.db"));
    EXPECT_EQ(d.default_model, "gpt-4o");
    EXPECT_EQ(d.sla_business_days, 5);
    EXPECT_EQ(d.storage_root, QDir::current().absoluteFilePath("storage"));

    qputenv("SLA_BUSINESS_DAYS", "7");
    qputenv("STORAGE_ROOT", "/srv/cases");
    // The first call to config() reads the environment and keeps the result, so the change to 9
    // below has no effect until the store is reset.
    EXPECT_EQ(config().sla_business_days, 7);
    // Later changes to the environment are not seen by the one record.
    qputenv("SLA_BUSINESS_DAYS", "9");
    EXPECT_EQ(config().sla_business_days, 7);
    EXPECT_EQ(config().storage_root, "/srv/cases");
}

TEST_F(EngineSettingsTest, AMalformedUnreadSettingWarnsAndKeepsItsDefault) {
    qputenv("SLA_BUSINESS_DAYS", "five");
    // The capture has to exist before config() is called, because the warning is written during
    // that first reading.
    util::LogCapture log;
    EXPECT_EQ(config().sla_business_days, 5);
    EXPECT_TRUE(log.contains(
        "[WARNING] engine.core.config: SLA_BUSINESS_DAYS=five is not an integer; using 5"))
        << log.lines().join('\n').toStdString();
}

TEST_F(EngineSettingsTest, SqlEchoFollowsAppEnv) {
    QTemporaryDir dir;
    struct Case {
        const char* app_env;  // nullptr: unset
        bool echo;
    };
    // An unset APP_ENV counts as development. The comparison minds upper and lower case, so
    // Development turns the echo off just as production does.
    for (const Case c : {Case{nullptr, true}, Case{"development", true}, Case{"production", false},
                         Case{"Development", false}}) {
        // Without the reset, the settings and store of the previous round would stay and the new
        // APP_ENV would not be read.
        reset_engine_store_for_tests();
        if (c.app_env)
            qputenv("APP_ENV", c.app_env);
        else
            qunsetenv("APP_ENV");
        // The path is replaced before the first engine() call, since the store keeps the file it
        // was built with.
        config().db_path = QDir(dir.path()).filePath("varrow.db");
        EXPECT_EQ(engine::engine().echo, c.echo) << (c.app_env ? c.app_env : "(unset)");
        util::LogCapture log;
        auto s = SessionLocal();
        util::scalar(s->db(), QStringLiteral("SELECT ? + 1"), 41);
        // The echoed statement shows the bound value in place of the question mark: 41 was passed,
        // so the log reads SELECT 41 + 1.
        EXPECT_EQ(log.contains("[INFO] engine.core.db.sql: SELECT 41 + 1"), c.echo)
            << log.lines().join('\n').toStdString();
    }
}

class EngineSessionTest : public varrow::testing::EngineDbTest {};

// Each block ends the life of its session. The first leaves its transaction open and loses row A;
// the second commits and keeps row B.
TEST_F(EngineSessionTest, UncommittedWritesAreDiscardedWhenTheSessionCloses) {
    {
        auto s = SessionLocal();
        s->begin();
        s->db().exec("INSERT INTO cases (case_id, case_name) VALUES ('A', 'a')");
        EXPECT_TRUE(s->in_transaction());
    }
    {
        auto s = SessionLocal();
        s->begin();
        s->db().exec("INSERT INTO cases (case_id, case_name) VALUES ('B', 'b')");
        s->commit();
        EXPECT_FALSE(s->in_transaction());
        EXPECT_EQ(s->path(), db_path());
    }
    auto s = SessionLocal();
    // With both rows kept the result would name A as well, so B alone proves the rollback.
    EXPECT_EQ(util::scalar(s->db(), QStringLiteral("SELECT group_concat(case_id) FROM cases"))
                  ->toString(),
              "B");
}

TEST_F(EngineSessionTest, ALockBeyondTheWaitFailsWithBusy) {
    // The fixture's store is dropped so that the short lock wait applies to a newly built one. The
    // reset also forgets the path, which is why it is set again.
    reset_engine_store_for_tests();
    qputenv("APP_ENV", "test");
    set_engine_lock_wait_ms_for_tests(300);
    config().db_path = db_path();
    SQLite::Database other(db_path().toStdString(), SQLite::OPEN_READWRITE);
    // IMMEDIATE takes the write lock at once, without any write having to follow.
    other.exec("BEGIN IMMEDIATE");
    auto s = SessionLocal();
    QElapsedTimer t;
    t.start();
    try {
        // begin() must ask for the write lock itself. A deferred BEGIN would succeed here, and the
        // conflict would surface only at the first write.
        s->begin();
        FAIL() << "begin() took the lock held by another connection";
    } catch (const SQLite::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_BUSY);
    }
    // Shows that begin() waited instead of giving up at once. The bound is a little under the 300
    // ms wait to allow for timer differences.
    EXPECT_GE(t.elapsed(), 250);
    other.exec("ROLLBACK");
    // The failed attempt must leave the session usable, with no half-open transaction in the way.
    s->begin();  // free again
    s->commit();
}

TEST_F(EngineSessionTest, TheStoreKeepsItsFileOnceBuilt) {
    const QString first = engine::engine().db_path;
    // The setting itself can still be changed, but a store that is already built ignores it, and
    // so do the sessions opened from it.
    config().db_path = path("other.db");
    EXPECT_EQ(engine::engine().db_path, first);
    EXPECT_EQ(SessionLocal()->path(), first);
}

// A file as an older release left it: no migration columns, no improvement-check and memo tables.
class EngineMigrationTest : public varrow::testing::EngineDbTest {
  protected:
    // Keeps the fixture from creating the tables, so that each test decides what its file holds
    // before the migration.
    bool create_tables() const override { return false; }
    // Writes through its own connection, which closes on return, so no lock is left when the
    // migration opens the file.
    void make_old_file() {
        SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE cases (id INTEGER NOT NULL PRIMARY KEY, case_id VARCHAR NOT NULL, "
            "case_name VARCHAR NOT NULL, status VARCHAR)");
        db.exec(
            "CREATE TABLE case_contract_files (id INTEGER NOT NULL PRIMARY KEY, case_id VARCHAR "
            "NOT NULL, version_no INTEGER NOT NULL, file_name VARCHAR NOT NULL, file_path "
            "VARCHAR)");
        db.exec(
            "CREATE TABLE contract_review_logs (id INTEGER NOT NULL PRIMARY KEY, case_id VARCHAR "
            "NOT NULL)");
        // The three rows have a path, an empty path and a NULL path, one for each case that the
        // storage_status backfill has to tell apart.
        db.exec(
            "INSERT INTO case_contract_files (case_id, version_no, file_name, file_path) VALUES "
            "('A', 1, 'a.docx', 'C:\\x\\a.docx'), ('A', 2, 'b.docx', ''), "
            "('A', 3, 'c.docx', NULL)");
    }
};

TEST_F(EngineMigrationTest, AnOlderFileGainsColumnsAndTablesAndASecondRunAddsNothing) {
    make_old_file();
    util::LogCapture log;
    migrate_db();
    // The comparison below includes the order, so this list follows the sequence in which the
    // migration adds its columns.
    const QStringList expected_added = {"cases.legal_comment_for_sales",
                                        "cases.legal_action_type",
                                        "cases.gateway_answers_json",
                                        "cases.gateway_result_json",
                                        "case_contract_files.storage_status",
                                        "case_contract_files.uploaded_by",
                                        "case_contract_files.created_by_role",
                                        "case_contract_files.replaces_file_id",
                                        "case_contract_files.is_current_working",
                                        "case_contract_files.is_final_executed",
                                        "contract_review_logs.case_contract_file_id",
                                        "contract_review_logs.review_target_version_no",
                                        "contract_review_logs.file_name_snapshot"};
    QStringList added;
    for (const QString& line : log.lines())
        if (line.contains("[INFO] engine.core.db: migrate_db: added column "))
            added << line.section("added column ", 1);
    EXPECT_EQ(added, expected_added);
    // The memo table is missing, so its three columns fail with a warning and the list goes on.
    EXPECT_EQ(log.count("[WARNING] engine.core.db: migrate_db: case_decision_memos."), 3);
    EXPECT_TRUE(log.contains("migrate_db: backfilled storage_status for 3 rows"));
    EXPECT_TRUE(log.contains(QStringLiteral("migrate_db: completed (db=%1)").arg(db_path())));

    {
        SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(
            db, "SELECT storage_status, is_current_working FROM case_contract_files ORDER BY id");
        QStringList statuses;
        while (st.executeStep()) {
            statuses << util::col_text(st, 0);
            EXPECT_EQ(st.getColumn(1).getInt(), 0);
        }
        // Any non-empty path gives present, while an empty or NULL one gives logical_only. The
        // backfill goes by the text in the column, not by a file on disk.
        EXPECT_EQ(statuses, QStringList({"present", "logical_only", "logical_only"}));

        // The created tables carry their defaults in the schema and never reuse a key.
        db.exec("INSERT INTO case_gateway_actions (case_id, check_id) VALUES ('A', 'c1')");
        SQLite::Statement cga(db, "SELECT * FROM case_gateway_actions");
        ASSERT_TRUE(cga.executeStep());
        EXPECT_EQ(util::col_text(cga, "sales_status"), "not_started");
        EXPECT_EQ(util::col_text(cga, "legal_status"), "pending");
        EXPECT_EQ(util::col_text(cga, "tag_key"), "");
        EXPECT_TRUE(from_db_time(util::col_text(cga, "created_at")).has_value());
        // SQLite creates sqlite_sequence when a table is declared with AUTOINCREMENT, and that is
        // what stops the keys of deleted rows from being used again.
        EXPECT_TRUE(util::scalar(
            db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='sqlite_sequence'")));
        EXPECT_TRUE(util::scalar(
            db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='ix_cga_case_id'")));
        EXPECT_TRUE(util::scalar(
            db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='ix_cdm_case_id'")));
        db.exec("INSERT INTO case_decision_memos (case_id) VALUES ('A')");
        // Joins the four defaults into one text: {} and draft, then version 1 and stale flag 0,
        // give {}draft10. A NULL in any of them would make the whole result NULL.
        EXPECT_EQ(util::scalar(db, QStringLiteral(
                                       "SELECT memo_json || status || version_no || is_stale FROM "
                                       "case_decision_memos"))
                      ->toString(),
                  "{}draft10");
        // The same case and check were inserted above, so the created table has to carry its
        // unique key as well.
        EXPECT_THROW(
            db.exec("INSERT INTO case_gateway_actions (case_id, check_id) VALUES ('A', 'c1')"),
            SQLite::Exception);
    }

    log.clear();
    // By now the memo table exists with its columns, so even the three warnings of the first run
    // must be gone.
    migrate_db();
    EXPECT_FALSE(log.contains("added column")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("backfilled"));
    EXPECT_FALSE(log.contains("[WARNING]"));
    EXPECT_TRUE(log.contains("migrate_db: completed"));
}

TEST_F(EngineMigrationTest, AFreshFileLogsOnlyItsCompletion) {
    // Runs before the capture starts, so that only the lines of the migration are counted.
    init_db();
    util::LogCapture log;
    migrate_db();
    QStringList engine_lines;
    for (const QString& l : log.lines())
        if (l.contains("engine.core.db:")) engine_lines << l;
    ASSERT_EQ(engine_lines.size(), 1) << engine_lines.join('\n').toStdString();
    EXPECT_TRUE(engine_lines[0].endsWith(
        QStringLiteral("[INFO] engine.core.db: migrate_db: completed (db=%1)").arg(db_path())));
}

TEST_F(EngineMigrationTest, NeverRaisesOnAFileThatIsNoDatabase) {
    QFile f(db_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content lacks the SQLite file header, so the file opens as usual and the error arises
    // once SQLite reads it.
    f.write(QByteArray(2048, 'z'));
    f.close();
    util::LogCapture log;
    EXPECT_NO_THROW(migrate_db());
    EXPECT_TRUE(log.contains("[ERROR] engine.core.db: migrate_db: failed: "))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("migrate_db: completed"));
    // The two entry points differ on the same file: migrate_db logs the error and returns, while
    // init_db passes the exception to its caller.
    EXPECT_THROW(init_db(), SQLite::Exception);
}

TEST_F(EngineMigrationTest, InitDbLeavesAnExistingTableAsItIs) {
    make_old_file();
    // Creates just the tables that are absent. Adding columns to a table that exists is left to
    // migrate_db, so the four old columns stay as they were.
    init_db();
    SQLite::Database db(db_path().toStdString());
    const QStringList cols = [&] {
        QStringList out;
        SQLite::Statement st(db, "SELECT name FROM pragma_table_info('cases')");
        while (st.executeStep()) out << util::col_text(st, 0);
        return out;
    }();
    EXPECT_EQ(cols, QStringList({"id", "case_id", "case_name", "status"}));
    // Its missing siblings were created, with their indexes.
    EXPECT_TRUE(util::scalar(
        db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='ix_cga_case_id'")));
    // The old table does have a status column, so the index could have been built; it is absent
    // because indexes are made together with their table.
    EXPECT_FALSE(util::scalar(
        db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='ix_cases_status'")));
}

}  // namespace
