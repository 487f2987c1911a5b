// The start-up sequence: command-line exit codes through the real binary, and the configuration
// and schema paths in-process with the boxes and the window replaced.
#include "ui/shell/startup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>

#include "engine/core/database.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "support/crash_leftovers.h"
#include "support/yaml_limits.h"
#include "ui/shell/capture_mode.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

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

    // The configuration of the tests below, all inside `folder`: both databases in db/, the
    // storage roots g and l.
    static QByteArray db_config(const QString& folder) {
        const QDir d(folder);
        return "storage_root_general: " + d.filePath("g").toUtf8() +
               "\nstorage_root_legal_only: " + d.filePath("l").toUtf8() +
               "\nlegal_users: [legal1]\ndb_path: " + d.filePath("db/tamblin.db").toUtf8() + "\n";
    }
    void write_db_config() { write_config(db_config(dir.path())); }
    // A first start of its own in `folder`: nothing cached, nothing shown yet, the configuration
    // of db_config there and its db/ folder.
    void enter_own_folder(const QString& folder) {
        QDir::setCurrent(folder);
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        errors.clear();
        window_db.clear();
        QDir(folder).mkpath("db");
        QFile cfg_file(QDir(folder).filePath("tamblin_config.yaml"));
        ASSERT_TRUE(cfg_file.open(QIODevice::WriteOnly));
        cfg_file.write(db_config(folder));
    }
    // Every file of the folder's db/ with the hash of its bytes, to show that a refusal changes
    // nothing.
    static QStringList db_files(const QString& folder) {
        QStringList out;
        QDirIterator it(QDir(folder).filePath("db"), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            QFile f(it.next());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out << it.fileName() + "=" +
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        }
        out.sort();
        return out;
    }
    // The first start, after which new requests get the default (standard) flow.
    intake::AppConfig first_start_with_default_flow() {
        write_db_config();
        EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
        const intake::AppConfig cfg = intake::load_config();
        workflow::RuntimeSettingsChange on;
        on.auto_attach_enabled = true;
        on.auto_attach_template_id = workflow::WorkflowTemplateRepo::get_default(cfg)->id;
        workflow::WorkflowRuntimeSettingsRepo::update(cfg, on);
        return cfg;
    }
    // A start as the next process makes it: nothing of the last one is cached.
    int start_again() {
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        return ui::run_startup({"varrow"}, hooks);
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

// An intake database cut to nothing is not taken for a new one while the engine database or the
// storage still holds cases: the start refuses, names the file and points to a restore, and
// changes no file. Without anything to lose (no file, or nothing beside an empty one) the start
// builds the database as before.
TEST_F(StartupInProcess, EmptiedIntakeDatabaseIsRefusedWhileCasesRemain) {
    const struct {
        const char* what;
        bool empty_file, engine_case, case_folder;
        int code;
    } cases[] = {
        {"0 bytes with engine cases", true, true, false, 1},
        {"0 bytes with case folders only", true, false, true, 1},
        {"0 bytes with nothing else", true, false, false, 0},
        {"the ordinary first start (no file)", false, false, false, 0},
        {"a first start beside cases left elsewhere (no file)", false, true, true, 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        enter_own_folder(here.path());
        const QString db_file = QDir(here.path()).filePath("db/tamblin.db");
        if (c.empty_file) {
            QFile f(db_file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        if (c.engine_case) {
            SQLite::Database e(QDir(here.path()).filePath("db/varrow.db").toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            e.exec(
                "CREATE TABLE cases (id INTEGER PRIMARY KEY, case_id TEXT NOT NULL UNIQUE);"
                "INSERT INTO cases (case_id) VALUES ('VQ-2026-000001')");
        }
        if (c.case_folder)
            ASSERT_TRUE(QDir(here.path()).mkpath("g/VQ-2026-000001_秘密保持契約_ACME/00_Request"));
        const QStringList before = db_files(here.path());

        EXPECT_EQ(ui::run_startup({"varrow"}, hooks), c.code) << c.what;
        if (c.code == 1) {
            const QString native = QDir::toNativeSeparators(db_file);
            EXPECT_EQ(errors,
                      QStringList{
                          "エラー|データベースファイルにテーブルがありません。\n" + native +
                          "\n\nVarrow の案件または案件フォルダが残っているため、"
                          "新しいデータベースとしては初期化しません。\n"
                          "バックアップからこのファイルを復元してから、もう一度起動してください。"})
                << c.what;
            EXPECT_TRUE(window_db.isEmpty()) << c.what;
            EXPECT_EQ(db_files(here.path()), before) << c.what;
            EXPECT_EQ(QFileInfo(db_file).size(), 0) << c.what;
        } else {
            EXPECT_TRUE(errors.isEmpty()) << c.what << errors.join("\n").toStdString();
            EXPECT_EQ(window_db, db_file) << c.what;
            auto db = intake::get_connection(intake::load_config());
            EXPECT_TRUE(intake::table_exists(*db, "requests")) << c.what;
        }
        QDir::setCurrent(dir.path());
    }
}

// The same for the engine database beside an intake database that holds requests: cut to 0
// bytes or left without a table it is refused and every file stays as it was; missing, it is
// created and the requests get their cases again; a file that is no database keeps the warning
// of a failed engine start, and the window opens.
TEST_F(StartupInProcess, EmptiedEngineDatabaseIsRefusedWhileRequestsRemain) {
    enum class Engine { zero_bytes, no_table, missing, not_a_database };
    const struct {
        const char* what;
        Engine engine;
        bool requests;
        int code;
    } cases[] = {
        {"0 bytes beside requests", Engine::zero_bytes, true, 1},
        {"no table beside requests", Engine::no_table, true, 1},
        {"0 bytes beside an intake database without requests", Engine::zero_bytes, false, 0},
        {"missing beside requests", Engine::missing, true, 0},
        {"not a database beside requests", Engine::not_a_database, true, 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        enter_own_folder(here.path());
        ASSERT_EQ(ui::run_startup({"varrow"}, hooks), 0) << c.what;
        const intake::AppConfig cfg = intake::load_config();
        if (c.requests) {
            intake::IntakeRequest r;
            r.type_key = "nda";
            r.type_label = "秘密保持契約";
            r.title = "エンジン側が消える案件";
            intake::register_request(r, cfg, "営業 花子");
        }
        engine::reset_engine_store_for_tests();
        const QString engine_db = QDir(here.path()).filePath("db/varrow.db");
        ASSERT_TRUE(QFile::remove(engine_db)) << c.what;
        if (c.engine == Engine::zero_bytes || c.engine == Engine::not_a_database) {
            QFile f(engine_db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (c.engine == Engine::not_a_database) f.write(QByteArray(4096, 'x'));
        } else if (c.engine == Engine::no_table) {
            SQLite::Database e(engine_db.toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            e.exec("CREATE TABLE t (x); DROP TABLE t; VACUUM");
        }
        const QStringList before = db_files(here.path());
        errors.clear();
        window_db.clear();

        util::LogCapture log;
        EXPECT_EQ(start_again(), c.code) << c.what;
        if (c.code == 1) {
            EXPECT_EQ(errors, QStringList{"エラー|データベースファイルにテーブルがありません。\n" +
                                          QDir::toNativeSeparators(engine_db) +
                                          "\n\n受付データベースに依頼が残っているため、"
                                          "新しいデータベースとしては初期化しません。\n"
                                          "バックアップからこのファイルを復元してから、もう一度"
                                          "起動してください。"})
                << c.what;
            EXPECT_TRUE(window_db.isEmpty()) << c.what;
            EXPECT_EQ(db_files(here.path()), before) << c.what;
        } else {
            EXPECT_TRUE(errors.isEmpty()) << c.what << errors.join("\n").toStdString();
            EXPECT_FALSE(window_db.isEmpty()) << c.what;
        }
        if (c.engine == Engine::not_a_database) {
            EXPECT_TRUE(log.contains("Varrow DB 初期化に失敗しました（Harnox 連携は無効）"))
                << log.lines().join("\n").toStdString();
        } else if (c.code == 0) {
            SQLite::Database e(engine_db.toStdString(), SQLite::OPEN_READONLY);
            EXPECT_EQ(e.execAndGet("SELECT count(*) FROM cases").getInt(), c.requests ? 1 : 0)
                << c.what;
        }
        engine::reset_engine_store_for_tests();
        QDir::setCurrent(dir.path());
    }
}

using varrow::testing::commit_status_change_only;

// A kill between a status change's commit and its workflow sync: the next start runs the sync
// the change would have run, once, naming the case. A case whose next step is a decision stays
// where it was and is still reported.
TEST_F(StartupInProcess, WorkflowLeftBehindByAKillFollowsItsStatusAtTheNextStart) {
    const intake::AppConfig cfg = first_start_with_default_flow();
    const auto file = [&](const QString& title) {
        intake::IntakeRequest r;
        r.type_key = "nda";
        r.type_label = "秘密保持契約";
        r.title = title;
        const QString number = intake::register_request(r, cfg, "営業 花子").request_id;
        return std::pair{number, *intake::readonly(cfg, [&](intake::Connection& db) {
                             return intake::RequestRepo::get_row_id(db, number);
                         })};
    };
    const auto step_of = [&](qint64 case_id) {
        const auto inst = workflow::CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        return intake::readonly(cfg, [&](intake::Connection& db) {
            return util::scalar(db, "SELECT step_key FROM workflow_steps WHERE id = ?",
                                *inst->current_step_id)
                ->toString();
        });
    };
    const auto codes = [&](qint64 case_id) {
        QStringList out;
        for (const auto& v : workflow::check_invariant(cfg, case_id).violations) out << v.code;
        return out;
    };
    const auto [forwarded, forwarded_id] = file("部長確認へ進めた案件");
    const auto [completed, completed_id] = file("完了にした案件");
    ASSERT_EQ(step_of(forwarded_id), "legal_review");
    // Legal staff forwarded one case to the legal manager; the other had reached the manager's
    // step and was completed. Both processes died before their sync.
    commit_status_change_only(cfg, forwarded, "RECEIVED", "LEGAL_MANAGER_REVIEW");
    workflow::sync_workflow_after_legacy_transition(cfg, completed_id, "RECEIVED",
                                                    "LEGAL_MANAGER_REVIEW");
    intake::RequestRepo::update_status(cfg, completed, "LEGAL_MANAGER_REVIEW");
    ASSERT_EQ(step_of(completed_id), "legal_manager");
    commit_status_change_only(cfg, completed, "LEGAL_MANAGER_REVIEW", "COMPLETED");
    ASSERT_EQ(codes(forwarded_id), QStringList{"status_mismatch"});
    ASSERT_EQ(codes(completed_id), QStringList{"status_mismatch"});

    util::LogCapture log;
    ASSERT_EQ(start_again(), 0);
    EXPECT_EQ(step_of(forwarded_id), "legal_manager");
    EXPECT_TRUE(codes(forwarded_id).isEmpty());
    EXPECT_TRUE(
        log.contains("[WARNING] workflow_bridge_service: ステータスに追随していないワーク"
                     "フローを同期します: " +
                     forwarded))
        << log.lines().join("\n").toStdString();
    // The manager's decision is not made for nobody: that case stays, and is still reported.
    EXPECT_EQ(step_of(completed_id), "legal_manager");
    EXPECT_EQ(codes(completed_id), QStringList{"status_mismatch"});
    EXPECT_TRUE(log.contains("stopped before approval step legal_manager: user_id=None"))
        << log.lines().join("\n").toStdString();

    // Once per case: the next start, and the case screen's own repair, leave both alone.
    log.clear();
    ASSERT_EQ(start_again(), 0);
    EXPECT_FALSE(workflow::repair_workflow_behind_status(cfg, completed_id));
    EXPECT_FALSE(log.contains("ステータスに追随していない"))
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(step_of(completed_id), "legal_manager");
    // Each repair left the observation row the status change would have written, once.
    EXPECT_EQ(intake::readonly(
                  cfg,
                  [](intake::Connection& db) {
                      return util::scalar(db,
                                          "SELECT count(*) FROM case_workflow_logs WHERE "
                                          "action_type = 'status_synced' AND metadata_json LIKE "
                                          "'%\"trigger\": \"status_repair\"%'")
                          ->toInt();
                  }),
              2);
}

// Every statement that any connection of the process runs while it lives, with its database file.
class StatementTrace {
  public:
    struct Statement {
        QString file;
        QString sql;
        QString bound;  // with the values bound to it
    };
    StatementTrace() {
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementTrace::attach));
    }
    ~StatementTrace() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementTrace::attach));
        current() = nullptr;
    }
    std::vector<Statement> statements() {
        std::lock_guard lock(mutex_);
        return statements_;
    }

  private:
    static StatementTrace*& current() {
        static StatementTrace* trace = nullptr;
        return trace;
    }
    static int attach(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementTrace::on_statement, nullptr);
        return SQLITE_OK;
    }
    static int on_statement(unsigned, void*, void* p, void* x) {
        const char* text = static_cast<const char*>(x);
        StatementTrace* self = current();
        if (!self || !text || (text[0] == '-' && text[1] == '-')) return 0;  // trigger comments
        auto* stmt = static_cast<sqlite3_stmt*>(p);
        const char* file = sqlite3_db_filename(sqlite3_db_handle(stmt), "main");
        char* bound = sqlite3_expanded_sql(stmt);
        std::lock_guard lock(self->mutex_);
        self->statements_.push_back({QString::fromUtf8(file ? file : ""),
                                     QString::fromUtf8(sqlite3_sql(stmt)),
                                     QString::fromUtf8(bound ? bound : "")});
        sqlite3_free(bound);
        return 0;
    }
    std::mutex mutex_;
    std::vector<Statement> statements_;
};

// No step of the start reads every row of the big tables: each statement it runs on requests,
// cases, files (intake rows and the engine's contract-file ledger), the status history or the
// workflow instances is answered by an index, also when there is something to correct, repair
// or clear away, and a start with nothing to correct opens no write transaction for the file kinds.
TEST_F(StartupInProcess, EveryStatementOfTheStartIsAnsweredByAnIndex) {
    qputenv("APP_ENV", "test");  // no engine SQL echo, which would take the trace
    const intake::AppConfig cfg = first_start_with_default_flow();
    intake::IntakeRequest r;
    r.type_key = "nda";
    r.type_label = "秘密保持契約";
    r.title = "ワークフロー案件";
    const QString with_flow = intake::register_request(r, cfg, "営業 花子").request_id;
    const auto add_rows = [&](int from, int to) {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            for (int i = from; i < to; ++i) {
                intake::Request req;
                req.request_id = QStringLiteral("VQ-2025-%1").arg(i, 6, 10, QChar('0'));
                req.status = "IN_REVIEW";
                intake::RequestRepo::insert(db, req);
                for (const auto& [area, kind] : {std::pair{"00_Request", "original"},
                                                 {"10_Legal_Working", "formatted"},
                                                 {"20_Legal_Return", "legal_revision"}}) {
                    intake::FileRecord f;
                    f.request_id = req.request_id;
                    f.original_name = f.stored_name = "a.docx";
                    f.stored_path = "/nowhere/a.docx";
                    f.area = area;
                    f.kind = kind;
                    intake::FileRepo::insert(db, f);
                }
                intake::StatusEntry h;
                h.request_id = req.request_id;
                h.new_status = "RECEIVED";
                intake::StatusRepo::insert(db, h);
            }
        });
    };
    add_rows(1, 40);
    ASSERT_EQ(start_again(), 0);  // the engine cases, and the marks

    // Since then: a request without its engine case, a file whose kind wants correcting, and a
    // status change on the workflow case whose sync never ran.
    add_rows(40, 41);
    intake::with_retry(cfg, [&](intake::Connection& db) {
        util::exec(db, "UPDATE files SET kind = 'original' WHERE request_id = ? AND area = ?",
                   QString("VQ-2025-000040"), QString("20_Legal_Return"));
    });
    commit_status_change_only(cfg, with_flow, "RECEIVED", "LEGAL_MANAGER_REVIEW");
    // And an upload's copy of another computer, recorded long ago, that never got its row.
    {
        const QString copy =
            QDir(cfg.storage_root_general).filePath("VQ-2025-000040/00_Request/b.docx");
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString records = QDir(cfg.storage_root_general).filePath(".pending_copies");
        QDir().mkpath(records);
        QFile r(QDir(records).filePath("VQ-2025-000040.1.json"));
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("{\"request_id\": \"VQ-2025-000040\", \"stored_path\": \"" + copy.toUtf8() +
                "\", \"host\": \"other-pc\", \"pid\": 1, \"created_at\": \"2020-01-01 "
                "00:00:00\"}");
    }

    std::vector<StatementTrace::Statement> ran;
    {
        StatementTrace trace;
        ASSERT_EQ(start_again(), 0);
        ran = trace.statements();
    }
    QStringList texts, bound;
    for (const auto& st : ran) {
        texts << st.sql;
        bound << st.bound;
    }
    for (const char* expected : {"FROM requests WHERE id > ?", "FROM status_history WHERE id > ?",
                                 "UPDATE files SET kind", "SELECT 1 FROM cases WHERE case_id = ?",
                                 "FROM files WHERE request_id = ? AND stored_path = ?"})
        EXPECT_TRUE(texts.filter(expected).size() > 0) << expected;
    // The engine-case check and the workflow repair start where the last start stopped.
    EXPECT_EQ(bound.filter("FROM requests WHERE id > "),
              QStringList{"SELECT id, request_id FROM requests WHERE id > 40 ORDER BY id"});
    EXPECT_TRUE(bound.filter("FROM status_history WHERE id > 0 ").isEmpty())
        << bound.filter("FROM status_history").join("\n").toStdString();

    const QRegularExpression full_scan(
        QStringLiteral("^SCAN "
                       "(requests|cases|files|case_contract_files|status_history|case_workflow_"
                       "instances|r|i|h)\\b"));
    const QRegularExpression dml(QStringLiteral("^\\s*(SELECT|UPDATE|DELETE|INSERT|WITH)\\b"),
                                 QRegularExpression::CaseInsensitiveOption);
    QStringList scans;
    for (const auto& st : ran) {
        if (!dml.match(st.sql).hasMatch() || st.file.isEmpty()) continue;
        SQLite::Database db(st.file.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement plan(db, ("EXPLAIN QUERY PLAN " + st.sql).toStdString());
        while (plan.executeStep()) {
            const QString detail = QString::fromStdString(plan.getColumn(3).getString());
            if (full_scan.match(detail).hasMatch()) scans << detail + "  <-  " + st.sql;
        }
    }
    EXPECT_TRUE(scans.isEmpty()) << scans.join("\n").toStdString();

    // Nothing left to correct: no write transaction for the kinds.
    std::vector<StatementTrace::Statement> quiet;
    {
        StatementTrace trace;
        ASSERT_EQ(start_again(), 0);
        quiet = trace.statements();
    }
    for (const auto& st : quiet)
        EXPECT_FALSE(st.sql.startsWith("UPDATE files")) << st.sql.toStdString();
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
