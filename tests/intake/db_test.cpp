// Connections, write scopes and their lock handling on a real database file.
#include "intake/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "support/intake_fixture.h"
#include "util/logging.h"
#include "util/sql.h"

using namespace varrow;
using intake::Connection;

namespace {

// "2026-12-21 09:36:40,123 [WARNING] db: text" -> "[WARNING] db: text"
QString without_time(const QString& line) { return line.section(QLatin1Char(' '), 2); }

// Keeps only the lock messages, in log order and without their timestamps, so that tests can
// compare the whole list and an extra or missing warning fails.
QStringList lock_warnings(const util::LogCapture& log) {
    QStringList out;
    for (const QString& line : log.lines())
        if (line.contains(QLatin1String("DB locked"))) out << without_time(line);
    return out;
}

class DbTest : public varrow::testing::TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        // Shortened before the first connection is opened, so that the tests that run into a held
        // lock wait 50 ms an attempt. The setting is not part of cfg and outlives the fixture,
        // which is why TearDown has to set it again.
        intake::set_lock_wait_ms_for_tests(50);
        auto db = intake::get_connection(cfg);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT)");
    }
    void TearDown() override { intake::set_lock_wait_ms_for_tests(10000); }

    // Called after a write scope has ended, so the count tells whether that scope's insert was
    // committed or rolled back.
    long long rows() {
        return intake::readonly(cfg, [](Connection& db) {
            return util::scalar(db, QStringLiteral("SELECT count(*) FROM t"))->toLongLong();
        });
    }
    // A second connection that holds the write lock until it is rolled back.
    std::unique_ptr<Connection> hold_write_lock() {
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. The caller must keep the returned pointer, since closing the connection
        // ends the transaction and frees the lock.
        auto holder = intake::open_database(cfg.resolved_db_path());
        holder->exec("BEGIN IMMEDIATE");
        return holder;
    }
};

TEST_F(DbTest, ConnectionUsesWalForeignKeysAndLockWait) {
    auto db = intake::get_connection(cfg);
    EXPECT_EQ(util::scalar(*db, QStringLiteral("PRAGMA journal_mode"))->toString(),
              QStringLiteral("wal"));
    // WAL mode is stored in the database file, but foreign_keys and busy_timeout belong to a
    // single connection and have to be set each time one is opened.
    EXPECT_EQ(util::scalar(*db, QStringLiteral("PRAGMA foreign_keys"))->toInt(), 1);
    EXPECT_EQ(util::scalar(*db, QStringLiteral("PRAGMA busy_timeout"))->toInt(), 50);
}

TEST_F(DbTest, FirstConnectionCreatesTheMissingFolder) {
    cfg.db_path = path(QStringLiteral("new/deeper/tamblin.db"));
    ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("new"))));
    intake::get_connection(cfg);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("new/deeper"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(cfg.resolved_db_path()));
}

TEST_F(DbTest, NormalEndCommitsAndReturnsTheScopeValue) {
    // The lambda's result, here the number of inserted rows, comes back through with_retry; the
    // separate count then shows that the insert was committed.
    const int changed = intake::with_retry(cfg, [](Connection& db) {
        return util::exec(db, QStringLiteral("INSERT INTO t (x) VALUES (?)"), QStringLiteral("a"));
    });
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rows(), 1);
}

struct ExhaustCase {
    // Must equal the number of entries in waits, which the test indexes by attempt.
    int attempts;
    // In seconds; the wait doubles after each failed attempt.
    double base_wait;
    QStringList waits;  // as the warning prints them
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const ExhaustCase& c, std::ostream* os) {
    *os << c.attempts << "_attempts_from_" << c.base_wait << "_s";
}

class DbExhaustTest : public DbTest, public ::testing::WithParamInterface<ExhaustCase> {};

TEST_P(DbExhaustTest, LockHeldThroughEveryAttemptWarnsEachTimeThenGivesUp) {
    const ExhaustCase& c = GetParam();
    cfg.retry_max_attempts = c.attempts;
    cfg.retry_base_wait_sec = c.base_wait;
    auto holder = hold_write_lock();
    util::LogCapture log;
    int body_runs = 0;
    QElapsedTimer timer;
    timer.start();
    try {
        intake::with_retry(cfg, [&](Connection&) { ++body_runs; });
        FAIL() << "expected DBRetryExhausted";
    } catch (const intake::DBRetryExhausted& e) {
        EXPECT_EQ(e.attempts(), c.attempts);
        EXPECT_EQ(
            e.message(),
            QStringLiteral("DB 書き込みに %1 回失敗しました。ネットワークや他のアクセスを確認して"
                           "ください。\n最後のエラー: database is locked")
                .arg(c.attempts));
    }
    // The write lock is taken before the body is called, so a body whose lock is never granted
    // does not run at all.
    EXPECT_EQ(body_runs, 0);

    QStringList expected;
    // For three attempts from 0.01 s the back-offs add up to 0.01 + 0.02 + 0.04 = 0.07 s. With
    // three lock waits of 50 ms and 5 ms of tolerance, the run must last at least about 215 ms.
    double total_wait = 0;
    for (int n = 1; n <= c.attempts; ++n) {
        expected << QStringLiteral("[WARNING] db: DB locked (attempt %1/%2). Retrying in %3s …")
                        .arg(n)
                        .arg(c.attempts)
                        .arg(c.waits[n - 1]);
        total_wait += c.base_wait * (1 << (n - 1));
    }
    EXPECT_EQ(lock_warnings(log), expected);
    // Every attempt waits for the lock, then backs off; the last back-off included.
    EXPECT_GE(timer.elapsed(), static_cast<qint64>(total_wait * 1000) + c.attempts * 50 - 5);
}

