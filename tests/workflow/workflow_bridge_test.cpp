// The status bridge: automatic attachment, the status derived after an approval, the
// observation and the forward sync after a status change, the reset, and the engine mirrors.
#include <gtest/gtest.h>

#include "engine/core/database.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow/workflow_template_service.h"
#include "workflow_bridge_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

using varrow::testing::BridgeDbTest;

// These tests drive the calls that keep a request's workflow instance in step with its status, and
// check that trouble on the way does not reach the caller as an exception. A typical test puts an
// instance on a known step, makes one bridge call, and then reads the position as "status@step",
// the history rows and the captured log. Two parameter tables cover the mapping from step to
// status and the forward sync. Failures show up as log lines, fallback values or returned text.
// Several checks compare against the status stored on the request, so some tests update that row
// themselves before calling the bridge.
TEST_F(BridgeDbTest, AutoAttachFollowsTheSettings) {
    util::LogCapture log;
    // No value means that no attachment was attempted. When the setting is off this happens
    // without a log line, unlike the skips below, which each leave a warning.
    EXPECT_FALSE(auto_attach_if_enabled(cfg, "VQ-2026-000001").has_value()) << "off";
    EXPECT_EQ(count("case_workflow_instances"), 0);
    EXPECT_TRUE(log.lines().filter("auto_attach").isEmpty()) << log.lines().join("\n");

    // No template id is given, so the attachment uses the template marked as default. The last
    // part of this test relies on that.
    switch_auto_attach_on();
    EXPECT_FALSE(auto_attach_if_enabled(cfg, "VQ-2026-999999").has_value());
    EXPECT_TRUE(
        log.contains("[WARNING] workflow_bridge_service: auto_attach skipped: case not "
                     "found (request_id=VQ-2026-999999)"));

    const auto actor = login("sales1", {"requester"});
    // The result has two levels: an empty optional for a skip, and a result with its own ok flag
    // once creation was tried.
    const std::optional<InstanceCreateResult> r =
        auto_attach_if_enabled(cfg, "VQ-2026-000001", actor);
    ASSERT_TRUE(r && r->ok) << (r ? r->error_message : QString("none"));
    // The standard flow starts with a draft step, but a registered request is already past
    // drafting, so the instance lands on the review step.
    EXPECT_EQ(where(case_id), "in_progress@legal_review");
    const auto logs = list_history_by_case(cfg, case_id);
    // One row for the creation and one for the skip. The skip is recorded as a submit from the
    // draft step to the review step, under the actor who was passed in.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].action_type, "instance_created");
    EXPECT_EQ(logs[1].action_type, "submit");
    EXPECT_EQ(logs[1].from_step_id, step_id(std_id, "draft"));
    EXPECT_EQ(logs[1].to_step_id, step_id(std_id, "legal_review"));
    EXPECT_EQ(logs[1].actor_user_id, actor.user_id);
    EXPECT_EQ(logs[1].comment, "Tamblin 登録時に DRAFT ステップを自動スキップ");
    // Compared as text, so the order of the keys and the spacing matter as well as the values.
    EXPECT_EQ(logs[1].metadata_json,
              "{\"trigger\": \"auto_attach_skip_draft\", \"request_id_text\": \"VQ-2026-000001\", "
              "\"from_step_type\": \"draft\", \"to_step_type\": \"review\", \"from_step_key\": "
              "\"draft\", \"to_step_key\": \"legal_review\"}");

    // A second attempt is a failed creation, not a skip: the optional has a value, ok is false and
    // the existing instance stays as it was.
    const std::optional<InstanceCreateResult> again = auto_attach_if_enabled(cfg, "VQ-2026-000001");
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->ok);
    EXPECT_EQ(again->error_code, "instance_already_exists");
    EXPECT_TRUE(
        log.contains("auto_attach failed (non-fatal): request_id=VQ-2026-000001 "
                     "code=instance_already_exists"));
    // The failed attempt adds nothing to the history.
    EXPECT_EQ(list_history_by_case(cfg, case_id).size(), 2u);

    // The setting still names no template, so without a default there is nothing left to attach.
    sql("UPDATE workflow_templates SET is_default = 0");
    // This request was never added, yet the warning is about the template. The template is
    // therefore settled before the request is looked up.
    EXPECT_FALSE(auto_attach_if_enabled(cfg, "VQ-2026-000002").has_value());
    EXPECT_TRUE(
        log.contains("[WARNING] workflow_bridge_service: auto_attach skipped: no default "
                     "template (request_id=VQ-2026-000002)"));
}

