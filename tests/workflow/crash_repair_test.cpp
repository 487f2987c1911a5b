// The repairs of a workflow that a crash left behind its request status: one record and one
// warning per history row however many computers repair the case at once, and the reset that a
// legal return to the requester would have run.
#include <gtest/gtest.h>

#include "intake/db.h"
#include "intake/repository.h"
#include "support/crash_leftovers.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow_bridge_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

class CrashRepairTest : public varrow::testing::BridgeDbTest {
  protected:
    void TearDown() override {
        set_repair_checkpoint_for_tests({});
        BridgeDbTest::TearDown();
    }
    int repair_records() {
        return value(QStringLiteral("SELECT count(*) FROM case_workflow_logs WHERE action_type = "
                                    "'status_synced' AND metadata_json LIKE ?"),
                     QStringLiteral("%\"trigger\": \"status_repair\"%"))
            .toInt();
    }
};

// A start and an open case screen on another computer repair the same case at once: the second
// finds the row unrepaired while the first is between its check and its record. One record, one
// warning, one approval.
TEST_F(CrashRepairTest, TwoRepairsOfOneHistoryRowAtOnceWriteOneRecord) {
    attach_at(QStringLiteral("legal_review"));
    varrow::testing::commit_status_change_only(cfg, QStringLiteral("VQ-2026-000001"),
                                               QStringLiteral("IN_REVIEW"),
                                               QStringLiteral("LEGAL_MANAGER_REVIEW"));
    bool inside = false;
    set_repair_checkpoint_for_tests([&] {
        if (inside) return;
        inside = true;
        // The other computer: its own connections, the whole repair.
        repair_workflow_behind_status(cfg, case_id);
    });
    util::LogCapture log;
    repair_workflow_behind_status(cfg, case_id);

    EXPECT_TRUE(inside);
    EXPECT_EQ(repair_records(), 1);
    EXPECT_EQ(log.count(QStringLiteral("ステータスに追随していないワークフローを同期します: "
                                       "VQ-2026-000001")),
              1)
        << log.lines().join("\n");
    EXPECT_EQ(where(case_id), "in_progress@legal_manager");
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT count(*) FROM case_workflow_logs WHERE action_type = 'approve'"))
                  .toInt(),
              1);
}

// A legal return to the requester committed, and the process died before the workflow's reset:
// the case screen's repair and the start's pass each run the reset once, naming the case. A
// return that the legal return form did not make is only recorded, as before.
TEST_F(CrashRepairTest, ReturnToTheRequesterWithoutItsResetIsResetOnce) {
    const struct {
        const char* what;
        QString comment;
        bool start_pass;
        QString after;
    } cases[] = {
        {"legal return, case screen", QStringLiteral("法務返却 [要修正] / 第3条を修正"), false,
         QStringLiteral("returned@draft")},
        {"legal return, start", QStringLiteral("法務返却"), true, QStringLiteral("returned@draft")},
        {"another return", QStringLiteral("非承認: 条件が合わない"), false,
         QStringLiteral("in_progress@legal_review")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString number = QStringLiteral("VQ-2026-%1").arg(100 + ++n, 6, 10, QChar('0'));
        const qint64 id = add_request(number);
        attach_at(QStringLiteral("legal_review"), QStringLiteral("in_progress"), std::nullopt, id);
        varrow::testing::commit_status_change_only(cfg, number, QStringLiteral("IN_REVIEW"),
                                                   QStringLiteral("REQUESTER_WAITING"), c.comment);
        ASSERT_EQ(check_invariant(cfg, id).violations.front().code, InvariantCode::STATUS_MISMATCH);

        util::LogCapture log;
        const int records = repair_records();
        if (c.start_pass)
            EXPECT_EQ(repair_workflows_behind_status(cfg), 1);
        else
            EXPECT_TRUE(repair_workflow_behind_status(cfg, id));
        EXPECT_EQ(where(id), c.after);
        EXPECT_EQ(repair_records(), records + 1);
        const bool reset = c.after.startsWith(QStringLiteral("returned"));
        EXPECT_EQ(log.count(QStringLiteral("差戻し後に初期ステップへ戻っていないワークフローを"
                                           "戻します: ") +
                            number),
                  reset ? 1 : 0)
            << log.lines().join("\n");
        if (reset) {
            EXPECT_TRUE(check_invariant(cfg, id).is_consistent);
            EXPECT_EQ(rows(QStringLiteral("SELECT action_type, comment FROM case_workflow_logs "
                                          "WHERE case_id = %1 AND action_type = 'return'")
                               .arg(id)),
                      QStringList{"return|legal_return_to_sales による差戻し"});
        }

        // Once: neither the case screen nor the next start touches it again.
        log.clear();
        const int logs = count(QStringLiteral("case_workflow_logs"));
        EXPECT_FALSE(repair_workflow_behind_status(cfg, id));
        repair_workflows_behind_status(cfg);
        EXPECT_EQ(count(QStringLiteral("case_workflow_logs")), logs);
        EXPECT_FALSE(log.contains(number)) << log.lines().join("\n");
    }
}

}  // namespace
