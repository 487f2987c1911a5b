// Role routing: who a status or step waits for, the assignee match, the approver's kinds, the
// legal manager's count, the route settings in force and the waiting role of a case.
#include "workflow/role_routing.h"

#include <gtest/gtest.h>

#include "access/auth_repository.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;
using access::ApprovalSettings;
using access::UserSession;

namespace {

// Sets only the two route fields that the tables vary; the rest keep the defaults of
// ApprovalSettings. The manager step tests count on that, since STD_FULL has to come out with the
// manager step active without require_legal_manager being set.
ApprovalSettings route(const QString& mode, const QString& flow) {
    ApprovalSettings s;
    s.operation_mode = mode;
    s.approval_flow_type = flow;
    return s;
}

// Fills only the three fields that matter for routing. The step has no key, order or template, so
// it suits the functions that take a step directly and is not meant for storing.
WorkflowStep step(const QString& type, const QString& assignee_type, const QString& value) {
    WorkflowStep s;
    s.step_type = type;
    s.assignee_type = assignee_type;
    s.assignee_value = value;
    return s;
}

// One row for get_waiting_role. An empty step leaves the answer to the status and the route; an
// empty expected value means that the case waits for no role, which is different from an empty
// role name.
struct WaitingCase {
    const char* name;
    QString status;
    ApprovalSettings settings;
    std::optional<WorkflowStep> step;
    std::optional<QString> expected;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class GetWaitingRole : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(GetWaitingRole, GivesTheRoleOfTheStepOrTheStatusRule) {
    const WaitingCase& c = GetParam();
    EXPECT_EQ(get_waiting_role(c.status, c.settings, c.step), c.expected);
}

// The route on which both the manager step and the approval step are active. It is shared by the
// tests below, so a test that needs a variation copies it first.
const ApprovalSettings STD_FULL = route("standard", "full");

// The rows show the order of precedence. COMPLETED wins over any step; then a role step with a
// value names its role; then the step type gives the role; last comes the status with the route.
// Example: IN_REVIEW at an approval step assigned to user 7 gives approver, because 7 is no role
// and the type decides, while a custom step has no role of its own and IN_REVIEW then gives legal.
// The names become test name suffixes, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, GetWaitingRole,
    ::testing::Values(
        WaitingCase{"CompletedIsNobodysTurnEvenAtARoleStep", "COMPLETED", STD_FULL,
                    step("review", "role", "legal"), std::nullopt},
        WaitingCase{"RoleStepNamesItsRole", "IN_REVIEW", STD_FULL,
                    step("approval", "role", "legal_manager"), QString("legal_manager")},
        WaitingCase{"UserStepFallsToItsType", "IN_REVIEW", STD_FULL, step("approval", "user", "7"),
                    QString("approver")},
        WaitingCase{"EmptyRoleFallsToItsType", "IN_REVIEW", STD_FULL, step("draft", "role", ""),
                    QString("requester")},
        WaitingCase{"CustomStepGoesToTheStatusRule", "IN_REVIEW", STD_FULL,
                    step("custom", "department", "3"), QString("legal")},
        WaitingCase{"ReceivedSingleLegal", "RECEIVED", route("single_legal", "full"), std::nullopt,
                    QString("legal_manager")},
        WaitingCase{"ReceivedManagerOnly", "RECEIVED", route("standard", "manager_only"),
                    std::nullopt, QString("legal_manager")},
        WaitingCase{"ReceivedSkipManager", "RECEIVED", route("standard", "skip_manager"),
                    std::nullopt, QString("legal")},
        WaitingCase{"LegalQuestion", "LEGAL_QUESTION", STD_FULL, std::nullopt,
                    QString("requester")},
        WaitingCase{"RequesterWaiting", "REQUESTER_WAITING", STD_FULL, std::nullopt,
                    QString("requester")},
        WaitingCase{"ManagerReview", "LEGAL_MANAGER_REVIEW", STD_FULL, std::nullopt,
                    QString("legal_manager")},
        WaitingCase{"ReadyForApproval", "READY_FOR_APPROVAL", STD_FULL, std::nullopt,
                    QString("approver")},
        WaitingCase{"UnknownStatus", "SOMETHING", STD_FULL, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The table row for an unknown status sees only the empty answer, which a completed case gives
// too. Here the warning is checked as well, so the capture has to exist before the call.
TEST(GetWaitingRoleLog, UnknownStatusIsWarned) {
    util::LogCapture log;
    EXPECT_FALSE(get_waiting_role("BOGUS", STD_FULL).has_value());
    EXPECT_TRUE(log.contains("[WARNING] role_routing: 未知のステータス: BOGUS"))
        << log.lines().join("\n");
}

// The primary role is not checked against the role list. The row RoleOnlyAsPrimary needs that: a
// session holding only legal, with legal_manager as its primary role.
UserSession session(qint64 id, const QStringList& roles, const QString& primary,
                    const QList<qint64>& dept_ids = {}, const QStringList& dept_codes = {}) {
    UserSession s;
    s.user_id = id;
    s.role_codes = roles;
    s.primary_role = primary;
    s.department_ids = dept_ids;
    s.department_codes = dept_codes;
    return s;
}

struct MatchCase {
    const char* name;
    WorkflowStep step;
    UserSession who;
    bool expected;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class AssigneeMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AssigneeMatch, ComparesTheSessionWithTheStep) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(user_matches_step_assignee(c.who, c.step), c.expected);
}

// User 7 in department 3, code dept_legal. The rows below play on these values: the same
// department is matched once by its id and once by its code, and user 7 is tried against 7, 07 and
// 8.
const UserSession LEGAL7 = session(7, {"legal"}, "legal", {3}, {"dept_legal"});

// Ids are compared as text, so 07 does not match user 7. Blanks around a value are dropped before
// comparing: the padded department code still matches, and a role value of two blanks counts as
// empty and matches nobody. Only a dynamic step may match with an empty value, because there the
// step type gives the role: review asks for legal, final_approval for approver, and audit has no
// role, so not even an auditor matches.
INSTANTIATE_TEST_SUITE_P(
    Table, AssigneeMatch,
    ::testing::Values(
        MatchCase{"UserById", step("review", "user", "7"), LEGAL7, true},
        MatchCase{"UserWithLeadingZeroIsAnotherText", step("review", "user", "07"), LEGAL7, false},
        MatchCase{"OtherUser", step("review", "user", "8"), LEGAL7, false},
        MatchCase{"RoleHeld", step("review", "role", "legal"), LEGAL7, true},
        MatchCase{"RoleNotHeld", step("approval", "role", "legal_manager"), LEGAL7, false},
        MatchCase{"RoleOnlyAsPrimary", step("approval", "role", "legal_manager"),
                  session(2, {"legal"}, "legal_manager"), true},
        MatchCase{"DepartmentById", step("review", "department", "3"), LEGAL7, true},
        MatchCase{"DepartmentCodeWithBlanks", step("review", "department", "  dept_legal "), LEGAL7,
                  true},
        MatchCase{"OtherDepartment", step("review", "department", "4"), LEGAL7, false},
        MatchCase{"EmptyValueMatchesNobody", step("review", "role", "  "), LEGAL7, false},
        MatchCase{"UnknownAssigneeType", step("review", "team", "legal"), LEGAL7, false},
        // A dynamic step is answered by the holders of its type's role only.
        MatchCase{"DynamicReviewHolderOfLegal", step("review", "dynamic", ""), LEGAL7, true},
        MatchCase{"DynamicApprovalNotApprover", step("approval", "dynamic", "anyone"), LEGAL7,
                  false},
        MatchCase{"DynamicFinalApprover", step("final_approval", "dynamic", ""),
                  session(9, {"approver"}, "approver"), true},
        MatchCase{"DynamicAuditHasNoRole", step("audit", "dynamic", "x"),
                  session(9, {"auditor"}, "auditor"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Either side may be missing, for instance when nobody is logged in; the answer is then false and
// not an error.
TEST(AssigneeMatchMissing, NoSessionOrNoStepIsFalse) {
    EXPECT_FALSE(user_matches_step_assignee(std::nullopt, step("review", "role", "legal")));
    EXPECT_FALSE(user_matches_step_assignee(LEGAL7, std::nullopt));
}

// These predicates need no database: status, role and settings are all passed in. Each group pairs
// a positive with a negative answer, so a predicate that returned a constant would fail.
TEST(StatusPredicates, FollowTheStatusRuleAndTheRoute) {
    const ApprovalSettings no_approval = route("standard", "no_approval");
    // is_case_actionable_by_role
    EXPECT_FALSE(is_case_actionable_by_role("COMPLETED", "system_admin", STD_FULL));
    // An auditor cannot act on a case in review while system_admin can, but the line above shows
    // that completion stops even system_admin.
    EXPECT_FALSE(is_case_actionable_by_role("IN_REVIEW", "auditor", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("IN_REVIEW", "system_admin", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("IN_REVIEW", "legal", STD_FULL));
    // The relation between the two legal roles is one-sided: legal_manager may act while legal is
    // awaited, but legal may not act at LEGAL_MANAGER_REVIEW. Nor does the manager's reach extend
    // to READY_FOR_APPROVAL, which belongs to the approver.
    EXPECT_FALSE(is_case_actionable_by_role("LEGAL_MANAGER_REVIEW", "legal", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("IN_REVIEW", "legal_manager", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("LEGAL_MANAGER_REVIEW", "legal_manager", STD_FULL));
    EXPECT_FALSE(is_case_actionable_by_role("READY_FOR_APPROVAL", "legal_manager", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("READY_FOR_APPROVAL", "approver", STD_FULL));
    EXPECT_TRUE(is_case_actionable_by_role("LEGAL_QUESTION", "requester", STD_FULL));
    EXPECT_FALSE(is_case_actionable_by_role("IN_REVIEW", "sales", STD_FULL));
    // is_role_waiting
    EXPECT_TRUE(is_role_waiting("RECEIVED", "legal", STD_FULL));
    // With single_legal a received case waits for legal_manager, so legal is no longer the waiting
    // role, although the status is the same as in the line before.
    EXPECT_FALSE(is_role_waiting("RECEIVED", "legal", route("single_legal", "full")));
    EXPECT_FALSE(is_role_waiting("COMPLETED", "legal", STD_FULL));
    // is_status_relevant_for_role
    EXPECT_TRUE(is_status_relevant_for_role("IN_REVIEW", "approver", STD_FULL));
    // Without an approval step the approver loses interest in READY_FOR_APPROVAL only;
    // REQUESTER_WAITING stays relevant to him, and other roles are not affected by the route here.
    EXPECT_FALSE(is_status_relevant_for_role("READY_FOR_APPROVAL", "approver", no_approval));
    EXPECT_TRUE(is_status_relevant_for_role("REQUESTER_WAITING", "approver", no_approval));
    EXPECT_TRUE(is_status_relevant_for_role("IN_REVIEW", "legal", no_approval));
    // route steps
    EXPECT_FALSE(is_approval_step_active(no_approval));
    EXPECT_TRUE(is_approval_step_active(route("standard", "skip_manager")));
    EXPECT_FALSE(is_manager_step_active(route("standard", "skip_manager")));
    // The manager step can be switched off in two independent ways: by the flow skip_manager,
    // tested just above, or by this flag while the flow is still full. Both must be checked
    // wherever the step matters.
    ApprovalSettings no_manager = STD_FULL;
    no_manager.require_legal_manager = false;
    EXPECT_FALSE(is_manager_step_active(no_manager));
    EXPECT_TRUE(is_manager_step_active(STD_FULL));
    // On the full flow the approver sees a case before his turn comes. With no_approval he does
    // not see it during review, yet completed cases remain visible to him.
    EXPECT_TRUE(should_approver_see_case("IN_REVIEW", STD_FULL));
    EXPECT_FALSE(should_approver_see_case("IN_REVIEW", no_approval));
    EXPECT_TRUE(should_approver_see_case("COMPLETED", no_approval));
}

// Each test starts with one request that has no workflow instance, so the answers without a
// workflow can be checked before attach_at is called. As there is then a single instance, later
// UPDATE statements can do without a WHERE clause.
class RoleRoutingDbTest : public varrow::testing::WorkflowDbTest {
  protected:
    void SetUp() override {
        // Must run first: the template lookup and the new request below work on the database of
        // the base fixture.
        WorkflowDbTest::SetUp();
        std_id = standard_id();
        case_id = add_request("VQ-2026-000001");
    }
    // An instance of the standard flow standing on the step with that key.
    void attach_at(const QString& key) {
        // The instance is created by the service and then moved by plain SQL, so a test can start
        // at any step without passing the ones before it. The helper has to return void, because
        // ASSERT_TRUE leaves the function with a plain return.
        const InstanceCreateResult r = create_instance(cfg, case_id, std_id);
        ASSERT_TRUE(r.ok) << r.error_message;
        sql("UPDATE case_workflow_instances SET current_step_id = ? WHERE id = ?",
            step_id(std_id, key), *r.instance_id);
    }
    qint64 std_id = 0;
    qint64 case_id = 0;
};

// An approval step gives intermediate and a final_approval step gives final; other steps and a
// finished instance give nothing. Without a session the step alone decides, while with a session
// the step must also be assigned to that user, which is why the approver gets no answer at the
// manager's step.
TEST_F(RoleRoutingDbTest, ApproverWaitingKindByCurrentStep) {
    const UserSession approver = session(50, {"approver"}, "approver");
    const UserSession manager = session(51, {"legal_manager"}, "legal_manager");
    EXPECT_FALSE(get_approver_waiting_kind(cfg, case_id).has_value()) << "no instance";

    attach_at("legal_manager");  // approval step assigned to the role legal_manager
    EXPECT_EQ(get_approver_waiting_kind(cfg, case_id), QString("intermediate"));
    EXPECT_EQ(get_approver_waiting_kind(cfg, case_id, manager), QString("intermediate"));
    EXPECT_FALSE(get_approver_waiting_kind(cfg, case_id, approver).has_value());

    sql("UPDATE case_workflow_instances SET current_step_id = ?", step_id(std_id, "approver"));
    EXPECT_EQ(get_approver_waiting_kind(cfg, case_id, approver), QString("final"));
    sql("UPDATE case_workflow_instances SET current_step_id = ?", step_id(std_id, "audit"));
    EXPECT_FALSE(get_approver_waiting_kind(cfg, case_id).has_value());
    sql("UPDATE case_workflow_instances SET current_step_id = NULL, status = 'completed'");
    EXPECT_FALSE(get_approver_waiting_kind(cfg, case_id).has_value());
}

// The answer is true unless the case stands on an approval step that is not assigned to this
// session. No instance and a review step therefore both give true, the latter even without a
// session.
TEST_F(RoleRoutingDbTest, LegalManagerCountsOnlyApprovalStepsAssignedToHim) {
    const UserSession manager = session(51, {"legal_manager"}, "legal_manager");
    EXPECT_TRUE(should_show_lmr_for_legal_manager(cfg, case_id, manager)) << "no instance";

    attach_at("legal_review");
    EXPECT_TRUE(should_show_lmr_for_legal_manager(cfg, case_id, std::nullopt));

    sql("UPDATE case_workflow_instances SET current_step_id = ?", step_id(std_id, "legal_manager"));
    EXPECT_TRUE(should_show_lmr_for_legal_manager(cfg, case_id, manager));
    EXPECT_FALSE(should_show_lmr_for_legal_manager(cfg, case_id, std::nullopt));
    // The step now belongs to user 99. The manager has id 51, and holding the role legal_manager
    // no longer helps him, so his answer turns from true to false.
    sql("UPDATE workflow_steps SET assignee_type = 'user', assignee_value = '99' WHERE id = ?",
        step_id(std_id, "legal_manager"));
    EXPECT_FALSE(should_show_lmr_for_legal_manager(cfg, case_id, manager));
}

// Goes through the sources in order of strength: a route saved by a user, then the configuration's
// flag, then the stored row nobody has saved, and fixed defaults when the database cannot be read.
TEST_F(RoleRoutingDbTest, SettingsInForce) {
    cfg.single_legal_mode = true;
    ApprovalSettings s = get_settings_safe(cfg);
    EXPECT_EQ(s.operation_mode, "single_legal");
    EXPECT_EQ(s.approval_flow_type, "manager_only");
    // Id 0 and the missing updated_by show that these settings were built from the flag and not
    // taken from a row that somebody saved.
    EXPECT_EQ(s.id, 0);
    EXPECT_FALSE(s.updated_by.has_value());

    // Once an administrator saved the route, the configuration's flag no longer counts.
    const qint64 admin = add_user("admin1");
    sql("UPDATE approval_settings SET operation_mode = 'standard', approval_flow_type = 'full', "
        "updated_by = ?",
        admin);
    s = get_settings_safe(cfg);
    EXPECT_EQ(s.operation_mode, "standard");
    EXPECT_EQ(s.approval_flow_type, "full");

    cfg.single_legal_mode = false;
    // updated_by is what marks a route as saved by someone. With it cleared and the flag off, the
    // stored row still counts, so skip_manager comes through.
    sql("UPDATE approval_settings SET updated_by = NULL, approval_flow_type = 'skip_manager'");
    EXPECT_EQ(get_settings_safe(cfg).approval_flow_type, "skip_manager");

    // Kept to the end because nothing in this test can reach the database through cfg afterwards.
    // The result is the standard, full route and no longer the stored skip_manager.
    cfg.db_path = dir.path();  // a folder: the database cannot be opened
    s = get_settings_safe(cfg);
    EXPECT_EQ(s.operation_mode, "standard");
    EXPECT_EQ(s.approval_flow_type, "full");
}

TEST_F(RoleRoutingDbTest, WaitingRoleOfACase) {
    // Without an instance the status rule answers alone. Once attached, the role step wins:
    // IN_REVIEW by itself would give legal, but the step names legal_manager.
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id, QString("READY_FOR_APPROVAL")), "approver");
    attach_at("legal_manager");
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id, QString("IN_REVIEW")), "legal_manager");

    // For a case, a step assigned to a user goes to the status rule and not to the step type. This
    // differs from get_waiting_role, where an approval step for a user gives approver; here
    // RECEIVED gives legal_manager on the single_legal route and legal on the stored one.
    sql("UPDATE workflow_steps SET assignee_type = 'user', assignee_value = '5' WHERE id = ?",
        step_id(std_id, "legal_manager"));
    EXPECT_EQ(
        get_waiting_role_for_case(cfg, case_id, QString("RECEIVED"), route("single_legal", "full")),
        "legal_manager");
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id, QString("RECEIVED")), "legal");
    util::LogCapture log;
    // With no status passed, none is looked up from the case: the status counts as unknown, a
    // warning is logged and the answer is an empty text.
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id), "");
    EXPECT_TRUE(log.contains("未知のステータス: ")) << log.lines().join("\n");

    // A current step its template does not hold: the fallback.
    sql("UPDATE case_workflow_instances SET current_step_id = ?", foreign_step_id());
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id, QString("IN_REVIEW")), "legal");
}

// A failing read must not break the callers. They answer as for a case without a workflow: the
// manager's count says true, the approver's kind is empty and the waiting role comes from the
// status, so IN_REVIEW gives legal.
TEST_F(RoleRoutingDbTest, UnreadableInstancesCountAsNoWorkflow) {
    attach_at("legal_manager");
    // Checked before the tables go, so that the false below can only come from the failed read and
    // not from a case that never had a workflow.
    EXPECT_TRUE(is_workflow_case(cfg, case_id));
    sql("DROP TABLE case_workflow_logs");
    sql("DROP TABLE case_workflow_instances");
    util::LogCapture log;
    EXPECT_FALSE(is_workflow_case(cfg, case_id));
    EXPECT_TRUE(
        log.contains("[WARNING] workflow_bridge_service: is_workflow_case fallback to "
                     "False: "))
        << log.lines().join("\n");
    EXPECT_TRUE(should_show_lmr_for_legal_manager(cfg, case_id, std::nullopt));
    EXPECT_FALSE(get_approver_waiting_kind(cfg, case_id).has_value());
    EXPECT_EQ(get_waiting_role_for_case(cfg, case_id, QString("IN_REVIEW")), "legal");
}

}  // namespace

namespace {

// Cases at every kind of position (none, each step kind and assignee kind, a completed and a
// returned instance, a step that left its template, a step deleted since) and sessions of every
// kind: the one read for many cases answers each as the per-case operations answer it.
class CaseRoutingTest : public varrow::testing::WorkflowDbTest {
  protected:
    // Writes the instance row directly instead of calling create_instance, so that positions the
    // service would not produce can be set up, such as no step or a step of another template. The
    // template is the standard one in every case.
    qint64 add_at(const QString& number, std::optional<qint64> step,
                  const QString& status = QStringLiteral("in_progress")) {
        const qint64 id = add_request(number);
        sql("INSERT INTO case_workflow_instances (case_id, template_id, current_step_id, status) "
            "VALUES (?, ?, ?, ?)",
            id, standard_id(), step, status);
        return id;
    }
    // Adds a step to the standard template and returns its id for add_at. The order number rises
    // with each call, 91 for the first and 92 for the second, so no two added steps share one.
    qint64 add_step(const QString& key, const QString& type, const QString& assignee_type,
                    const QString& value) {
        WorkflowStep s;
        s.template_id = standard_id();
        s.step_order = ++extra_order;
        s.step_key = key;
        s.step_name = key;
        s.step_type = type;
        s.assignee_type = assignee_type;
        s.assignee_value = value;
        return WorkflowStepRepo::insert(cfg, s);
    }
    int extra_order = 90;
};

TEST_F(CaseRoutingTest, AnswersEveryCaseAsThePerCaseOperations) {
    const qint64 std_id = standard_id();
    // The order of this list matters: the checks at the end use fixed positions. Index 0 has no
    // instance, and 1 to 5 are the standard steps, so cases[3] stands at legal_manager and
    // cases[4] at approver.
    QList<qint64> cases = {add_request("VQ-2026-000001")};
    for (const char* key : {"draft", "legal_review", "legal_manager", "approver", "audit"})
        cases << add_at(QStringLiteral("VQ-%1").arg(QLatin1String(key)), step_id(std_id, key));
    // The assignees are chosen to fit some sessions and not others: user 51 is the manager's
    // session, department sales belongs to session 52, and the dynamic final step is open to both
    // holders of approver.
    cases << add_at("VQ-user", add_step("u", StepType::APPROVAL, AssigneeType::USER, "51"));
    cases << add_at("VQ-dept",
                    add_step("d", StepType::APPROVAL, AssigneeType::DEPARTMENT, "sales"));
    cases << add_at("VQ-dyn", add_step("y", StepType::FINAL_APPROVAL, AssigneeType::DYNAMIC, ""));
    cases << add_at("VQ-blank", add_step("b", StepType::APPROVAL, AssigneeType::ROLE, ""));
    cases << add_at("VQ-done", std::nullopt, "completed");
    cases << add_at("VQ-back", step_id(std_id, "legal_manager"), "returned");
    cases << add_at("VQ-foreign", foreign_step_id());
    const qint64 gone = add_step("g", StepType::APPROVAL, AssigneeType::ROLE, "approver");
    cases << add_at("VQ-gone", gone);
    {
        // The instance was added while its step still existed; now the step is deleted under it.
        // SQLite keeps the foreign key setting per connection, so a connection of its own is used,
        // and the block closes it before the reads begin.
        SQLite::Database raw(cfg.resolved_db_path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("PRAGMA foreign_keys = OFF");
        raw.exec(
            QStringLiteral("DELETE FROM workflow_steps WHERE id = %1").arg(gone).toStdString());
    }
    cases << 987654;  // no such request

    const std::vector<std::optional<UserSession>> sessions = {
        std::nullopt, session(50, {"approver"}, "approver"),
        session(51, {"legal_manager"}, "legal_manager"),
        session(52, {"requester", "approver"}, "requester", {4}, {"sales"}),
        session(53, {"legal"}, "legal")};
    // Built after all cases are in place, because it reads the instances for many cases at once
    // and is then asked about each of them.
    const CaseRouting routing(cfg);
    for (const qint64 id : cases) {
        // The per-case functions serve as the reference, so these comparisons prove agreement and
        // not that the answers are right. Two equal but constant results would pass, hence the
        // fixed answers checked after the loop.
        EXPECT_EQ(routing.is_workflow_case(id), is_workflow_case(cfg, id)) << id;
        for (size_t s = 0; s < sessions.size(); ++s) {
            EXPECT_EQ(routing.approver_waiting_kind(id, sessions[s]),
                      get_approver_waiting_kind(cfg, id, sessions[s]))
                << "case " << id << " session " << s;
            EXPECT_EQ(routing.should_show_lmr_for_legal_manager(id, sessions[s]),
                      should_show_lmr_for_legal_manager(cfg, id, sessions[s]))
                << "case " << id << " session " << s;
        }
    }
    // The fixture reaches both answers of each test.
    EXPECT_EQ(routing.approver_waiting_kind(cases[3], std::nullopt), QString("intermediate"));
    EXPECT_EQ(routing.approver_waiting_kind(cases[4], sessions[1]), QString("final"));
    // The same case gives both answers: the approver's session is not the assignee of the
    // manager's step, and the manager's session is.
    EXPECT_FALSE(routing.should_show_lmr_for_legal_manager(cases[3], sessions[1]));
    EXPECT_TRUE(routing.should_show_lmr_for_legal_manager(cases[3], sessions[2]));
}

TEST_F(CaseRoutingTest, UnreadableTablesAnswerAsAFailedPerCaseRead) {
    const qint64 id = add_at("VQ-lm", step_id(standard_id(), "legal_manager"));
    sql("DROP TABLE case_workflow_logs");
    sql("DROP TABLE case_workflow_instances");
    // Built after the tables are dropped, so the bulk read itself fails. The constructor must get
    // through that and leave the object able to answer.
    const CaseRouting routing(cfg);
    EXPECT_EQ(routing.is_workflow_case(id), is_workflow_case(cfg, id));
    EXPECT_EQ(routing.approver_waiting_kind(id, std::nullopt),
              get_approver_waiting_kind(cfg, id, std::nullopt));
    EXPECT_EQ(routing.should_show_lmr_for_legal_manager(id, std::nullopt),
              should_show_lmr_for_legal_manager(cfg, id, std::nullopt));
    // Pins the actual value, since the comparison above would also hold if both sides said false.
    EXPECT_TRUE(routing.should_show_lmr_for_legal_manager(id, std::nullopt));
}

}  // namespace