TEST_F(BridgeDbTest, DraftSkipPassesEveryLeadingDraftStep) {
    // Two drafts in a row show that the skip goes on to the first step of another type instead of
    // moving just one step.
    const qint64 skip = save_flow("skip", {{"d1", "draft"}, {"d2", "draft"}, {"rv", "review"}});
    const qint64 drafts = save_flow("drafts", {{"d1", "draft"}, {"d2", "draft"}});
    // A template id in the settings takes the place of the default template.
    switch_auto_attach_on(skip);
    ASSERT_TRUE(auto_attach_if_enabled(cfg, "VQ-2026-000001")->ok);
    EXPECT_EQ(where(case_id), "in_progress@rv");

    const qint64 second = add_request("VQ-2026-000002");
    switch_auto_attach_on(drafts);
    ASSERT_TRUE(auto_attach_if_enabled(cfg, "VQ-2026-000002")->ok);
    // A flow made only of drafts has no step to skip to, so the instance stays on the first one.
    EXPECT_EQ(where(second), "in_progress@d1");
    EXPECT_EQ(list_history_by_case(cfg, second).size(), 1u) << "no skip row";

    // A direct attachment never skips.
    const qint64 third = add_request("VQ-2026-000003");
    ASSERT_TRUE(attach_to_case(cfg, third, std_id).ok);
    EXPECT_EQ(where(third), "in_progress@draft");
}

struct DeriveCase {
    const char* name;
    // The status the approval left the instance in, handed to the derivation as an argument.
    std::optional<QString> instance_status;
    QString step_key;  // "" no new step; "gone" a step id of another template
    QString expected;
};
// Makes a failing case print its name; without this, googletest would fall back to dumping the
// bytes of the struct.
void PrintTo(const DeriveCase& c, std::ostream* os) { *os << c.name; }

class DeriveAfterApprove : public BridgeDbTest, public ::testing::WithParamInterface<DeriveCase> {};

TEST_P(DeriveAfterApprove, MapsTheNewStepToARequestStatus) {
    const DeriveCase& c = GetParam();
    const qint64 inst = attach_at("legal_review");
    // Provides a step id that really exists but belongs to a template other than the instance's.
    const qint64 custom = save_flow("c", {{"c1", "custom"}});
    // Stays empty for the rows in which the approval led to no new step.
    std::optional<qint64> step;
    if (c.step_key == "gone")
        step = step_id(custom, "c1");
    else if (!c.step_key.isEmpty())
        step = step_id(std_id, c.step_key);
    EXPECT_EQ(_derive_legacy_status_after_approve(cfg, inst, c.instance_status, step), c.expected);
}

