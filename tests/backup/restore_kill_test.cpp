// A restore killed with SIGKILL at each step of its application, then started again, ends with
// sound databases holding either the whole old state or the whole new one. The parent starts
// this executable as a child twice per kill point: once to apply and be killed, once to start
// again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <cstdio>

#include "restore_fixture.h"

using namespace varrow;
using namespace varrow::intake;
using varrow::testing::copy_tree;
using varrow::testing::write_file;

namespace {

const char* const CHILD_HOME = "VARROW_RESTORE_KILL_HOME";
const char* const CHILD_KILL_AT = "VARROW_RESTORE_KILL_AT";

// One value read in-process (the shell client is too slow for sixty rounds on a busy machine).
QString query(const QString& db, const char* sql) {
    SQLite::Database d(db.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement st(d, sql);
    return st.executeStep() && !st.getColumn(0).isNull() ? QString::fromStdString(st.getColumn(0).getString())
                                                         : QString();
}

}  // namespace

TEST(RestoreKill, Child) {
    const QString home = qEnvironmentVariable(CHILD_HOME);
    if (home.isEmpty()) GTEST_SKIP() << "runs only as a child of KilledAtEveryStepEndsInOneWholeState";
    set_restore_home_for_tests(home);
    const int kill_at = qEnvironmentVariableIntValue(CHILD_KILL_AT);
    if (kill_at > 0) {
        int calls = 0;
        set_apply_checkpoint_for_tests([&] {
            if (++calls == kill_at) std::raise(SIGKILL);
        });
        const auto pending = check_pending_restore();
        ASSERT_TRUE(pending.has_value());
        apply_pending_restore(*pending);
        std::printf("NOT KILLED after %d\n", calls);
        return;
    }
    // The start again: an interrupted application is finished first.
    const auto recovered = recover_interrupted_restore();
    std::printf("RECOVERED %d %d\n", recovered ? 1 : 0, recovered && recovered->success ? 1 : 0);
    EXPECT_FALSE(check_pending_restore().has_value());
}

class RestoreKillTest : public varrow::testing::RestoreFixture {
protected:
    int run_child(int kill_at, QProcess::ExitStatus* status) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_HOME, home);
        env.insert(CHILD_KILL_AT, QString::number(kill_at));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RestoreKill.Child"});
        EXPECT_TRUE(p.waitForFinished(30000));
        *status = p.exitStatus();
        last_output = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    }
    QString last_output;
};

TEST_F(RestoreKillTest, KilledAtEveryStepEndsInOneWholeState) {
    if (!qEnvironmentVariableIsEmpty(CHILD_HOME)) GTEST_SKIP();
    QElapsedTimer clock;
    clock.start();
    // The databases lie in the general storage root, so the tree and the databases beside it
    // are replaced in one run; the old intake database has rows only in its -wal file.
    write_file(config_path, "storage_root_general: " + general.toUtf8() + "\nstorage_root_legal_only: " +
                                legal.toUtf8() + "\nlegal_users: [legal1]\n");
    cfg = &load_config(config_path, true, false);
    // Trees without the database files, which are compared by their rows.
    const auto trees = [&]() {
        QStringList skipped;
        for (const QString& f : QDir(general).entryList(QDir::Files))
            if (f.startsWith("tamblin.db") || f.startsWith("varrow.db")) skipped << f;
        const QString moved = path("dbs_aside");
        QDir().mkpath(moved);
        for (const QString& f : skipped) QFile::rename(general + "/" + f, moved + "/" + f);
        const QString hash = tree_state();
        for (const QString& f : skipped) QFile::rename(moved + "/" + f, general + "/" + f);
        return hash;
    };
    const QString zip = backup_of_state("NEW", MODE_FULL, 30);
    const QString new_trees = trees();
    set_state("OLD", /*wal=*/true, 4);
    create_restore_pending(*cfg, zip, true, "admin1", 1);

    // Everything a run touches, kept to start each run from the same staged state.
    const QString work = dir.path() + "/storage";
    const QString keep_work = path("keep_storage"), keep_home = path("keep_app"), keep_conf = path("keep_conf");
    copy_tree(work, keep_work);
    copy_tree(home, keep_home);
    copy_tree(QFileInfo(config_path).path(), keep_conf);
    const auto reset = [&] {
        copy_tree(keep_work, work, true);
        copy_tree(keep_home, home, true);
        copy_tree(keep_conf, QFileInfo(config_path).path(), true);
    };
    const QString old_trees = trees();

    // How many steps one uninterrupted application has.
    int total = 0;
    set_apply_checkpoint_for_tests([&] { ++total; });
    ASSERT_TRUE(apply_pending_restore(*check_pending_restore()).success);
    set_apply_checkpoint_for_tests({});
    ASSERT_GE(total, 50) << "too few kill points";
    EXPECT_EQ(trees(), new_trees);

    int old_seen = 0, new_seen = 0;
    for (int kill_at = 1; kill_at <= total; ++kill_at) {
        SCOPED_TRACE(kill_at);
        reset();
        QProcess::ExitStatus status;
        run_child(kill_at, &status);
        ASSERT_EQ(status, QProcess::CrashExit) << last_output.toStdString();
        EXPECT_EQ(run_child(0, &status), 0) << last_output.toStdString();
        ASSERT_EQ(status, QProcess::NormalExit);

        const QString t = trees();
        const QString db = cfg->resolved_db_path(), engine_db = cfg->resolved_varrow_db_path();
        EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(query(engine_db, "PRAGMA integrity_check"), "ok");
        const QString rows = query(db, "SELECT group_concat(v) FROM t") + "|" +
                             query(engine_db, "SELECT group_concat(case_id) FROM cases") + "|" +
                             QString::fromUtf8(varrow::testing::read_file(config_path)).section("# state ", 1).trimmed();
        if (rows == "NEW-1|NEW|NEW" && t == new_trees) {
            ++new_seen;
        } else {
            EXPECT_EQ(rows, "OLD-1,OLD-wal|OLD|OLD");
            EXPECT_EQ(t, old_trees);
            ++old_seen;
        }
        EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
        // The outcome waits in the journal for its audit event, which this start never writes.
        EXPECT_TRUE(QString::fromUtf8(varrow::testing::read_file(home + "/restore_apply.json"))
                        .contains(R"("phase": "concluded")"));
        QDirIterator it(dir.path(), {"*.replaced.bak", "*.restore-new"},
                        QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.startsWith(keep_work) && !f.startsWith(keep_home)) ADD_FAILURE() << "left behind: " << f;
        }
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
    std::printf("kill points %d (old %d, new %d) in %.1f s\n", total, old_seen, new_seen,
                static_cast<double>(clock.elapsed()) / 1000.0);
}
