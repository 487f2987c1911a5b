// The invariant report, the override check under the authority modes and the manual-override
// row.
#include <gtest/gtest.h>

#include "intake/models.h"
#include "util/json_text.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_invariants.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// Each test starts with one request that has no workflow instance. Tests that need an instance
// call stand() to put the case into a chosen state.
class InvariantDbTest : public varrow::testing::WorkflowDbTest {
  protected:
    // The base set-up must run first, because the template lookup and the new request both use the
    // database it prepares.
    void SetUp() override {
        WorkflowDbTest::SetUp();
        std_id = standard_id();
        case_id = add_request("VQ-2026-000001");
    }
    // The case's request status, and an instance of the standard flow in that state on the
    // step with that key ("" none, "orphan" a step of another template).
    qint64 stand(const QString& request_status, const QString& inst_status, const QString& key) {
        // The states are written by plain SQL and not by workflow moves, so that the request
        // status and the instance can disagree in ways the checks have to detect.
        sql("UPDATE requests SET status = ? WHERE id = ?", request_status, case_id);
        const InstanceCreateResult r = create_instance(cfg, case_id, std_id);
        EXPECT_TRUE(r.ok) << r.error_message;
        // Stays empty for the key "", which leaves the instance without a current step.
        std::optional<qint64> step;
        if (key == "orphan")
            step = foreign_step_id();
        else if (!key.isEmpty())
            step = step_id(std_id, key);
        // Replaces the status and step that create_instance chose.
        sql("UPDATE case_workflow_instances SET status = ?, current_step_id = ? WHERE id = ?",
            inst_status, step, *r.instance_id);
        return *r.instance_id;
    }
    void set_mode(const QString& mode) {
        // There is no WHERE clause and no insert, so this relies on the settings row being there
        // already.
        sql("UPDATE workflow_runtime_settings SET authority_mode = ?", mode);
    }
    qint64 std_id = 0;
    qint64 case_id = 0;
};

// Keeps the order of the report, so comparing with an expected list checks the order as well as
// the codes.
QStringList codes(const InvariantReport& r) {
    QStringList out;
    for (const InvariantViolation& v : r.violations) out << v.code;
    return out;
}

