// A registering process killed (SIGKILL) at 50 points spread over its copies and its
// transaction. After each kill: the database is sound, no committed case folder holds a file
// without its row, no snapshot lists such a file, the start-up clean-up takes the staging
// leftovers, and the next registration succeeds with a folder of its own.
// The parent test starts this same executable, running only the child test below.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/core/settings.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/request_intake_service.h"
#include "intake/staging.h"
#include "registration_fixture.h"

using namespace varrow::intake;

namespace {

// The loop divides by half of this, 25, so an even number gives the copies and the steps after
// them equally many kill points.
constexpr int KILLS = 50;
constexpr int ATTACHMENTS = 3;
// Three attachments of this size make 18 MiB for each registration. The copies have to last long
// enough for 25 separate kill times to fall within them.
constexpr qint64 ATTACHMENT_SIZE = 6 * 1024 * 1024;
// This variable tells the two tests apart: the child test skips when it is unset and the parent
// test skips when it is set. A plain run of the whole executable therefore cannot start children
// from children.
const char* const CHILD_DIR = "VARROW_KILL_DIR";
const char* const CHILD_MODE = "VARROW_KILL_MODE";

IntakeRequest request(const QString& dir, const QString& title, const QStringList& names) {
    IntakeRequest req;
    req.type_key = "nda";
    req.type_label = "秘密保持契約";
    req.title = title;
    req.counterparty = "ACME";
    for (const QString& n : names) req.attached_files << QDir(dir).filePath(n);
    return req;
}

// The parent relies on the digit standing at index 8, right after "contract", when it picks the
// fill byte of each file.
QStringList big_names() {
    QStringList out;
    for (int i = 0; i < ATTACHMENTS; ++i) out << QStringLiteral("contract%1.pdf").arg(i);
    return out;
}

qint64 micros(const QElapsedTimer& t) { return t.nsecsElapsed() / 1000; }

// One case as the database knows it, to be held against what lies on disk. The paths cover all
// areas, while the names are kept for 00_Request alone because the snapshot lists bare file names
// of that area.
struct Committed {
    QString request_id;
    QString folder;
    QSet<QString> stored_paths;
    QSet<QString> stored_names;  // of 00_Request
};

std::vector<Committed> committed_cases(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& db) {
        std::vector<Committed> out;
        SQLite::Statement st(db, "SELECT request_id, folder_path FROM requests ORDER BY id");
        while (st.executeStep())
            out.push_back({varrow::util::col_text(st, 0), varrow::util::col_text(st, 1), {}, {}});
        // The file rows are fetched once the outer query has run to its end, with one statement
        // for each case on the same connection.
        for (Committed& c : out) {
            SQLite::Statement f(db,
                                "SELECT stored_path, stored_name, area FROM files WHERE "
                                "request_id = ?");
            f.bind(1, c.request_id.toStdString());
            while (f.executeStep()) {
                c.stored_paths << varrow::util::col_text(f, 0);
                if (varrow::util::col_text(f, 2) == AREA_REQUEST)
                    c.stored_names << varrow::util::col_text(f, 1);
            }
        }
        return out;
    });
}

}  // namespace

