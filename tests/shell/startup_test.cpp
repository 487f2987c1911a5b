// The start-up sequence: command-line exit codes through the real binary, and the configuration
// and schema paths in-process with the boxes and the window replaced.
#include "ui/shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "engine/core/database.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/repository.h"
#include "support/yaml_limits.h"
#include "ui/shell/capture_mode.h"
#include "util/logging.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

struct ProcessResult {
    int code;
    QString out;
    QString err;
};

ProcessResult run_binary(const QString& binary, const QStringList& args, const QString& cwd = {}) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(binary, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(StartupCommandLine, ExitCodesAndTexts) {
    const QString bin = QStringLiteral(VARROW_BINARY);
    struct Case {
        QStringList args;
        int code;
        QString fragment;
    };
    const QList<Case> cases = {
        {{"--help"}, 0, "利用可能な route 名の一覧を表示して終了"},
        {{"--help"}, 0, "マニュアル撮影用キャプチャモードで起動"},
        {{"--help"}, 0, "撮影対象の route 名（capture-mode 時に使用）"},
        {{"--no-such-option"}, 2, "no-such-option"},
        {{"--manual-shot"}, 2, "manual-shot"},
    };
    for (const auto& c : cases) {
        const auto r = run_binary(bin, c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.fragment)) << (r.out + r.err).toStdString();
    }
}

TEST(StartupCommandLine, ListRoutesNeedsNothingElse) {
    QTemporaryDir empty;
    QProcess p;
    p.setWorkingDirectory(empty.path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("APPDATA", empty.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARROW_BINARY), {"--list-routes"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 27);
    EXPECT_EQ(lines.first(), "Available routes:");
    EXPECT_EQ(lines[1], "  approver_home");
    EXPECT_EQ(lines[2], "  approver_home_filtered");
    EXPECT_EQ(lines[3], "  audit_detail");
    EXPECT_EQ(lines.last(), "  settings");
    EXPECT_EQ(lines[25], "  sales_home_ringi_tab");
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

class StartupInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old_cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        qunsetenv("TAMBLIN_CAPTURE_DB");
        hooks.show_error = [this](const QString& t, const QString& x) { errors << t + "|" + x; };
        hooks.show_info = [](const QString&, const QString&) {};
        hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
        hooks.run_window = [this](intake::AppConfig& cfg, bool, const QString&) {
            window_db = cfg.resolved_db_path();
            return 0;
        };
        hooks.print_out = [](const QString&) {};
        hooks.print_err = [](const QString&) {};
    }
    void TearDown() override {
        QDir::setCurrent(old_cwd);
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
    }
    void write_config(const QByteArray& yaml) {
        QFile f(QDir(dir.path()).filePath("tamblin_config.yaml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(yaml);
    }

    QTemporaryDir dir;
    QString old_cwd;
    ui::StartupHooks hooks;
    QStringList errors;
    QString window_db;
};

TEST_F(StartupInProcess, InvalidConfigurationListsEveryProblem) {
    write_config("");
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              "エラー|設定エラー:\n  - storage_root_general が未設定です。\n"
              "  - storage_root_legal_only が未設定です。\n"
              "  - legal_users が空です。法務ユーザーを 1 名以上設定してください。");
    EXPECT_TRUE(window_db.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("tamblin.db")));
}

TEST_F(StartupInProcess, BrokenYamlIsALoadingFailure) {
    write_config("storage_root_general: [unclosed\n");
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("エラー|設定ファイルの読み込みに失敗しました。\n")) << errors[0].toStdString();
}

