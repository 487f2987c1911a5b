// A request whose engine registration never ran: child processes register requests as the
// new-request form does, most killed with SIGKILL between the intake commit and the engine
// registration. The repair of the next start registers each missing engine case once, as at
// creation, and never a second one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "backup/backup_fixture.h"
#include "engine/core/settings.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/request_intake_service.h"
#include "registration_fixture.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::intake;

namespace {

// The parent test sets both variables for its children. CHILD_DIR is also the switch between the
// two tests: while it is empty Child skips, and once it is set the parent test skips, so a child
// cannot start children of its own.
const char* const CHILD_DIR = "VARROW_REPAIR_DIR";
const char* const CHILD_MODE = "VARROW_REPAIR_MODE";  // "kill" or "whole"

}  // namespace

// The registration runs in a process of its own because SIGKILL would otherwise end the test
// runner itself.
TEST(EngineCaseRepair, Child) {
    const QString dir = qEnvironmentVariable(CHILD_DIR);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as a child of KilledRegistrationsGetOneEngineCaseEach";
    const AppConfig cfg = varrow::testing::shared_process_config(dir);
    // register_engine_case takes no AppConfig, so the engine's own configuration must point at the
    // shared test database before that call.
    engine::config().db_path = cfg.resolved_varrow_db_path();
    IntakeRequest req;
    req.type_key = "nda";
    req.type_label = "秘密保持契約";
    req.title = "中断される登録";
    req.counterparty = "ACME";
    req.dept = "営業部";
    req.note = "急ぎ";
    const IntakeResult result = register_request(req, cfg, QStringLiteral("営業太郎"));
    std::printf("REGISTERED %s\n", qPrintable(result.request_id));
    // SIGKILL cannot be caught and leaves stdio buffers unwritten. Without the flush this line
    // would be lost, as stdout is a pipe under QProcess.
    std::fflush(stdout);
    if (qEnvironmentVariable(CHILD_MODE) == "kill")
        std::raise(SIGKILL);  // the intake row is committed
    // contract_type takes the type key ("nda"), not the label. The parent expects the same mapping
    // in a repaired row.
    engine::TamblinCaseInput in;
    in.request_id = result.request_id;
    in.case_name = req.title;
    in.contract_type = req.type_key;
    in.counterparty = req.counterparty;
    in.department_name = req.dept;
    in.requester_name = QStringLiteral("営業太郎");
    in.folder_path = result.folder_path;
    in.notes = req.note;
    ASSERT_TRUE(engine::register_engine_case(in).ok);
}

TEST(EngineCaseRepair, KilledRegistrationsGetOneEngineCaseEach) {
    if (!qEnvironmentVariableIsEmpty(CHILD_DIR)) GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppConfig cfg = varrow::testing::shared_process_databases(dir.path());

    // Five kills and two whole runs give 7 requests, 5 of them without an engine case. The whole
    // runs lie between kills, so the repair has to find gaps on both sides of existing cases.
    const QStringList modes = {"kill", "whole", "kill", "kill", "whole", "kill", "kill"};
    for (const QString& mode : modes) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_DIR, dir.path());
        env.insert(CHILD_MODE, mode);
        env.insert("APP_ENV", "test");
        p.setProcessEnvironment(env);
        // The test binary starts itself again, filtered down to Child. Waiting for one child
        // before starting the next keeps the registrations in sequence.
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=EngineCaseRepair.Child"});
        ASSERT_TRUE(p.waitForFinished(30000));
        // Qt reports death by a signal as CrashExit. A "kill" child that stops before raise()
        // exits normally, which ends the test here and shows the child's output.
        ASSERT_EQ(p.exitStatus(), mode == "kill" ? QProcess::CrashExit : QProcess::NormalExit)
            << p.readAllStandardOutput().toStdString();
    }
    const QString db = cfg.resolved_db_path(), engine_db = cfg.resolved_varrow_db_path();
    const auto sql = [&](const QString& query) {
        // Requests and engine cases live in separate SQLite files; attaching the second as "e"
        // lets one query join them.
        return varrow::testing::sqlite_query(db, "ATTACH '" + engine_db + "' AS e; " + query);
    };
    // Comparing with != 1 counts a request with two cases as well as one with none, so a result of
    // 0 rules out duplicates too.
    const QString without_one_case =
        "SELECT count(*) FROM requests r WHERE (SELECT count(*) FROM e.cases c WHERE c.case_id = "
        "r.request_id) != 1";
    ASSERT_EQ(sql("SELECT count(*) FROM requests"), "7");
    ASSERT_EQ(sql(without_one_case), "5");

    util::LogCapture log;
    EXPECT_EQ(engine::register_missing_engine_cases(cfg), 5);
    EXPECT_EQ(sql(without_one_case), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM e.cases"), "7");
    // The first child was a kill, so the lowest id is expected to be a repaired request, not one
    // registered whole.
    const QString first = sql("SELECT min(request_id) FROM requests");
    EXPECT_TRUE(
        log.contains("[WARNING] engine.integrations.tamblin_bridge: Varrow 案件の無い依頼を Varrow "
                     "に登録しました: " +
                     first));
    // Registered as at creation: the request's own fields, its first trail row and its audit entry.
    EXPECT_EQ(sql("SELECT c.case_name || '|' || c.contract_type || '|' || c.counterparty || '|' || "
                  "c.department_name || '|' || c.requester_name || '|' || c.notes || '|' || "
                  "c.status || '|' || "
                  "(c.folder_path = r.folder_path) FROM e.cases c JOIN requests r ON r.request_id "
                  "= c.case_id "
                  "WHERE c.case_id = '" +
                  first + "'"),
              "中断される登録|nda|ACME|営業部|営業太郎|急ぎ|RECEIVED|1");
    EXPECT_EQ(sql("SELECT count(*) FROM e.case_transition_logs WHERE case_id = '" + first +
                  "' AND action = 'tamblin_create'"),
              "1");
    EXPECT_EQ(sql("SELECT count(*) FROM e.audit_logs WHERE case_id = '" + first + "'"), "1");

    // Idempotent, for the whole database and for one request (as a case screen asks).
    EXPECT_EQ(engine::register_missing_engine_cases(cfg), 0);
    EXPECT_EQ(engine::register_missing_engine_cases(cfg, first), 0);
    // An id without a request gives 0 and, as the next count shows, creates no case.
    EXPECT_EQ(engine::register_missing_engine_cases(cfg, QStringLiteral("VQ-2099-999999")), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM e.cases"), "7");
}
