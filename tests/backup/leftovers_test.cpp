// What killed backups and restore preparations leave behind: a child process is killed with
// SIGKILL in the middle of each, and the clean-up of the next start removes its work folder and
// its unfinished staging folder, while a finished staging folder and a folder a live job holds
// stay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <csignal>

#include "intake/staging.h"
#include "restore_fixture.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::intake;
using varrow::testing::write_file;

namespace {

const char* const CHILD_DIR = "VARROW_LEFTOVER_DIR";
const char* const CHILD_JOB = "VARROW_LEFTOVER_JOB";

QStringList names(const QString& folder, const QString& filter = "*") {
    return QDir(folder).entryList({filter}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

TEST(Leftovers, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as a child of KilledJobsLeaveNothingAfterTheNextStart";
    AppConfig& cfg = load_config(dir + "/conf/tamblin_config.yaml", true, false);
    set_restore_home_for_tests(dir + "/app");
    const auto die = [] { std::raise(SIGKILL); };
    if (qEnvironmentVariable(CHILD_JOB) == "backup") {
        create_backup(cfg, MODE_LIGHT, dir + "/killed.zip", {}, std::nullopt,
                      [&](const QString& step) {
                          if (step == "manifest を生成中…") die();
                      });
    } else {
        set_apply_checkpoint_for_tests(die);  // once the archive is unpacked, before its mark
        create_restore_pending(cfg, dir + "/archives/A-light.zip", false);
    }
    ADD_FAILURE() << "not killed";
}

class LeftoversTest : public varrow::testing::RestoreFixture {
  protected:
    void SetUp() override {
        RestoreFixture::SetUp();
        old_tmp = qgetenv("TMPDIR");
        tmp = path("tmp");
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
    }
    void TearDown() override {
        qputenv("TMPDIR", old_tmp);
        RestoreFixture::TearDown();
    }
    void kill_child(const QString& job) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, dir.path());
        env.insert(CHILD_JOB, job);
        env.insert("TMPDIR", tmp);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Leftovers.Child"});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardOutput().toStdString();
    }
    QByteArray old_tmp;
    QString tmp;
};

TEST_F(LeftoversTest, KilledJobsLeaveNothingAfterTheNextStart) {
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    backup_of_state("A", MODE_LIGHT);
    // A finished preparation, under a stamp of its own so the killed one cannot take its name.
    const PendingRestore done = create_restore_pending(*cfg, path("archives/A-light.zip"), false);
    const QString staging = QDir(home).filePath("restore_pending");
    const QString finished = staging + "/20260101_000000";
    ASSERT_TRUE(QDir().rename(done.staging_dir, finished));
    ASSERT_TRUE(QFile::rename(done.staging_dir + ".complete", finished + ".complete"));
    ASSERT_EQ(names(tmp, "varrow_*"), QStringList());

    kill_child("backup");
    kill_child("staging");
    const QStringList work = QDir(tmp).entryList({"varrow_backup_*"}, QDir::Dirs);
    ASSERT_EQ(work.size(), 1);
    EXPECT_TRUE(
        QFileInfo(tmp + "/" + work[0] + "/tamblin.db").isFile());  // the copy of the database
    QStringList unfinished = QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    unfinished.removeAll("20260101_000000");
    ASSERT_EQ(unfinished.size(), 1);
    EXPECT_TRUE(QFileInfo(staging + "/" + unfinished[0] + "/tamblin.db").isFile());

    // A backup running in another process now: its folder is held and stays.
    const LockedFolder live(tmp, BACKUP_WORK_PREFIX);
    // A link in the staging root is neither followed nor removed.
    write_file(path("outside/keep.txt"), "x");
    ASSERT_TRUE(QFile::link(path("outside"), staging + "/20260102_000000"));

    util::LogCapture log;
    EXPECT_EQ(remove_backup_leftovers(), 1);
    EXPECT_EQ(remove_unfinished_staging(), 1);
    EXPECT_TRUE(log.contains("[INFO] backup_service: 残っていた一時フォルダを削除しました: " + tmp +
                             "/" + work[0]));
    EXPECT_TRUE(log.contains("[INFO] restore_service: 残っていた一時フォルダを削除しました: " +
                             staging + "/" + unfinished[0]));
    const QString live_name = QFileInfo(live.path()).fileName();
    EXPECT_EQ(names(tmp, "varrow_*"), QStringList({live_name, live_name + ".lock"}));
    EXPECT_EQ(names(staging),
              QStringList({"20260101_000000", "20260101_000000.complete", "20260102_000000"}));
    EXPECT_TRUE(QFileInfo(path("outside/keep.txt")).isFile());
}
