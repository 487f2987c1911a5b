// Eight processes register 50 requests each into one database and one storage root at once.
// The parent test starts this same executable eight times, running only the child test below.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

#include "engine/core/settings.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/request_intake_service.h"
#include "registration_fixture.h"

using namespace varrow::intake;

namespace {

constexpr int PROCESSES = 8;
constexpr int PER_PROCESS = 50;
// The parent passes the shared directory and the child's number through these variables. The first
// also tells the two roles apart: a process that has it set is a child.
const char* const CHILD_DIR = "VARROW_CONCURRENCY_DIR";
const char* const CHILD_INDEX = "VARROW_CONCURRENCY_INDEX";

}  // namespace

// The work of one process: 50 registrations in a row, with the outcome printed as one line for the
// parent to read. In an ordinary run the directory variable is not set and the test skips itself.
TEST(RegistrationConcurrency, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of EightProcessesGetGapFreeNumbers";
    const int index = qEnvironmentVariableIntValue(CHILD_INDEX);
    const AppConfig cfg = varrow::testing::shared_process_config(dir);
    // The engine's configuration is global to a process, so every child has to set the path for
    // itself.
    varrow::engine::config().db_path = cfg.resolved_varrow_db_path();

    int ok = 0, exhausted = 0, other = 0;
    qint64 slowest_ms = 0;
    // A failed registration is counted and the loop goes on, so the three counters add up to 50
    // and the parent still gets its line.
    for (int i = 0; i < PER_PROCESS; ++i) {
        IntakeRequest req;
        req.type_key = "nda";
        req.type_label = "秘密保持契約";
        req.title = QStringLiteral("並行登録 %1-%2").arg(index).arg(i);
        req.counterparty = QStringLiteral("相手方%1").arg(index);
        req.attached_files = {QDir(dir).filePath("contract.pdf")};
        QElapsedTimer t;
        t.start();
        try {
            register_request(req, cfg, QStringLiteral("proc%1").arg(index));
            ++ok;
        } catch (const DBRetryExhausted& e) {
            ++exhausted;
            std::fprintf(stderr, "DBRetryExhausted: %s\n", e.what());
        } catch (const std::exception& e) {
            ++other;
            std::fprintf(stderr, "error: %s\n", e.what());
        }
        slowest_ms = std::max(slowest_ms, t.elapsed());
    }
    // The parent matches this line with a regular expression, so the wording and the order of the
    // fields must change in both places together.
    std::printf("CHILD %d ok=%d exhausted=%d other=%d slowest_ms=%lld\n", index, ok, exhausted,
                other, static_cast<long long>(slowest_ms));
    std::fflush(stdout);
    // A shortfall makes the child exit with a code other than 0, which the parent checks as well.
    EXPECT_EQ(ok, PER_PROCESS);
}

TEST(RegistrationConcurrency, EightProcessesGetGapFreeNumbers) {
    // Keeps a child from starting children of its own.
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppConfig cfg = varrow::testing::shared_process_databases(dir.path());
    {
        // The inner block closes the file, and so writes out all 65536 bytes, before any child
        // attaches it.
        QFile f(QDir(dir.path()).filePath("contract.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, 'c'));
    }

    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> children;
    // All eight are started before the first wait, so that their registrations overlap. The
    // pointers are needed because a QProcess can be neither copied nor moved.
    for (int i = 0; i < PROCESSES; ++i) {
        auto p = std::make_unique<QProcess>();
        // Starting from the parent's environment keeps what the executable needs to run, such as
        // library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, dir.path());
        env.insert(CHILD_INDEX, QString::number(i));
        env.insert("APP_ENV", "test");
        env.insert("QT_LOGGING_RULES", "*.info=false");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=RegistrationConcurrency.Child"});
        children.push_back(std::move(p));
    }
    int ok = 0, exhausted = 0, lock_retries = 0;
    qint64 slowest = 0;
    // The groups are child number, ok, exhausted, other and slowest time, in that order.
    const QRegularExpression line(
        R"(CHILD (\d+) ok=(\d+) exhausted=(\d+) other=(\d+) slowest_ms=(\d+))");
    for (auto& p : children) {
        // Waits up to five minutes for each child in turn. The output of one that ended earlier is
        // kept by its QProcess until it is read.
        ASSERT_TRUE(p->waitForFinished(300000)) << "child did not finish";
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_EQ(p->exitCode(), 0) << out << QString::fromUtf8(p->readAllStandardError());
        const auto m = line.match(out);
        ASSERT_TRUE(m.hasMatch()) << out;
        ok += m.captured(2).toInt();
        exhausted += m.captured(3).toInt();
        slowest = std::max(slowest, m.captured(5).toLongLong());
        lock_retries += static_cast<int>(out.count(QStringLiteral("DB locked (attempt")));
    }
    // The time includes starting the processes, so the printed rate is lower than that of the
    // registrations alone.
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf(
        "[concurrency] %d processes x %d registrations: %d stored, %d DBRetryExhausted, "
        "%d lock retries, %.1f s wall, %.1f registrations/s, slowest single registration "
        "%lld ms\n",
        PROCESSES, PER_PROCESS, ok, exhausted, lock_retries, seconds, ok / seconds,
        static_cast<long long>(slowest));
    EXPECT_EQ(exhausted, 0);
    EXPECT_EQ(ok, PROCESSES * PER_PROCESS);

    const QStringList ids = readonly(cfg, [](Connection& db) {
        QStringList out;
        // Sorting as text gives numeric order because the numbers are padded with zeros to six
        // digits.
        SQLite::Statement st(db, "SELECT request_id FROM requests ORDER BY request_id");
        while (st.executeStep()) out << varrow::util::col_text(st, 0);
        return out;
    });
    // Stops here on a wrong count, since the loop below indexes up to the last expected number.
    ASSERT_EQ(ids.size(), PROCESSES * PER_PROCESS);
    const QString year = QString::number(QDate::currentDate().year());
    // Number 1 must be at index 0 as VQ-year-000001, and number 400 at index 399 as
    // VQ-year-000400. With the count already right, a gap or a repeat would put some number out of
    // its place.
    for (int n = 1; n <= PROCESSES * PER_PROCESS; ++n)
        ASSERT_EQ(ids[n - 1], QStringLiteral("VQ-%1-%2").arg(year).arg(n, 6, 10, QLatin1Char('0')));
    const QStringList folders =
        QDir(cfg.storage_root_general).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One folder for each request shows that no two registrations shared one.
    EXPECT_EQ(folders.size(), PROCESSES * PER_PROCESS);
    // Exactly one file under its plain name shows that each folder received its own copy and no
    // second one.
    for (const QString& f : folders)
        EXPECT_EQ(QDir(cfg.storage_root_general + "/" + f + "/00_Request").entryList(QDir::Files),
                  QStringList{"contract.pdf"})
            << f;
}
