// Legal's return to the requester under SIGKILL: a child process runs the return as the case
// screen does (the common action, then the workflow reset) and is killed either right before
// the commit of the transaction that writes the revised file's row, or inside the reset after
// the return committed. The start that follows, or the case screen's open, repairs what the
// kill left: the copy that never got its row is removed, the return gets its reset, once.
// The kill points are found by SQLite hooks of the child, so the code under test carries none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "ui/case/case_services.h"
#include "ui/shell/startup.h"
#include "util/logging.h"
#include "util/sql.h"
#include "workflow/actions/action_registry.h"
#include "workflow/actions/action_service.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

using namespace varrow;

namespace {

// The parent test sets both variables and then starts its own executable again. CHILD_DIR also
// decides which of the two tests works: Child skips without it, and KilledReturnIsRepairedOnce
// skips with it, so a child can't start children of its own.
const char* const CHILD_DIR = "VARROW_RETURN_KILL_DIR";
const char* const CHILD_KILL_AT = "VARROW_RETURN_KILL_AT";  // "commit_of_file_row" or "reset"
const char* const NUMBER_FILE = "number.txt";

// ---- the child's kill points, found by watching every connection of the process

bool g_kill_in_reset = false;
// Set by on_update and read by on_commit. It is not cleared again, so the first commit after an
// insert into "files" is the one that kills.
bool g_file_row_written = false;

// SQLite calls this while the statement runs, before its transaction commits. A kill here
// therefore leaves the change of the instance uncommitted, and the next reader still finds the old
// step.
void on_update(void*, int op, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "files") == 0 && op == SQLITE_INSERT) g_file_row_written = true;
    // The reset is the only change of an instance after a return to the requester.
    if (g_kill_in_reset && std::strcmp(table, "case_workflow_instances") == 0 &&
        op == SQLITE_UPDATE)
        std::raise(SIGKILL);
}
// SQLite calls this just before a commit takes effect. SIGKILL can't be caught, so no destructor
// or rollback code of the child gets to tidy up, which is the state the repair has to face.
int on_commit(void*) {
    if (!g_kill_in_reset && g_file_row_written) std::raise(SIGKILL);
    // Zero lets the commit go on; any other value would turn it into a rollback, and the child's
    // earlier transactions must go through unchanged.
    return 0;
}
// Has the form of an SQLite extension entry point, which SQLite calls for each connection it
// opens. An error code returned here would make that open fail.
int attach_hooks(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, &on_update, nullptr);
    sqlite3_commit_hook(db, &on_commit, nullptr);
    return SQLITE_OK;
}

// The parent plays several program starts within one process, so it calls this before a start that
// must behave like a new process.
void reset_process_state() {
    intake::reset_config_state_for_tests();
    engine::reset_engine_store_for_tests();
}

// No window opens and no question waits: questions get "no" and the window run ends at once with
// 0. Errors are appended to the caller's list, which must outlive the hooks.
ui::StartupHooks quiet_hooks(QStringList* errors) {
    ui::StartupHooks hooks;
    hooks.show_error = [errors](const QString& t, const QString& x) { *errors << t + "|" + x; };
    hooks.show_info = [](const QString&, const QString&) {};
    hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
    hooks.run_window = [](intake::AppConfig&, bool, const QString&) { return 0; };
    hooks.print_out = [](const QString&) {};
    hooks.print_err = [](const QString&) {};
    return hooks;
}