TEST_F(StartupInProcess, ConfigurationBeyondTheYamlLimitsIsRefusedNamingTheFile) {
    const QString file = QDir::toNativeSeparators(QDir(dir.path()).filePath("tamblin_config.yaml"));
    const struct {
        const char* what;
        QByteArray yaml;
        QString reason;
    } cases[] = {
        {"aliases expanding to a billion values",
         "storage_root_general: g\nstorage_root_legal_only: l\nlegal_users: [legal1]\n" +
             vt::yaml_alias_bomb(),
         "YAML の別名（エイリアス）を展開すると 100000 "
         "個を超える値になるため、読み込みを中止しました。"},
        {"a file above the size cap", vt::yaml_oversized(),
         "ファイルが大きすぎます（上限 1048576 バイト）。"},
    };
    for (const auto& c : cases) {
        intake::reset_config_state_for_tests();
        errors.clear();
        write_config(c.yaml);
        EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1) << c.what;
        EXPECT_EQ(errors, QStringList{"エラー|設定ファイルの読み込みに失敗しました。\n" + file +
                                      ": " + c.reason})
            << c.what;
        EXPECT_TRUE(window_db.isEmpty()) << c.what;
    }
}

TEST_F(StartupInProcess, GoodConfigurationBuildsTheSchemaAndOpensTheWindow) {
    write_config("storage_root_general: g\nstorage_root_legal_only: l\nlegal_users: [legal1]\n"
                 "db_path: " + QDir(dir.path()).filePath("db/tamblin.db").toUtf8() + "\n");
    // Whatever the event loop returns, a closed window ends the process with 0.
    hooks.run_window = [this](intake::AppConfig& cfg, bool, const QString&) {
        window_db = cfg.resolved_db_path();
        return 7;
    };
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(window_db, QDir(dir.path()).filePath("db/tamblin.db"));
    EXPECT_TRUE(log.contains("[INFO] main: Varrow 起動中…"));
    EXPECT_TRUE(log.contains("[INFO] main: UI 起動"));
    EXPECT_TRUE(log.contains("[INFO] main: Varrow 終了"));
    const auto& cfg = intake::load_config();
    auto db = intake::get_connection(cfg);
    for (const char* t : {"requests", "request_items", "files", "status_history", "audit_log",
                          "request_sequences", "return_notes", "user_file_read_states"})
        EXPECT_TRUE(intake::table_exists(*db, t)) << t;
}

TEST_F(StartupInProcess, RequestWithoutItsEngineCaseGetsOneAtTheNextStart) {
    write_config(
        "storage_root_general: g\nstorage_root_legal_only: l\nlegal_users: [legal1]\n"
        "db_path: " +
        QDir(dir.path()).filePath("db/tamblin.db").toUtf8() + "\n");
    ASSERT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    // As a process killed right after the intake registration leaves it.
    intake::Request r;
    r.request_id = "VQ-2026-000042";
    r.title = "途中で止まった登録";
    r.contract_type = "nda";
    intake::RequestRepo::insert(intake::load_config(), r);
    const auto engine_cases = [&] {
        SQLite::Database db(QDir(dir.path()).filePath("db/varrow.db").toStdString(),
                            SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT count(*) FROM cases WHERE case_id = 'VQ-2026-000042'")
            .getInt();
    };
    ASSERT_EQ(engine_cases(), 0);
    for (int start = 0; start < 2; ++start) {
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        ASSERT_EQ(ui::run_startup({"varrow"}, hooks), 0);
        EXPECT_EQ(engine_cases(), 1);
    }
}

TEST_F(StartupInProcess, SchemaFailureStopsWithExitCodeOne) {
    // A database path that is a folder cannot be opened.
    QDir(dir.path()).mkpath("blocked.db");
    write_config("storage_root_general: g\nstorage_root_legal_only: l\nlegal_users: [legal1]\n"
                 "db_path: " + QDir(dir.path()).filePath("blocked.db").toUtf8() + "\n");
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("エラー|データベースの初期化に失敗しました。\n")) << errors[0].toStdString();
    // The message, then the error on the next line, in one ERROR record.
    const QString detail = errors[0].mid(errors[0].indexOf('\n') + 1);
    EXPECT_TRUE(log.contains("[ERROR] main: DB 初期化エラー\n" + detail))
        << log.lines().join("\n").toStdString();
    EXPECT_TRUE(window_db.isEmpty());
}

}  // namespace