// Completion decides before any step is looked at. Otherwise the type of the new step does:
// approval and final approval give READY_FOR_APPROVAL, a draft gives RECEIVED and an audit step
// gives COMPLETED. Without a new step, or with one from another template, the answer is IN_REVIEW.
// The names become part of the test names, so they have to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, DeriveAfterApprove,
    ::testing::Values(
        DeriveCase{"Completed", QString("completed"), "", "COMPLETED"},
        DeriveCase{"NoNewStep", QString("in_progress"), "", "IN_REVIEW"},
        DeriveCase{"ApprovalStep", QString("in_progress"), "legal_manager", "READY_FOR_APPROVAL"},
        DeriveCase{"FinalStep", QString("in_progress"), "approver", "READY_FOR_APPROVAL"},
        DeriveCase{"ReviewStep", QString("in_progress"), "legal_review", "IN_REVIEW"},
        DeriveCase{"DraftStep", QString("returned"), "draft", "RECEIVED"},
        DeriveCase{"AuditStep", QString("in_progress"), "audit", "COMPLETED"},
        DeriveCase{"StepOfAnotherTemplate", QString("in_progress"), "gone", "IN_REVIEW"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeDbTest, DeriveFallsBackOnAMissingInstanceAndAnUnreadableStore) {
    // The step alone would give READY_FOR_APPROVAL, as the table shows. With an instance id that
    // does not exist the answer is still IN_REVIEW.
    EXPECT_EQ(_derive_legacy_status_after_approve(cfg, 12345, QString("in_progress"),
                                                  step_id(std_id, "approver")),
              "IN_REVIEW");
    const qint64 inst = attach_at("legal_review");
    sql("DROP TABLE case_workflow_logs");
    sql("DROP TABLE case_workflow_instances");
    // Created after the tables are gone, so it holds only what the derivation logs about the
    // failed read.
    util::LogCapture log;
    // The failed read is caught and logged, and the caller gets the same fallback as for a missing
    // instance.
    EXPECT_EQ(_derive_legacy_status_after_approve(cfg, inst, QString("in_progress"),
                                                  step_id(std_id, "approver")),
              "IN_REVIEW");
    EXPECT_TRUE(log.contains("legacy status 導出時のステップ参照に失敗: "))
        << log.lines().join("\n");
}

TEST_F(BridgeDbTest, ObservationWritesOneRowAndNeverMovesTheInstance) {
    notify_status_changed(cfg, case_id, "RECEIVED", "IN_REVIEW");
    EXPECT_EQ(count("case_workflow_logs"), 0) << "no instance, no row";

    const qint64 inst = attach_at("legal_review");
    const auto actor = login("legal1", {"legal"});
    // The violation check reads the status stored on the request, so the row has to change before
    // the call, as it would have after a real status change.
    sql("UPDATE requests SET status = 'LEGAL_MANAGER_REVIEW' WHERE id = ?", case_id);
    notify_status_changed(cfg, case_id, "IN_REVIEW", "LEGAL_MANAGER_REVIEW", actor);
    sql("UPDATE requests SET status = 'LEGAL_QUESTION' WHERE id = ?", case_id);
    // The new status passed in differs from the stored LEGAL_QUESTION on purpose. The argument
    // ends up in the metadata, while the stored value decides about violations.
    notify_status_changed(cfg, case_id, "LEGAL_MANAGER_REVIEW", "SOMETHING_ELSE", actor);

    EXPECT_EQ(where(case_id), "in_progress@legal_review");
    const auto logs = list_history(cfg, inst);
    // The creation row from attach_at, then one row for each of the two observations.
    ASSERT_EQ(logs.size(), 3u);
    const CaseWorkflowLog& row = logs[1];
    EXPECT_EQ(row.action_type, "status_synced");
    EXPECT_EQ(row.from_step_id, step_id(std_id, "legal_review"));
    // Both ends name the current step, because an observation records a status and moves nothing.
    EXPECT_EQ(row.to_step_id, row.from_step_id);
    EXPECT_EQ(row.actor_user_id, actor.user_id);
    EXPECT_EQ(row.actor_role, "legal");
    EXPECT_EQ(row.comment, "");
    // The new status suggests an approval step while the instance is still on a review step, which
    // is what the mismatch entry reports.
    EXPECT_EQ(row.metadata_json,
              "{\"old_status\": \"IN_REVIEW\", \"new_status\": \"LEGAL_MANAGER_REVIEW\", "
              "\"estimated_step_type\": \"approval\", \"invariant_violations\": "
              "[\"status_mismatch\"]}");
    // A status the review step allows has no violations; an unknown one has no step type.
    EXPECT_EQ(logs[2].metadata_json,
              "{\"old_status\": \"LEGAL_MANAGER_REVIEW\", \"new_status\": \"SOMETHING_ELSE\", "
              "\"estimated_step_type\": null}");
}

}  // namespace