// A file that can't be opened reads the same as an empty one.
QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(ReturnKill, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of KilledReturnIsRepairedOnce";
    // Must come before load_config, which is given no path: the working directory is what leads
    // the child to this round's configuration.
    QDir::setCurrent(dir);
    const intake::AppConfig& cfg = intake::load_config();
    // The child doesn't go through run_startup, so it points the engine at the database itself.
    engine::config().db_path = cfg.resolved_varrow_db_path();
    const QString number = read_text(QDir(dir).filePath(NUMBER_FILE));
    const auto req = intake::RequestRepo::get_by_request_id(cfg, number);
    ASSERT_TRUE(req);
    g_kill_in_reset = qEnvironmentVariable(CHILD_KILL_AT) == "reset";
    // Applies only to connections opened from here on, so it has to precede the action. The cast
    // is the form SQLite's interface asks for.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach_hooks));

    // As the case screen's legal return runs it: the action without the instance, then the reset.
    workflow::actions::ActionContext ctx;
    ctx.request_id = number;
    ctx.case_db_id = req->id;
    ctx.current_user = QStringLiteral("法務 太郎");
    ctx.current_role = QStringLiteral("legal");
    // Taken from the row just read, so the action sees the IN_REVIEW that the parent stored.
    ctx.current_legacy_status = req->status;
    ctx.folder_path = req->folder_path;
    workflow::actions::ActionInputs in;
    in.comment = QStringLiteral("第3条を修正しました");
    in.revision_expectation = QStringLiteral("must_revise");
    in.attachment_file_path = QDir(dir).filePath("revised.docx");
    in.attachment_kind = QStringLiteral("legal_revision");
    const auto result = workflow::actions::execute_action(
        cfg, *workflow::actions::find_definition(QStringLiteral("legal_return_to_sales")), ctx, in);
    std::printf("ACTION %s\n", result.ok ? "ok" : qPrintable(result.error_message.value_or("")));
    workflow::reset_workflow_to_initial_step_if_attached(cfg, req->id, std::nullopt,
                                                         workflow::LEGAL_RETURN_RESET_COMMENT);
    // Reached only when neither hook fired; the parent takes this text in the output as a failure.
    std::printf("NOT KILLED\n");
}

