// The restore's audit event under SIGKILL: a child process starts the application, applies a
// staged full restore and is killed at one point of the application, of the event's writing or
// while "復元完了" is open; a second child starts again. Afterwards the intake database holds
// exactly one restore_executed event, both databases pass the shell's integrity check, and the
// case file added after the backup is in exactly one tree: the live one or the kept one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "access/auth_repository.h"
#include "backup/backup_fixture.h"
#include "engine/core/database.h"
#include "intake/backup.h"
#include "intake/config.h"
#include "intake/restore.h"
#include "ui/shell/startup.h"

using namespace varrow;
using varrow::testing::copy_tree;
using varrow::testing::read_file;
using varrow::testing::sqlite_query;
using varrow::testing::write_file;

namespace {

const char* const CHILD_DIR = "VARROW_START_KILL_DIR";
const char* const CHILD_KILL_AT = "VARROW_START_KILL_AT";  // a checkpoint, or "box"

void reset_process_state() {
    intake::reset_config_state_for_tests();
    engine::reset_engine_store_for_tests();
}

// The start as the application runs it, in the folder of the test: the staged restore is
// accepted, boxes are printed, the window closes at once.
int start(const QString& dir, const std::function<void()>& in_box = {}) {
    QDir::setCurrent(dir);
    intake::set_restore_home_for_tests(QDir(dir).filePath("app"));
    ui::StartupHooks hooks;
    hooks.show_error = [](const QString& t, const QString& x) {
        std::printf("BOX %s|%s\n", qPrintable(t), qPrintable(x));
    };
    hooks.show_info = [&](const QString& t, const QString& x) {
        std::printf("BOX %s|%s\n", qPrintable(t), qPrintable(x));
        std::fflush(stdout);
        if (in_box) in_box();
    };
    hooks.ask_yes_no = [](const QString&, const QString&) { return true; };
    hooks.run_window = [](intake::AppConfig&, bool, const QString&) { return 0; };
    hooks.print_out = [](const QString&) {};
    hooks.print_err = [](const QString&) {};
    const int code = ui::run_startup({"varrow"}, hooks);
    reset_process_state();
    return code;
}

}  // namespace

TEST(StartupRestoreKill, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of EventSurvivesKillsAtAnyPoint";
    const QString kill_at = qEnvironmentVariable(CHILD_KILL_AT);
    int calls = 0;
    if (kill_at.toInt() > 0)
        intake::set_apply_checkpoint_for_tests([&] {
            if (++calls == kill_at.toInt()) std::raise(SIGKILL);
        });
    const auto in_box = [&] {
        if (kill_at == QLatin1String("box")) std::raise(SIGKILL);
    };
    EXPECT_EQ(start(dir, in_box), 0);
    std::printf("NOT KILLED after %d\n", calls);
}

class StartupRestoreKillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        old_cwd = QDir::currentPath();
        qunsetenv("TAMBLIN_CAPTURE_DB");
        reset_process_state();
        work = tmp.path() + "/work";
        keep = tmp.path() + "/keep";
        general = work + "/g";
        write_file(work + "/tamblin_config.yaml",
                   "storage_root_general: " + general.toUtf8() +
                       "\nstorage_root_legal_only: " + work.toUtf8() +
                       "/l\nlegal_users: [legal1]\ndb_path: " + work.toUtf8() + "/db/tamblin.db\n");
    }
    void TearDown() override {
        intake::set_apply_checkpoint_for_tests({});
        intake::set_restore_home_for_tests({});
        QDir::setCurrent(old_cwd);
        reset_process_state();
    }

    QString child(const QString& kill_at, QProcess::ExitStatus* status) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, work);
        env.insert(CHILD_KILL_AT, kill_at);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=StartupRestoreKill.Child"});
        EXPECT_TRUE(p.waitForFinished(30000));
        *status = p.exitStatus();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir tmp;
    QString old_cwd, work, keep, general;
};

TEST_F(StartupRestoreKillTest, EventSurvivesKillsAtAnyPoint) {
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    QElapsedTimer clock;
    clock.start();
    // A first start builds both databases; a full backup with case files, then a later state
    // with a file the backup lacks; the backup staged with the case files.
    ASSERT_EQ(start(work), 0);
    QDir::setCurrent(work);
    intake::AppConfig& cfg = intake::load_config();
    write_file(general + "/A/00_Request/a.txt", "A");
    const intake::BackupResult b =
        intake::create_backup(cfg, intake::MODE_FULL, work + "/backups/full.zip");
    ASSERT_TRUE(b.success) << b.error.toStdString();
    write_file(general + "/B/00_Request/b.txt", "added later");
    intake::create_restore_pending(cfg, b.target_path, true, "admin1");
    reset_process_state();
    QDir::setCurrent(tmp.path());
    copy_tree(work, keep);

    // How many checkpoints one undisturbed start has: the application, then the event.
    int total = 0;
    intake::set_apply_checkpoint_for_tests([&] { ++total; });
    ASSERT_EQ(start(work), 0);
    intake::set_apply_checkpoint_for_tests({});
    ASSERT_GE(total, 25);
    QDir::setCurrent(tmp.path());

    // Every checkpoint (the last one after the event's commit), and five kills while the
    // completion box is open.
    QStringList points;
    for (int i = 1; i <= total; ++i) points << QString::number(i);
    for (int i = 0; i < 5; ++i) points << "box";
    int runs = 0, losses = 0, doubles = 0;
    const QString db = work + "/db/tamblin.db", engine_db = work + "/db/varrow.db";
    for (const QString& point : points) {
        SCOPED_TRACE(point.toStdString());
        copy_tree(keep, work, /*link=*/true);
        QProcess::ExitStatus status;
        const QString killed = child(point, &status);
        ASSERT_EQ(status, QProcess::CrashExit) << killed.toStdString();
        const QString again = child("0", &status);
        ASSERT_EQ(status, QProcess::NormalExit) << again.toStdString();
        ++runs;

        const int events = sqlite_query(db,
                                        "SELECT count(*) FROM auth_audit_logs WHERE event_type = "
                                        "'restore_executed'")
                               .toInt();
        losses += events == 0;
        doubles += events > 1;
        EXPECT_EQ(events, 1) << killed.toStdString() << again.toStdString();
        EXPECT_EQ(sqlite_query(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(sqlite_query(engine_db, "PRAGMA integrity_check"), "ok");
        // The case file added after the backup survives: in the live tree after a rollback,
        // in the kept tree beside it after the restore.
        QStringList holders;
        for (const QString& tree : QDir(work).entryList({"g", "g.replaced-*"}, QDir::Dirs))
            if (read_file(work + "/" + tree + "/B/00_Request/b.txt") == "added later")
                holders << tree;
        EXPECT_EQ(holders.size(), 1) << holders.join(",").toStdString();
        EXPECT_FALSE(QFileInfo::exists(work + "/app/restore_apply.json"));
        EXPECT_FALSE(QFileInfo::exists(work + "/app/restore_pending.json"));
    }
    EXPECT_EQ(losses, 0);
    EXPECT_EQ(doubles, 0);
    std::printf(
        "restore kills: %d runs over %d checkpoints, %d events lost, %d written twice, %.1f s\n",
        runs, total, losses, doubles, static_cast<double>(clock.elapsed()) / 1000.0);
}