namespace {

struct SyncCase {
    const char* name;
    QString flow;  // "standard", or a flow of the steps below
    std::vector<std::pair<QString, QString>> steps;
    // Split at the "@" into the status and the step key that attach_at needs.
    QString start;  // "status@step"
    QString old_status;
    QString new_status;
    // The roles decide which steps the sync may approve, so the same change can end on different
    // steps.
    QStringList roles;  // of the acting session; empty: none
    QString expected;   // "status@step" afterwards
    // Counted apart from the final position, so that a case also fails when the instance gets
    // there with missing or extra approval rows.
    int approvals;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncAfterStatusChange : public BridgeDbTest,
                              public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncAfterStatusChange, ApprovesUpToTheRankOfTheNewStatus) {
    const SyncCase& c = GetParam();
    // The steps of a row are used only when its flow is not the standard one.
    const qint64 tid = c.flow == "standard" ? std_id : save_flow(c.flow, c.steps);
    const QStringList at = c.start.split('@');
    const qint64 inst = attach_at(at[1], at[0], tid);
    // A default actor stands for a call without a session. The sync then does not stop at steps
    // that belong to somebody else.
    Actor actor;
    if (!c.roles.isEmpty()) actor = login("actor1", c.roles);
    util::LogCapture log;
    // The new status sets how far the instance may go. A status that ranks at or below the current
    // step, as well as REQUESTER_WAITING and LEGAL_QUESTION, leaves the instance where it is.
    sync_workflow_after_legacy_transition(cfg, case_id, c.old_status, c.new_status, actor);
    EXPECT_EQ(where(case_id), c.expected);
    int approvals = 0;
    // Creation rows are in the same history, so only the approvals are counted.
    for (const CaseWorkflowLog& row : list_history(cfg, inst))
        if (row.action_type == "approve") ++approvals;
    EXPECT_EQ(approvals, c.approvals) << log.lines().join("\n");
}

// For READY_FOR_APPROVAL the sync approves "rv" and "a1" and stops on "a2". The second approval
// step already ranks as final, so "fa" is not reached: two approvals.
const std::vector<std::pair<QString, QString>> TWO_APPROVALS = {{"dr", "draft"},
                                                                {"rv", "review"},
                                                                {"a1", "approval"},
                                                                {"a2", "approval"},
                                                                {"fa", "final_approval"}};
// Eight steps lie before the approval step, more than the sync passes in one call. From "r1", six
// approvals lead to "r7", and the custom step "r3" is passed like a review step.
const std::vector<std::pair<QString, QString>> LONG_REVIEW = {
    {"r1", "review"}, {"r2", "review"}, {"r3", "custom"}, {"r4", "review"},  {"r5", "review"},
    {"r6", "review"}, {"r7", "review"}, {"r8", "review"}, {"ap", "approval"}};
const QStringList LEGAL = {"legal"};

// Read a row as start, status change, roles and result. From legal_review to COMPLETED, a legal
// actor approves the review step and then stops at legal_manager, which is the manager's to
// decide: one approval. On legal_manager itself, READY_FOR_APPROVAL moves nothing for legal, but
// one step for legal_manager and one step when there is no session. A returned instance is taken
// up again from the draft step, whereas one returned to the review step keeps both its status and
// its place.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncAfterStatusChange,
    ::testing::Values(SyncCase{"ResubmissionFromTheDraftStep",
                               "standard",
                               {},
                               "returned@draft",
                               "REQUESTER_WAITING",
                               "IN_REVIEW",
                               {"requester"},
                               "in_progress@legal_review",
                               1},
                      SyncCase{"QuestionAnsweredAtTheReviewStep",
                               "standard",
                               {},
                               "in_progress@legal_review",
                               "LEGAL_QUESTION",
                               "IN_REVIEW",
                               LEGAL,
                               "in_progress@legal_review",
                               0},
                      SyncCase{"ResubmissionAfterARejectionToReview",
                               "standard",
                               {},
                               "returned@legal_review",
                               "REQUESTER_WAITING",
                               "IN_REVIEW",
                               {"requester"},
                               "returned@legal_review",
                               0},
                      SyncCase{"ReviewToManagerReview",
                               "standard",
                               {},
                               "in_progress@legal_review",
                               "RECEIVED",
                               "LEGAL_MANAGER_REVIEW",
                               LEGAL,
                               "in_progress@legal_manager",
                               1},
                      SyncCase{"SecondApprovalStepRanksAsFinal",
                               "two",
                               TWO_APPROVALS,
                               "in_progress@rv",
                               "IN_REVIEW",
                               "READY_FOR_APPROVAL",
                               {"approver"},
                               "in_progress@a2",
                               2},
                      SyncCase{"CompletionApprovesTheFinalStep",
                               "standard",
                               {},
                               "in_progress@approver",
                               "READY_FOR_APPROVAL",
                               "COMPLETED",
                               {"approver"},
                               "completed@<none>",
                               1},
                      SyncCase{"BackwardChangeLeavesItAlone",
                               "standard",
                               {},
                               "in_progress@approver",
                               "READY_FOR_APPROVAL",
                               "IN_REVIEW",
                               {"approver"},
                               "in_progress@approver",
                               0},
                      SyncCase{"ToRequesterWaitingLeavesItAlone",
                               "standard",
                               {},
                               "in_progress@legal_review",
                               "IN_REVIEW",
                               "REQUESTER_WAITING",
                               LEGAL,
                               "in_progress@legal_review",
                               0},
                      SyncCase{"ToLegalQuestionLeavesItAlone",
                               "standard",
                               {},
                               "in_progress@legal_review",
                               "RECEIVED",
                               "LEGAL_QUESTION",
                               LEGAL,
                               "in_progress@legal_review",
                               0},
                      SyncCase{"StopsAfterSixApprovals", "long", LONG_REVIEW, "in_progress@r1",
                               "RECEIVED", "LEGAL_MANAGER_REVIEW", LEGAL, "in_progress@r7", 6},
                      SyncCase{"WithoutASessionAsBefore",
                               "standard",
                               {},
                               "in_progress@legal_manager",
                               "LEGAL_MANAGER_REVIEW",
                               "READY_FOR_APPROVAL",
                               {},
                               "in_progress@approver",
                               1},
                      // Decision steps are their assignee's.
                      SyncCase{"ManagerStepNotForLegal",
                               "standard",
                               {},
                               "in_progress@legal_manager",
                               "LEGAL_MANAGER_REVIEW",
                               "READY_FOR_APPROVAL",
                               LEGAL,
                               "in_progress@legal_manager",
                               0},
                      SyncCase{"ManagerStepForTheManager",
                               "standard",
                               {},
                               "in_progress@legal_manager",
                               "LEGAL_MANAGER_REVIEW",
                               "READY_FOR_APPROVAL",
                               {"legal_manager"},
                               "in_progress@approver",
                               1},
                      SyncCase{"CompletionPassesReviewButStopsAtTheManager",
                               "standard",
                               {},
                               "in_progress@legal_review",
                               "RECEIVED",
                               "COMPLETED",
                               LEGAL,
                               "in_progress@legal_manager",
                               1},
                      SyncCase{"FinalStepNotForTheManager",
                               "standard",
                               {},
                               "in_progress@approver",
                               "READY_FOR_APPROVAL",
                               "COMPLETED",
                               {"legal_manager"},
                               "in_progress@approver",
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeDbTest, SyncRowsAndWarnings) {
    const qint64 inst = attach_at("legal_review");
    const auto actor = login("legal1", {"legal"});
    util::LogCapture log;
    sync_workflow_after_legacy_transition(cfg, case_id, "RECEIVED", "LEGAL_MANAGER_REVIEW", actor);
    // The history runs from oldest to newest, so the last row is the one the sync has just
    // written.
    const CaseWorkflowLog row = list_history(cfg, inst).back();
    EXPECT_EQ(row.action_type, "approve");
    EXPECT_EQ(row.actor_user_id, actor.user_id);
    // The row carries both statuses in its comment, which tells it apart from an approval made by
    // a person.
    EXPECT_EQ(row.comment, "legacy sync: RECEIVED -> LEGAL_MANAGER_REVIEW");
    // The iteration starts at 1 and shows which of several approvals in one sync wrote the row.
    EXPECT_EQ(row.metadata_json,
              "{\"is_final_advance\": false, \"trigger\": \"legacy_status_sync\", "
              "\"old_legacy_status\": \"RECEIVED\", \"new_legacy_status\": "
              "\"LEGAL_MANAGER_REVIEW\", \"iteration\": 1}");
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] workflow_bridge_service: workflow advanced via "
                                            "legacy sync: case_db_id=%1 step %2 -> %3  (legacy "
                                            "RECEIVED -> LEGAL_MANAGER_REVIEW, iter=1)")
                                 .arg(case_id)
                                 .arg(step_id(std_id, "legal_review"))
                                 .arg(step_id(std_id, "legal_manager"))))
        << log.lines().join("\n");

    // The manager's decision is not the legal staff's: the sync stops there, and the invariant
    // check names the pair once the request says COMPLETED.
    log.clear();
    // The sync learns the statuses from its arguments, but check_invariant is given only the
    // request and reads the stored status. Without this update the report would not mention
    // COMPLETED.
    sql("UPDATE requests SET status = 'COMPLETED' WHERE id = ?", case_id);
    sync_workflow_after_legacy_transition(cfg, case_id, "LEGAL_MANAGER_REVIEW", "COMPLETED", actor);
    EXPECT_EQ(where(case_id), "in_progress@legal_manager");
    EXPECT_TRUE(
        log.contains("[WARNING] workflow_bridge_service: "
                     "sync_workflow_after_legacy_transition: stopped before approval step "
                     "legal_manager"))
        << log.lines().join("\n");
    const InvariantReport report = check_invariant(cfg, case_id);
    // Stops the test unless there is exactly one violation, since the first entry is read below.
    ASSERT_EQ(report.violations.size(), 1u);
    EXPECT_EQ(report.violations[0].code, "status_mismatch");
    EXPECT_EQ(report.violations[0].current_step_key, "legal_manager");
    EXPECT_EQ(report.violations[0].actual_status, QString("COMPLETED"));
}