TEST(RegistrationKill, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of FiftyKillsLeaveNoFileWithoutRow";
    const AppConfig cfg = varrow::testing::shared_process_config(dir);
    // The child aims the engine at the shared file but prepares no schema. The parent has done
    // that before starting it, so the time until READY holds no migration.
    varrow::engine::config().db_path = cfg.resolved_varrow_db_path();
    const IntakeRequest req = request(dir, QStringLiteral("中断される登録"), big_names());
    QElapsedTimer t;
    if (qEnvironmentVariable(CHILD_MODE) == "calibrate") {
        // How long the copies take alone and the whole registration, medians of three runs
        // after a first that brings the files into the cache, as the kills find them.
        std::vector<qint64> copies, totals;
        for (int round = 0; round < 4; ++round) {
            {
                // The time is taken inside the block, before the StagingArea is destroyed, and the
                // timer restarts after it. Its destructor therefore counts in neither the copy
                // time nor the total.
                t.start();
                StagingArea staging(cfg.storage_root_general);
                for (const QString& p : req.attached_files) staging.add(p);
                copies.push_back(micros(t));
            }
            t.restart();
            register_request(req, cfg, QStringLiteral("child"));
            totals.push_back(micros(t));
        }
        // Four rounds minus the first leave three values, so index 1 of each sorted list is the
        // median.
        copies.erase(copies.begin());
        totals.erase(totals.begin());
        std::sort(copies.begin(), copies.end());
        std::sort(totals.begin(), totals.end());
        std::printf("CALIBRATE copy_us=%lld total_us=%lld\n", static_cast<long long>(copies[1]),
                    static_cast<long long>(totals[1]));
        std::fflush(stdout);
        return;
    }
    std::printf("READY\n");
    // Standard output is a pipe here and is buffered in full. Without the flush the parent would
    // wait for READY until the child ended, and no kill could fall inside the registration.
    std::fflush(stdout);
    register_request(req, cfg, QStringLiteral("child"));
    std::printf("DONE\n");
    std::fflush(stdout);
}