// The expected status is the one the workflow calls for. It is also filled in when the actual
// status differs but is tolerated, and is std::nullopt where no status can be derived.
struct InvariantCase {
    const char* name;
    QString request_status;
    QString instance_status;
    QString step_key;
    QStringList expected_codes;
    std::optional<QString> expected_status;
};
void PrintTo(const InvariantCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class CheckInvariant : public InvariantDbTest,
                       public ::testing::WithParamInterface<InvariantCase> {};

// Puts the case into the row's state and compares the whole verdict. A report must be consistent
// exactly when it lists no violation.
TEST_P(CheckInvariant, ReportsTheViolationsOfTheState) {
    const InvariantCase& c = GetParam();
    stand(c.request_status, c.instance_status, c.step_key);
    const InvariantReport r = check_invariant(cfg, case_id);
    EXPECT_TRUE(r.is_workflow_case);
    EXPECT_EQ(r.request_id_text, "VQ-2026-000001");
    EXPECT_EQ(r.actual_status, c.request_status);
    EXPECT_EQ(codes(r), c.expected_codes);
    EXPECT_EQ(r.is_consistent, c.expected_codes.isEmpty());
    EXPECT_EQ(r.expected_status, c.expected_status);
}

// Means no violations in the first table and no overriding statuses in the second.
const QStringList NONE;

// While in progress, the current step decides. legal_review expects IN_REVIEW but tolerates
// RECEIVED; legal_manager expects LEGAL_MANAGER_REVIEW but tolerates RECEIVED, IN_REVIEW and
// READY_FOR_APPROVAL; audit expects COMPLETED. A returned instance expects REQUESTER_WAITING
// whichever of the two steps it stands on, and a completed one expects COMPLETED with no step at
// all. An orphan or absent step is a violation without an expected status, and a cancelled
// instance is not checked against the request status.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckInvariant,
    ::testing::Values(
        InvariantCase{"ReviewReceived", "RECEIVED", "in_progress", "legal_review", NONE,
                      QString("IN_REVIEW")},
        InvariantCase{"ReviewManagerReview",
                      "LEGAL_MANAGER_REVIEW",
                      "in_progress",
                      "legal_review",
                      {"status_mismatch"},
                      QString("IN_REVIEW")},
        InvariantCase{"ApprovalReceived", "RECEIVED", "in_progress", "legal_manager", NONE,
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"ApprovalInReview", "IN_REVIEW", "in_progress", "legal_manager", NONE,
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"ApprovalReady", "READY_FOR_APPROVAL", "in_progress", "legal_manager", NONE,
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"ApprovalRequesterWaiting",
                      "REQUESTER_WAITING",
                      "in_progress",
                      "legal_manager",
                      {"status_mismatch"},
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"ApprovalLegalQuestion",
                      "LEGAL_QUESTION",
                      "in_progress",
                      "legal_manager",
                      {"status_mismatch"},
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"ApprovalCompleted",
                      "COMPLETED",
                      "in_progress",
                      "legal_manager",
                      {"status_mismatch"},
                      QString("LEGAL_MANAGER_REVIEW")},
        InvariantCase{"AuditNotCompleted",
                      "READY_FOR_APPROVAL",
                      "in_progress",
                      "audit",
                      {"status_mismatch"},
                      QString("COMPLETED")},
        InvariantCase{"AuditCompleted", "COMPLETED", "in_progress", "audit", NONE,
                      QString("COMPLETED")},
        InvariantCase{"ReturnedInReview",
                      "IN_REVIEW",
                      "returned",
                      "draft",
                      {"returned_not_requester_waiting"},
                      QString("REQUESTER_WAITING")},
        InvariantCase{"ReturnedWaiting", "REQUESTER_WAITING", "returned", "legal_review", NONE,
                      QString("REQUESTER_WAITING")},
        InvariantCase{"CompletedReady",
                      "READY_FOR_APPROVAL",
                      "completed",
                      "",
                      {"completed_mismatch"},
                      QString("COMPLETED")},
        InvariantCase{"OrphanStep",
                      "IN_REVIEW",
                      "in_progress",
                      "orphan",
                      {"orphan_current_step"},
                      std::nullopt},
        InvariantCase{
            "NoCurrentStep", "IN_REVIEW", "in_progress", "", {"no_current_step"}, std::nullopt},
        InvariantCase{"CancelledAnything", "LEGAL_QUESTION", "cancelled", "legal_manager", NONE,
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes one case through several states in turn, each built on the one before, so the order of the
// blocks matters.
TEST_F(InvariantDbTest, ReportTextsAndLegacyCase) {
    // A request without an instance is a legacy case: it counts as consistent, and a note says
    // why.
    InvariantReport r = check_invariant(cfg, case_id);
    EXPECT_FALSE(r.is_workflow_case);
    EXPECT_TRUE(r.is_consistent);
    EXPECT_EQ(r.notes, QStringList{"legacy case (workflow_instance なし)"});

    // An id that no request has is answered with a note and not with an exception.
    r = check_invariant(cfg, 999);
    EXPECT_EQ(r.notes, QStringList{"case_db_id=999 が requests に存在しません。"});

    const qint64 inst = stand("RECEIVED", "in_progress", "legal_review");
    r = check_invariant(cfg, case_id);
    EXPECT_EQ(r.instance_id, inst);
    // RECEIVED is not the expected IN_REVIEW, but the review step allows it. The report stays free
    // of violations and explains the tolerance in its second note.
    EXPECT_EQ(r.notes, (QStringList{"current_step: #2 法務確認 (review)",
                                    "status=RECEIVED は step_type =review の許容集合に含まれるため "
                                    "status_mismatch 扱いしない (workflow current_step 正典 / "
                                    "legacy 補助方針)"}));

    // Only the request changes here; the instance stays on legal_review. LEGAL_MANAGER_REVIEW is
    // outside what a review step tolerates, so the difference now becomes a violation.
    sql("UPDATE requests SET status = 'LEGAL_MANAGER_REVIEW'");
    r = check_invariant(cfg, case_id);
    // An assertion that stops the test, because the first violation is read right after it.
    ASSERT_EQ(r.violations.size(), 1u);
    const InvariantViolation& v = r.violations[0];
    EXPECT_EQ(v.message,
              "in_progress 不変量違反: 期待 status='IN_REVIEW' (step_type='review') vs "
              "実際='LEGAL_MANAGER_REVIEW'");
    EXPECT_EQ(v.expected_status, QString("IN_REVIEW"));
    EXPECT_EQ(v.actual_status, QString("LEGAL_MANAGER_REVIEW"));
    EXPECT_EQ(v.instance_status, QString("in_progress"));
    EXPECT_EQ(v.current_step_id, step_id(std_id, "legal_review"));
    EXPECT_EQ(v.current_step_key, "legal_review");
    EXPECT_EQ(v.current_step_type, "review");

    // The id belongs to a step of another template. The message names the instance's own template,
    // which is where the step is looked for.
    const qint64 other = foreign_step_id();
    sql("UPDATE case_workflow_instances SET current_step_id = ?", other);
    r = check_invariant(cfg, case_id);
    ASSERT_EQ(r.violations.size(), 1u);
    EXPECT_EQ(r.violations[0].message,
              QStringLiteral("current_step_id=%1 は workflow_steps に存在しません (template_id=%2)")
                  .arg(other)
                  .arg(std_id));
}

// IN_REVIEW would suit this step, so the changed type alone causes the violation. A type without a
// mapping is reported and does not pass as consistent.
TEST_F(InvariantDbTest, ACustomStepTypeOutsideTheTablesIsUnmapped) {
    stand("IN_REVIEW", "in_progress", "legal_review");
    sql("UPDATE workflow_steps SET step_type = 'escalation' WHERE id = ?",
        step_id(std_id, "legal_review"));
    const InvariantReport r = check_invariant(cfg, case_id);
    EXPECT_EQ(codes(r), QStringList{"unmapped_step_type"});
    EXPECT_EQ(r.violations[0].message,
              "step_type='escalation' に対応する暫定マッピングがありません");
}

// The instances are created in reverse, the second case first, so the expected list shows an order
// by case id and not by creation.
TEST_F(InvariantDbTest, ListsWorkflowCasesAscendingAndEmptyOnError) {
    const qint64 second = add_request("VQ-2026-000002");
    ASSERT_TRUE(create_instance(cfg, second, std_id).ok);
    ASSERT_TRUE(create_instance(cfg, case_id, std_id).ok);
    EXPECT_EQ(list_workflow_case_ids(cfg), (std::vector<qint64>{case_id, second}));
    sql("DROP TABLE case_workflow_logs");
    sql("DROP TABLE case_workflow_instances");
    util::LogCapture log;
    // With the instance table gone the query fails. The listing must return an empty list and log
    // the error, and check_invariant must put the failure into its only note; neither may throw.
    EXPECT_TRUE(list_workflow_case_ids(cfg).empty());
    EXPECT_TRUE(log.contains("list_workflow_case_ids failed: ")) << log.lines().join("\n");
    const InvariantReport r = check_invariant(cfg, case_id);
    ASSERT_EQ(r.notes.size(), 1);
    EXPECT_TRUE(r.notes[0].startsWith("instance lookup failed: ")) << r.notes[0];
}

// One authority mode and workflow state, with the statuses that would count as overrides in it.
struct OverrideCase {
    const char* name;
    QString mode;
    QString instance_status;  // "" no instance
    QString step_key;
    QStringList overriding;  // the new statuses reported as overrides
};
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

class CheckOverride : public InvariantDbTest, public ::testing::WithParamInterface<OverrideCase> {};

// Tries each status as the new one and collects those reported as overrides. No tolerance applies
// here: RECEIVED on a review step passes check_invariant but counts as an override.
TEST_P(CheckOverride, ReportsEveryDepartureFromTheSingleExpectedStatus) {
    const OverrideCase& c = GetParam();
    set_mode(c.mode);
    // Without an instance status no instance is created, so the case stays a legacy one.
    if (!c.instance_status.isEmpty()) stand("IN_REVIEW", c.instance_status, c.step_key);
    QStringList reported;
    for (const QString& s : intake::Status::ALL) {
        const OverrideInfo info = check_workflow_override(cfg, case_id, s);
        // The mode is returned for each status, also where no override is possible.
        EXPECT_EQ(info.authority_mode, c.mode);
        EXPECT_EQ(info.actual_new_status, s);
        if (info.is_override) reported << s;
    }
    EXPECT_EQ(reported, c.overriding);
}

// The entries must keep the order of Status::ALL, since the test collects statuses in that order
// and compares the lists as a whole.
const QStringList ALL_BUT_IN_REVIEW = {"RECEIVED",           "LEGAL_QUESTION",
                                       "REQUESTER_WAITING",  "LEGAL_MANAGER_REVIEW",
                                       "READY_FOR_APPROVAL", "COMPLETED"};
const QStringList ALL_BUT_WAITING = {"RECEIVED",           "IN_REVIEW",
                                     "LEGAL_QUESTION",     "LEGAL_MANAGER_REVIEW",
                                     "READY_FOR_APPROVAL", "COMPLETED"};

// Shadow and authoritative modes must detect the same overrides, and off detects none. There must
// also be an instance that is in progress on a step, or returned. A completed instance reports
// nothing here, although check_invariant does expect COMPLETED for it.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckOverride,
    ::testing::Values(
        OverrideCase{"OffNeverOverrides", "off", "in_progress", "legal_review", NONE},
        OverrideCase{"ShadowReview", "shadow", "in_progress", "legal_review", ALL_BUT_IN_REVIEW},
        OverrideCase{"AuthoritativeReview", "authoritative", "in_progress", "legal_review",
                     ALL_BUT_IN_REVIEW},
        OverrideCase{"ShadowReturned", "shadow", "returned", "draft", ALL_BUT_WAITING},
        OverrideCase{"ShadowWithoutInstance", "shadow", "", "", NONE},
        OverrideCase{"ShadowCompleted", "shadow", "completed", "", NONE},
        OverrideCase{"ShadowCancelled", "shadow", "cancelled", "legal_review", NONE},
        OverrideCase{"ShadowNoCurrentStep", "shadow", "in_progress", "", NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the texts for a departure and for a match, and then the fallback when the settings cannot
// be read.
TEST_F(InvariantDbTest, OverrideNotesAndFailure) {
    set_mode("shadow");
    const qint64 inst = stand("IN_REVIEW", "in_progress", "legal_manager");
    // check_invariant tolerates READY_FOR_APPROVAL on this approval step, but as a new status it
    // still departs from the single expected one.
    OverrideInfo info = check_workflow_override(cfg, case_id, "READY_FOR_APPROVAL");
    EXPECT_TRUE(info.is_override);
    EXPECT_EQ(info.instance_id, inst);
    EXPECT_EQ(info.expected_status, QString("LEGAL_MANAGER_REVIEW"));
    EXPECT_EQ(info.current_step_key, "legal_manager");
    EXPECT_EQ(info.current_step_type, "approval");
    EXPECT_EQ(info.notes,
              QStringList{"逸脱検出: expected=LEGAL_MANAGER_REVIEW vs new=READY_FOR_APPROVAL"});
    // A matching status also leaves a note, so a note alone does not mean an override.
    info = check_workflow_override(cfg, case_id, "LEGAL_MANAGER_REVIEW");
    EXPECT_EQ(info.notes, QStringList{"expected と一致: LEGAL_MANAGER_REVIEW"});

    // Without this table the mode cannot be read. COMPLETED would be an override in shadow mode,
    // so a false result here shows the fallback at work: the check reports no override, and the
    // error goes to the note and the log.
    sql("DROP TABLE workflow_runtime_settings");
    util::LogCapture log;
    info = check_workflow_override(cfg, case_id, "COMPLETED");
    EXPECT_FALSE(info.is_override);
    ASSERT_EQ(info.notes.size(), 1);
    EXPECT_TRUE(info.notes[0].startsWith("check failed: ")) << info.notes[0];
    EXPECT_TRUE(log.contains("check_workflow_override fallback to no-op: "))
        << log.lines().join("\n");
}

// Logs the same override twice, first without an instance and then with one, and checks the
// written row field by field.
TEST_F(InvariantDbTest, ManualOverrideRow) {
    ManualOverrideInput in;
    in.old_legacy_status = "IN_REVIEW";
    in.new_legacy_status = "COMPLETED";
    in.expected_legacy_status = QString("IN_REVIEW");
    in.reason = "急ぎのため";
    in.authority_mode = "authoritative";
    // A log row belongs to an instance. Without one the call writes nothing and returns no id.
    EXPECT_FALSE(log_manual_override(cfg, case_id, in).has_value()) << "no instance";
    EXPECT_EQ(count("case_workflow_logs"), 0);

    // The request already has the new status when the row is logged, so the old status can only
    // come from the input.
    const qint64 inst = stand("COMPLETED", "in_progress", "legal_review");
    // The user holds two roles; the row is expected to record one of them, "legal".
    in.actor = login("legal9", {"legal", "approver"});
    const std::optional<qint64> id = log_manual_override(cfg, case_id, in);
    ASSERT_TRUE(id.has_value());
    // The history runs from oldest to newest, so the row just written is the last.
    const CaseWorkflowLog row = list_history(cfg, inst).back();
    EXPECT_EQ(row.id, *id);
    EXPECT_EQ(row.action_type, "manual_override");
    EXPECT_EQ(row.from_step_id, step_id(std_id, "legal_review"));
    // An override changes the request status but not the workflow position, so both ends of the
    // row are the same step.
    EXPECT_EQ(row.to_step_id, row.from_step_id);
    EXPECT_EQ(row.actor_user_id, in.actor->user_id);
    EXPECT_EQ(row.actor_role, "legal");
    EXPECT_EQ(row.comment, "急ぎのため");
    // Compared as exact text, so the key order, the blank after each colon and comma, and the
    // unquoted step id are all part of the expected format.
    EXPECT_EQ(row.metadata_json,
              QStringLiteral("{\"trigger\": \"_on_status_change_wedge\", \"authority_mode\": "
                             "\"authoritative\", \"old_legacy_status\": \"IN_REVIEW\", "
                             "\"new_legacy_status\": \"COMPLETED\", \"expected_legacy_status\": "
                             "\"IN_REVIEW\", \"current_step_id\": %1, \"current_step_key\": "
                             "\"legal_review\", \"current_step_type\": \"review\"}")
                  .arg(step_id(std_id, "legal_review")));
    // Nothing else moves.
    EXPECT_EQ(get_instance(cfg, inst)->status, "in_progress");
    // stand() wrote this status before the override was logged; logging must leave it alone.
    EXPECT_EQ(value("SELECT status FROM requests WHERE id = ?", case_id).toString(), "COMPLETED");
}

}  // namespace