TEST_F(BridgeDbTest, SyncWarnsAtTheStepLimitAndWhenAnApprovalFails) {
    const qint64 tid = save_flow("long", LONG_REVIEW);
    attach_at("r1", "in_progress", tid);
    util::LogCapture log;
    // No actor is passed, so no assignee stops the advance. What ends it is the limit of six
    // approvals, still short of the approval step.
    sync_workflow_after_legacy_transition(cfg, case_id, "RECEIVED", "LEGAL_MANAGER_REVIEW");
    EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] workflow_bridge_service: sync loop hit "
                                            "MAX_STEPS (6): case_db_id=%1 (legacy RECEIVED -> "
                                            "LEGAL_MANAGER_REVIEW)")
                                 .arg(case_id)))
        << log.lines().join("\n");

    // A review step with nothing after it: the runtime refuses and the advance stops.
    const qint64 lone = save_flow("lone", {{"only", "review"}});
    const qint64 second = add_request("VQ-2026-000002");
    attach_at("only", "in_progress", lone, second);
    log.clear();
    sync_workflow_after_legacy_transition(cfg, second, "IN_REVIEW", "LEGAL_MANAGER_REVIEW");
    // The refused approval leaves status and step unchanged, and the bridge only logs the
    // runtime's error code.
    EXPECT_EQ(where(second), "in_progress@only");
    EXPECT_TRUE(
        log.contains(QStringLiteral("sync_workflow_after_legacy_transition: approve failed "
                                    "(non-fatal): case_db_id=%1 code=current_step_not_found")
                         .arg(second)))
        << log.lines().join("\n");
}