// The second case checks the rounding to two decimals: 0.002 and 0.004 print as 0.00, 0.008 as
// 0.01 and 0.064 as 0.06.
INSTANTIATE_TEST_SUITE_P(
    Backoff, DbExhaustTest,
    ::testing::Values(ExhaustCase{3, 0.01, {"0.01", "0.02", "0.04"}},
                      ExhaustCase{6, 0.002, {"0.00", "0.00", "0.01", "0.02", "0.03", "0.06"}}),
    [](const auto& info) { return std::to_string(info.param.attempts) + "_attempts"; });

TEST_F(DbTest, LockReleasedDuringSecondWaitLetsThirdAttemptSucceed) {
    // Attempt 1 fails at ~50 ms, waits 200 ms; attempt 2 fails at ~300 ms, waits 400 ms.
    cfg.retry_base_wait_sec = 0.2;
    auto holder = hold_write_lock();
    std::thread releaser([&] {
        // 450 ms falls inside the second back-off, which runs from about 300 to 700 ms, with room
        // on both sides for slow timing. A release before 300 ms could let attempt 2 succeed, and
        // one after about 750 ms would make attempt 3 fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        holder->exec("ROLLBACK");
    });
    util::LogCapture log;
    int body_runs = 0;
    EXPECT_NO_THROW(intake::with_retry(cfg, [&](Connection& db) {
        ++body_runs;
        util::exec(db, QStringLiteral("INSERT INTO t (x) VALUES (?)"), QStringLiteral("late"));
    }));
    // Joined before holder goes out of scope, because the thread uses it by reference.
    // EXPECT_NO_THROW catches a failure without leaving the test, so the join is still reached;
    // destroying an unjoined thread would end the process.
    releaser.join();
    EXPECT_EQ(body_runs, 1);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(lock_warnings(log),
              (QStringList{
                  QStringLiteral("[WARNING] db: DB locked (attempt 1/3). Retrying in 0.20s …"),
                  QStringLiteral("[WARNING] db: DB locked (attempt 2/3). Retrying in 0.40s …")}));
}

TEST_F(DbTest, ErrorInsideScopeRollsBackAndPassesOnWithoutRetry) {
    util::LogCapture log;
    int body_runs = 0;
    try {
        intake::with_retry(cfg, [&](Connection& db) {
            ++body_runs;
            util::exec(db, QStringLiteral("INSERT INTO t (x) VALUES (?)"), QStringLiteral("gone"));
            throw util::Error(QStringLiteral("途中で失敗"));
        });
        FAIL() << "expected the scope's error";
    } catch (const intake::DBRetryExhausted&) {
        // Has its own handler ahead of util::Error, so that giving up after retries cannot pass
        // for the error thrown in the body.
        FAIL() << "the scope's own error must not be turned into DBRetryExhausted";
    } catch (const util::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("途中で失敗"));
    }
    EXPECT_EQ(body_runs, 1);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(lock_warnings(log).isEmpty());
    // The connection was closed: the lock is free for the next writer.
    EXPECT_NO_THROW(hold_write_lock());
}

// Retrying covers only the wait for the scope's own lock. Once the body has started, even a busy
// error from SQLite ends the scope, since a second run would repeat whatever the body had already
// done.
TEST_F(DbTest, LockErrorInsideScopeIsPassedUnchangedWithoutWaiting) {
    cfg.retry_base_wait_sec = 5.0;  // a retry would show as a long stall
    util::LogCapture log;
    int body_runs = 0;
    QElapsedTimer timer;
    timer.start();
    try {
        intake::with_retry(cfg, [&](Connection& db) {
            ++body_runs;
            util::exec(db, QStringLiteral("INSERT INTO t (x) VALUES (?)"), QStringLiteral("gone"));
            // A second writer on the same file cannot get the lock this scope holds.
            auto other = intake::open_database(cfg.resolved_db_path());
            other->exec("BEGIN IMMEDIATE");
        });
        FAIL() << "expected the lock error";
    } catch (const intake::DBRetryExhausted&) {
        FAIL() << "a lock error inside the scope must not be retried";
    } catch (const SQLite::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_BUSY);
        EXPECT_STREQ(e.what(), "database is locked");
    }
    EXPECT_EQ(body_runs, 1);
    // A single back-off would take 5000 ms, so this bound detects one and still leaves slack for a
    // slow machine.
    EXPECT_LT(timer.elapsed(), 2000);
    // The insert made before the lock error must be gone too, which shows that the scope rolled
    // back.
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(lock_warnings(log).isEmpty());
}

}  // namespace