// Four rounds cross the two kill points with the two places that repair. Each round builds its own
// directory, configuration, database and case, lets a child die in it, checks what is left, has it
// repaired, then runs both repairs again to see that they find nothing to do.
TEST(ReturnKill, KilledReturnIsRepairedOnce) {
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    qputenv("APP_ENV", "test");
    const QString old_cwd = QDir::currentPath();
    const struct {
        const char* kill_at;
        bool repaired_by_start;  // else by the case screen's open
    } cases[] = {
        {"commit_of_file_row", true},
        {"commit_of_file_row", false},
        {"reset", true},
        {"reset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kill_at) + (c.repaired_by_start ? " / start" : " / open"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
        reset_process_state();
        const QDir d(dir.path());
        {
            // The inner block closes both files, and so writes them out, before the start reads
            // the configuration and the child copies the document.
            QFile f(d.filePath("tamblin_config.yaml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("storage_root_general: " + d.filePath("g").toUtf8() +
                    "\nstorage_root_legal_only: " + d.filePath("l").toUtf8() +
                    "\nlegal_users: [legal1]\ndb_path: " + d.filePath("db/tamblin.db").toUtf8() +
                    "\n");
            QFile r(d.filePath("revised.docx"));
            ASSERT_TRUE(r.open(QIODevice::WriteOnly));
            r.write(QByteArray(64 * 1024, 'r'));
        }
        QStringList errors;
        const ui::StartupHooks hooks = quiet_hooks(&errors);
        ASSERT_EQ(ui::run_startup({"varrow"}, hooks), 0);
        const intake::AppConfig cfg = intake::load_config();
        workflow::RuntimeSettingsChange on;
        // Has to be on before the request is registered, because the new case must get a workflow
        // instance: where() dereferences it.
        on.auto_attach_enabled = true;
        on.auto_attach_template_id = workflow::WorkflowTemplateRepo::get_default(cfg)->id;
        workflow::WorkflowRuntimeSettingsRepo::update(cfg, on);
        intake::IntakeRequest r;
        r.type_key = "nda";
        r.type_label = "秘密保持契約";
        r.title = "返却の途中で止まる案件";
        const QString number = intake::register_request(r, cfg, "営業 花子").request_id;
        intake::RequestRepo::update_status(cfg, number, "IN_REVIEW");
        const auto req = *intake::RequestRepo::get_by_request_id(cfg, number);
        {
            QFile f(d.filePath(NUMBER_FILE));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(number.toUtf8());
        }
        const QString returns = intake::get_area_path(req.folder_path, intake::AREA_LEGAL_RETURN);
        // Gives the instance's status and step key, such as "in_progress@legal_review". It reads
        // the database on each call, so it sees what the child changed, and it needs an instance
        // with a current step.
        const auto where = [&] {
            const auto inst = workflow::CaseWorkflowInstanceRepo::get_by_case(cfg, req.id);
            return inst->status + "@" + intake::readonly(cfg, [&](intake::Connection& db) {
                       return util::scalar(db, "SELECT step_key FROM workflow_steps WHERE id = ?",
                                           *inst->current_step_id)
                           ->toString();
                   });
        };
        const auto returned_files = [&] {
            return QDir(returns).entryList(QDir::Files | QDir::NoDotAndDotDot);
        };
        ASSERT_EQ(where(), "in_progress@legal_review");

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, dir.path());
        env.insert(CHILD_KILL_AT, c.kill_at);
        env.insert("QT_LOGGING_RULES", "*.info=false");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ReturnKill.Child"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // A child that fails an assertion still exits normally, with a non-zero code, so it is
        // caught here and its output printed. CrashExit means that a signal ended it.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
        ASSERT_FALSE(out.contains("NOT KILLED")) << out.toStdString();

        // What the kill left.
        const int file_rows = intake::readonly(cfg, [&](intake::Connection& db) {
            return util::scalar(db, "SELECT count(*) FROM files WHERE request_id = ?", number)
                ->toInt();
        });
        const QString status = intake::RequestRepo::get_by_request_id(cfg, number)->status;
        // Killed in the reset, the return itself is committed: new status and one file row, with
        // the instance still at the legal step. Killed at the earlier commit, the database shows
        // no return at all, but the copied file stays on disk, since a database rollback doesn't
        // undo a file copy.
        if (std::strcmp(c.kill_at, "reset") == 0) {
            ASSERT_EQ(status, "REQUESTER_WAITING");
            ASSERT_EQ(file_rows, 1);
            ASSERT_EQ(where(), "in_progress@legal_review");
        } else {
            ASSERT_EQ(status, "IN_REVIEW");
            ASSERT_EQ(file_rows, 0);
            ASSERT_EQ(returned_files().size(), 1) << "the copy without its row";
        }

        // Opened after the child has ended and before the repair, so the counts below cover the
        // repair alone.
        util::LogCapture log;
        if (c.repaired_by_start) {
            reset_process_state();
            EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        } else {
            // No state is reset here: opening a case must repair it within a program that is
            // already running.
            ui::repair_case_on_open(cfg, false, number);
        }
        if (std::strcmp(c.kill_at, "reset") == 0) {
            EXPECT_EQ(where(), "returned@draft");
            EXPECT_TRUE(workflow::check_invariant(cfg, req.id).is_consistent);
            EXPECT_EQ(
                log.count("差戻し後に初期ステップへ戻っていないワークフローを戻します: " + number),
                1)
                << log.lines().join("\n").toStdString();
            // Guards the other side of the clean-up: a copy that has its row must survive the
            // repair.
            EXPECT_EQ(returned_files().size(), 1) << "the returned file, with its row";
        } else {
            EXPECT_TRUE(returned_files().isEmpty()) << returned_files().join(",").toStdString();
            EXPECT_EQ(log.count("登録されなかったコピーを削除しました"), 1)
                << log.lines().join("\n").toStdString();
            // The return never committed, so no reset is due and the instance must stay where it
            // was.
            EXPECT_EQ(where(), "in_progress@legal_review");
        }

        // Once: a second start and a second opening change nothing more.
        log.clear();
        // Read rather than written out, as the settled state differs by kill point:
        // "returned@draft" or "in_progress@legal_review".
        const QString before = where();
        reset_process_state();
        EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
        ui::repair_case_on_open(cfg, false, number);
        EXPECT_EQ(where(), before);
        // Only the start of the message is searched, without the number, so a repair of any case
        // would show.
        EXPECT_FALSE(log.contains("差戻し後に初期ステップ"))
            << log.lines().join("\n").toStdString();
        EXPECT_FALSE(log.contains("登録されなかったコピー"))
            << log.lines().join("\n").toStdString();
        reset_process_state();
        // Leaves the temporary directory before its destructor, at the end of the round, removes
        // it.
        QDir::setCurrent(old_cwd);
    }
}
