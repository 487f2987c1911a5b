// The engine database at start-up: created and migrated beside the intake database, and a
// failure that only warns while the window still opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "intake/config.h"
#include "ui/shell/startup.h"
#include "util/logging.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Runs the real start-up inside a temporary folder, with hooks in place of the dialogs, the window
// and the console. Tests prepare varrow.db in db/ or leave it out, call run_startup, and then
// judge the outcome from the log, the recorded errors and the file itself.
class EngineStartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old_cwd = QDir::currentPath();
        // run_startup gets nothing but the program name, so the configuration written below is
        // placed in the current directory. The old directory is kept for TearDown, which leaves
        // the temporary folder before it is removed.
        QDir::setCurrent(dir.path());
        // Both states are process-wide and would otherwise carry over from a test that ran earlier
        // in the same process.
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        qunsetenv("TAMBLIN_CAPTURE_DB");
        qputenv("APP_ENV", "test");
        hooks.show_error = [this](const QString& t, const QString& x) { errors << t + "|" + x; };
        hooks.show_info = [](const QString&, const QString&) {};
        hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
        hooks.run_window = [this](intake::AppConfig&, bool, const QString&) {
            window_opened = true;
            return 0;
        };
        hooks.print_out = [](const QString&) {};
        hooks.print_err = [](const QString&) {};
        QDir(dir.path()).mkpath("db");
        // Names the intake database alone; the place of varrow.db has to be derived from it. The
        // file is closed when SetUp returns, so start-up reads the complete text.
        QFile f(QDir(dir.path()).filePath("tamblin_config.yaml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "storage_root_general: g\nstorage_root_legal_only: l\nlegal_users: [legal1]\n"
            "db_path: " +
            db_dir().filePath("tamblin.db").toUtf8() + "\n");
    }
    // Undoes what single tests change, the DB_PATH variable and the shortened lock wait, here and
    // not in the tests, so that a failed ASSERT cannot leak them into the next one.
    void TearDown() override {
        QDir::setCurrent(old_cwd);
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        engine::set_engine_lock_wait_ms_for_tests(15000);
        qunsetenv("APP_ENV");
        qunsetenv("DB_PATH");
    }
    QDir db_dir() const { return QDir(QDir(dir.path()).filePath("db")); }
    QString varrow_path() const { return db_dir().filePath("varrow.db"); }

    QTemporaryDir dir;
    QString old_cwd;
    ui::StartupHooks hooks;
    QStringList errors;
    bool window_opened = false;
};

TEST_F(EngineStartupTest, CreatesTheEngineFileBesideTheIntakeDatabase) {
    // A DB_PATH in the environment has no effect on the desktop application.
    qputenv("DB_PATH", QDir(dir.path()).filePath("elsewhere.db").toUtf8());
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(window_opened);
    EXPECT_TRUE(QFile::exists(db_dir().filePath("tamblin.db")));
    ASSERT_TRUE(QFile::exists(varrow_path()));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("elsewhere.db")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[INFO] main: Varrow DB 初期化完了 (path=%1)").arg(varrow_path())))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database initialized at %1").arg(varrow_path())));
    EXPECT_TRUE(log.contains(QStringLiteral("migrate_db: completed (db=%1)").arg(varrow_path())));
    // A file created from the current table definitions already has its columns, so the migration
    // runs to completion and adds nothing.
    EXPECT_FALSE(log.contains("migrate_db: added column"));
    EXPECT_EQ(engine::engine().db_path, varrow_path());

    // SQLiteCpp opens read-only by default, so this look at the file cannot create or change it.
    // sqlite_sequence is left out of the count because SQLite makes that table itself for
    // AUTOINCREMENT; adding an engine table changes the 21.
    SQLite::Database db(varrow_path().toStdString());
    EXPECT_EQ(
        util::scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' "
                                        "AND name <> 'sqlite_sequence'"))
            ->toInt(),
        21);
}

TEST_F(EngineStartupTest, AFileThatIsNoDatabaseWarnsAndTheWindowStillOpens) {
    {
        // The inner block closes the file, so the bytes are on disk before start-up opens it.
        QFile f(varrow_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(window_opened);
    // The failure goes to the log alone: no error dialog is shown and the exit code stays 0.
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(
        log.contains("[WARNING] main: Varrow DB 初期化に失敗しました（Harnox 連携は無効）: "))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("Varrow DB 初期化完了"));
    // The file is left as it was.
    QFile f(varrow_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

TEST_F(EngineStartupTest, ALockBeyondItsWaitWarnsAndTheWindowStillOpens) {
    // Shortens the wait so that the test does not sit out the usual 15 seconds.
    engine::set_engine_lock_wait_ms_for_tests(200);
    SQLite::Database other(varrow_path().toStdString(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("CREATE TABLE held (x)");
    // In SQLite's default journal mode an exclusive transaction shuts out readers as well as
    // writers, so start-up cannot even read the schema. It has to stay open until run_startup has
    // returned, hence the ROLLBACK at the end. The intake database is a separate file and is not
    // locked.
    other.exec("BEGIN EXCLUSIVE");
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(window_opened);
    EXPECT_TRUE(
        log.contains("[WARNING] main: Varrow DB 初期化に失敗しました（Harnox 連携は無効）: "))
        << log.lines().join('\n').toStdString();
    other.exec("ROLLBACK");
}

TEST_F(EngineStartupTest, AFileMissingTablesGetsThemAtTheNextStart) {
    {
        SQLite::Database db(varrow_path().toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // An older cases table with three columns and one row, and no other table. Start-up has to
        // create the absent tables and also add columns to this one, since creating absent tables
        // leaves an existing one as it is.
        db.exec(
            "CREATE TABLE cases (id INTEGER NOT NULL PRIMARY KEY, case_id VARCHAR NOT NULL, "
            "case_name VARCHAR NOT NULL)");
        db.exec("INSERT INTO cases (case_id, case_name) VALUES ('VQ-2025-000001', 'old')");
    }
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(window_opened);
    EXPECT_TRUE(log.contains("Varrow DB 初期化完了"));
    for (const char* col : {"legal_comment_for_sales", "legal_action_type", "gateway_answers_json",
                            "gateway_result_json"})
        EXPECT_TRUE(log.contains(QStringLiteral("migrate_db: added column cases.%1").arg(col)))
            << col;
    SQLite::Database db(varrow_path().toStdString());
    EXPECT_TRUE(util::scalar(
        db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='case_gateway_actions'")));
    // The row inserted before start-up is still there and its added column reads as empty text.
    EXPECT_EQ(
        util::scalar(db, QStringLiteral("SELECT legal_comment_for_sales FROM cases"))->toString(),
        "");
}

}  // namespace