TEST(RegistrationKill, FiftyKillsLeaveNoFileWithoutRow) {
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This must come before the first child starts, since the child builds just the configuration
    // and expects the folders and both databases to exist.
    const AppConfig cfg = varrow::testing::shared_process_databases(dir.path());
    for (const QString& name : big_names()) {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file is filled with the digit from its own name, so contract0.pdf holds '0' bytes
        // and the three contents differ.
        f.write(QByteArray(ATTACHMENT_SIZE, name.at(8).toLatin1()));
    }
    {
        QFile f(QDir(dir.path()).filePath("small.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("small");
    }

    // Starting is asynchronous, so a caller has to wait before it reads or kills. The returned
    // pointer owns the process, and destroying a QProcess ends a child that still runs, which
    // covers an assertion that leaves the test early.
    auto start_child = [&](const QString& mode) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, dir.path());
        env.insert(CHILD_MODE, mode);
        env.insert("APP_ENV", "test");
        env.insert("QT_LOGGING_RULES", "*.info=false");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=RegistrationKill.Child"});
        return p;
    };

    QElapsedTimer wall;
    wall.start();
    qint64 copy_us = 0, total_us = 0;
    {
        auto p = start_child("calibrate");
        ASSERT_TRUE(p->waitForFinished(60000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        // The output also carries the test framework's own lines, so the figures are searched for
        // and not read from a fixed place.
        const auto m = QRegularExpression(R"(CALIBRATE copy_us=(\d+) total_us=(\d+))").match(out);
        ASSERT_TRUE(m.hasMatch()) << out << QString::fromUtf8(p->readAllStandardError());
        copy_us = m.captured(1).toLongLong();
        total_us = m.captured(2).toLongLong();
    }
    // On a loaded machine the two medians may cross; the rest then gets a span of its own.
    const qint64 rest_us = std::max<qint64>(total_us - copy_us, 20000);

    int in_copy = 0, uncommitted_folder = 0, committed = 0, finished = 0;
    for (int k = 0; k < KILLS; ++k) {
        SCOPED_TRACE(k);
        // Half the points over the copies, half over what follows them up to the end.
        const qint64 at_us = k < KILLS / 2 ? copy_us * k / (KILLS / 2)
                                           : copy_us + rest_us * (k - KILLS / 2) / (KILLS / 2);
        // The calibrating child and the parent's own registrations leave cases too, so a commit by
        // the killed child shows as growth over this number, not as a non-empty table.
        const size_t rows_before = committed_cases(cfg).size();
        auto p = start_child("kill");
        ASSERT_TRUE(p->waitForStarted(10000));
        while (!p->readAllStandardOutput().contains("READY"))
            ASSERT_TRUE(p->waitForReadyRead(20000)) << "child did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(at_us));
        // SIGKILL lets no destructor or handler run in the child, so its staged copies and an open
        // transaction stay just as they were.
        p->kill();
        ASSERT_TRUE(p->waitForFinished(20000));
        // This counter overlaps the three below: a child that ended before the kill is also put
        // into one of them.
        if (p->exitStatus() == QProcess::NormalExit) ++finished;

        // 1. The database is sound.
        const QString check = readonly(cfg, [](Connection& db) {
            return QString::fromStdString(db.execAndGet("PRAGMA integrity_check").getString());
        });
        ASSERT_EQ(check, "ok");

        // 2. and 3. Committed folders hold only files with rows; snapshots list only those.
        const std::vector<Committed> cases = committed_cases(cfg);
        const bool was_committed = cases.size() > rows_before;
        // Cases from earlier rounds are checked again each time, so damage that a later kill or
        // clean-up does to them also shows.
        for (const Committed& c : cases) {
            QDirIterator it(c.folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                // The snapshots and the checklist in the log area have no rows in files, so they
                // are left out. The other paths are built from folder_path, and stored_path must
                // begin with the same spelling to match.
                if (it.fileInfo().path().endsWith("/" + AREA_LOG)) continue;
                EXPECT_TRUE(c.stored_paths.contains(f)) << c.request_id.toStdString() << ": " << f;
            }
            if (const auto snap = load_snapshot(get_area_path(c.folder, AREA_LOG)))
                for (const auto& [name, sha] : *snap)
                    EXPECT_TRUE(c.stored_names.contains(name))
                        << c.request_id.toStdString() << " snapshot: " << name;
        }

        // The start-up clean-up takes the copies of the killed registration.
        const QString staging = cfg.storage_root_general + "/" + STAGING_DIR_NAME;
        remove_stale_staging(cfg);
        // Both outcomes count as clean-up: the staging folder itself is gone, or it stands there
        // without subfolders.
        EXPECT_TRUE(!QFileInfo::exists(staging) ||
                    QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        // 4. The next registration succeeds in a folder of its own.
        const int orphans_before =
            QDir(cfg.storage_root_general).entryList({"*.orphan-*"}, QDir::Dirs).size();
        IntakeResult next;
        ASSERT_NO_THROW(
            next = register_request(request(dir.path(), QStringLiteral("次の登録"), {"small.pdf"}),
                                    cfg, QStringLiteral("parent")));
        // A kill between making the case folder and the commit leaves the number free. The next
        // registration gets that number again and moves the old folder aside as "*.orphan-*", so
        // one more such folder shows where the kill fell.
        const bool left_folder =
            QDir(cfg.storage_root_general).entryList({"*.orphan-*"}, QDir::Dirs).size() >
            orphans_before;
        if (was_committed)
            ++committed;
        else if (left_folder)
            ++uncommitted_folder;
        else
            ++in_copy;
        // The killed child's attachments have other names, so exactly one file here proves that
        // nothing was taken over from its folder.
        EXPECT_EQ(QDir(get_area_path(next.folder_path, AREA_REQUEST)).entryList(QDir::Files),
                  QStringList{"small.pdf"});
        EXPECT_EQ(*load_snapshot(get_area_path(next.folder_path, AREA_LOG)),
                  (FileHashes{{"small.pdf", next.stored_files.at(0).sha256}}));
    }
    // How the kills spread depends on the machine's speed, so the counts are printed for a reader
    // and not asserted.
    std::printf(
        "[kill points] %d kills over copy %.1f ms + rest %.1f ms: %d before the case folder, "
        "%d with a case folder but no commit, %d after the commit, %d finished before the "
        "kill; %.1f s wall\n",
        KILLS, copy_us / 1000.0, rest_us / 1000.0, in_copy, uncommitted_folder, committed, finished,
        wall.elapsed() / 1000.0);
}
