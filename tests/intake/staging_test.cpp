/*
 * Drives a staging area through real files under the storage roots of a temporary config. The
 * first test follows one area from copy to destruction. The second plants leftovers beside an area
 * that is still alive, then counts what the start-up sweep removes. Both judge the result by what
 * is on disk.
 */
#include "intake/staging.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include "intake/folder_manager.h"
#include "support/intake_fixture.h"
#include "support/qt_print.h"

using namespace varrow::intake;
using varrow::testing::TempConfigTest;

namespace {

class StagingTest : public TempConfigTest {
  protected:
    // Missing parent folders are made first, since opening a QFile for writing does not create
    // them. The file is closed when f goes out of scope, so the content is on disk once the path
    // is returned.
    QString put(const QString& p, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p;
    }
    // Hidden and system entries are listed too, so a leftover with a dot name or a broken link
    // would still be counted.
    QStringList entries(const QString& dir) const {
        return QDir(dir).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

}  // namespace

TEST_F(StagingTest, CopiesWithTheirHashAndLeavesNothingWhenDone) {
    const QString src = put(path("src/a.pdf"), "abc");
    QString dir;
    {
        // The inner scope ends the area's life before the last three checks, which look at what
        // its destructor leaves.
        StagingArea staging(cfg.storage_root_general);
        dir = staging.dir();
        EXPECT_EQ(QFileInfo(dir).path(), cfg.storage_root_general + "/.staging");
        const StagedFile& f = staging.add(src);
        EXPECT_EQ(f.source, src);
        EXPECT_EQ(f.size, 3);
        EXPECT_EQ(f.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(QFileInfo(f.staged_path).path(), dir);
        // The lock lies beside the folder, not in it, so it does not count among the entries of
        // dir.
        EXPECT_TRUE(QFileInfo::exists(dir + ".lock"));
        EXPECT_THROW(staging.add(path("src/missing.pdf")), FileSystemError);
        EXPECT_EQ(staging.files().size(), 1u);
        EXPECT_EQ(entries(dir).size(), 1);  // the failed copy left nothing
    }
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(QFileInfo::exists(dir + ".lock"));
    EXPECT_FALSE(QFileInfo::exists(cfg.storage_root_general + "/.staging"));
}

TEST_F(StagingTest, StartUpRemovesOnlyFoldersWhoseRegistrationEnded) {
    const QString general = cfg.storage_root_general + "/.staging";
    const QString legal = cfg.storage_root_legal_only + "/.staging";
    StagingArea live(cfg.storage_root_general);
    live.add(put(path("src/a.pdf"), "abc"));

    // Left by crashes: a folder without a lock, and one whose lock nobody holds any more.
    put(general + "/20260101000000-dead/0", "partial");
    put(legal + "/20260101000000-dead/0", "partial");
    // A process that has run and ended supplies a process id that belonged to a real process but
    // is no longer running.
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 dead_pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    put(legal + "/20260101000001-old.lock", QByteArray::number(dead_pid) + "\n" + "test_intake\n" +
                                                QSysInfo::machineHostName().toUtf8() + "\n");
    put(legal + "/20260101000001-old/0", "partial");
    // Not staging folders: a link to a folder elsewhere and a plain file stay as they are.
    const QString outside = put(path("elsewhere/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(path("elsewhere"), general + "/20260101000002-link"));
    put(general + "/notes.txt", "n");

    // Three folders count: one in general and two in legal. The old lock file goes as well but
    // adds nothing to the number.
    EXPECT_EQ(remove_stale_staging(cfg), 3);
    EXPECT_EQ(entries(general),
              (QStringList{"20260101000002-link", QFileInfo(live.dir()).fileName(),
                           QFileInfo(live.dir()).fileName() + ".lock", "notes.txt"}));
    EXPECT_EQ(entries(live.dir()).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(entries(legal), QStringList{});
}