TEST_F(BridgeDbTest, ResetGoesBackToTheFirstStepOnce) {
    EXPECT_FALSE(reset_workflow_to_initial_step_if_attached(cfg, case_id)) << "no instance";
    const qint64 inst = attach_at("legal_manager");
    const auto actor = login("legal1", {"legal"});
    // True means that the instance was moved. It goes straight to the first step, past the steps
    // in between, and its status becomes "returned".
    EXPECT_TRUE(reset_workflow_to_initial_step_if_attached(cfg, case_id, actor,
                                                           "legal_return_to_sales による差戻し"));
    EXPECT_EQ(where(case_id), "returned@draft");
    const CaseWorkflowLog row = list_history(cfg, inst).back();
    EXPECT_EQ(row.action_type, "return");
    EXPECT_EQ(row.from_step_id, step_id(std_id, "legal_manager"));
    EXPECT_EQ(row.to_step_id, step_id(std_id, "draft"));
    EXPECT_EQ(row.comment, "legal_return_to_sales による差戻し");
    // The previous step id is kept in the metadata as well as in the row's from_step_id.
    EXPECT_EQ(row.metadata_json,
              QStringLiteral("{\"trigger\": \"legal_return_to_sales\", \"reset_to_initial_step\": "
                             "true, \"previous_step_id\": %1}")
                  .arg(step_id(std_id, "legal_manager")));

    const int rows = count("case_workflow_logs");
    // The instance already stands returned on its first step, so the second call reports false and
    // writes no history row.
    EXPECT_FALSE(reset_workflow_to_initial_step_if_attached(cfg, case_id, actor));
    EXPECT_EQ(count("case_workflow_logs"), rows);

    // A completed instance goes back too and keeps its completion time.
    sql("UPDATE case_workflow_instances SET status = 'completed', current_step_id = NULL, "
        "completed_at = '2026-12-01 10:00:00'");
    // This instance has no current step to start from, and the reset still finds the first step of
    // its template.
    EXPECT_TRUE(reset_workflow_to_initial_step_if_attached(cfg, case_id));
    EXPECT_EQ(where(case_id), "returned@draft");
    // The reset changes status and step only, so a completion time on an instance does not prove
    // that it is completed now.
    EXPECT_TRUE(get_instance(cfg, inst)->completed_at.has_value());
    // No comment was passed this time, so the row gets the default text.
    EXPECT_EQ(list_history(cfg, inst).back().comment,
              "legal_return_to_sales による workflow 初期ステップ強制リセット");
}

TEST_F(BridgeDbTest, EngineMirrorsWriteOneRowOrGiveTheirErrorText) {
    // An empty optional means success for these mirror calls; a value would be the error text.
    // Role, kind and uploader are left to their defaults, which the query below shows as legal,
    // legal_redline and system.
    EXPECT_FALSE(_bridge_sync_contract_file("VQ-2026-000001", "a.docx", "/x/a.docx").has_value());
    // Without a path the file is recorded as logical_only. The path in the call above names a file
    // this test never creates, so "present" follows from a path being given.
    EXPECT_FALSE(
        _bridge_sync_contract_file("VQ-2026-000001", "b.docx", "", "legal", "legal_redline", "山田")
            .has_value());
    // The version counts up within the request: the second file gets 2 although its name differs.
    EXPECT_EQ(engine_rows("SELECT version_no, file_name, role, kind, storage_status, uploaded_by, "
                          "created_by_role FROM case_contract_files ORDER BY id"),
              (QStringList{"1|a.docx|legal|legal_redline|present|system|legal",
                           "2|b.docx|legal|legal_redline|logical_only|山田|legal"}));

    // The empty actor name is stored as "system", and the source column is filled in by the bridge
    // itself.
    EXPECT_FALSE(_bridge_sync_transition_log("VQ-2026-000001", "IN_REVIEW", "REQUESTER_WAITING",
                                             "workflow_return", "", "why")
                     .has_value());
    EXPECT_EQ(
        engine_rows("SELECT from_status, to_status, action, actor_name, reason, source "
                    "FROM case_transition_logs"),
        QStringList{"IN_REVIEW|REQUESTER_WAITING|workflow_return|system|why|workflow_bridge"});

    EXPECT_FALSE(_bridge_sync_approval_log("VQ-2026-000001", "approved").has_value());
    // The empty field between the bars is the reason, which defaults to an empty text. The final 1
    // says that the category is NULL and not an empty text.
    EXPECT_EQ(engine_rows("SELECT decision, reason, user, reason_category IS NULL FROM "
                          "approval_decision_logs"),
              QStringList{"approved||system|1"});

    // Removing the table makes the next write fail inside the engine store, while the workflow
    // database stays intact.
    engine_exec("DROP TABLE case_transition_logs");
    util::LogCapture log;
    // The statuses are arbitrary, because the write fails before they could matter.
    const std::optional<QString> failed =
        _bridge_sync_transition_log("VQ-2026-000001", "A", "B", "x");
    // The text is read through the optional below, so the test has to stop here if there is none.
    ASSERT_TRUE(failed.has_value());
    // The returned text starts with the name of the mirror, and the database error behind it names
    // the table. The caller gets this instead of an exception.
    EXPECT_TRUE(failed->startsWith("transition_log sync skipped: Exception: ")) << *failed;
    EXPECT_TRUE(failed->contains("case_transition_logs")) << *failed;
    // The failure is logged too, so it leaves a trace even when a caller ignores the returned
    // text.
    EXPECT_TRUE(log.contains("_bridge_sync_transition_log failed (non-fatal): "));
}

}  // namespace
