// The registry's answers: visibility and enablement for each role and status, on cases with and
// without a workflow instance, the reasons of disabled actions, and the owned status changes.
#include "workflow/actions/action_registry.h"

#include <gtest/gtest.h>

#include "intake/models.h"
#include "support/param_names.h"
#include "support/qt_print.h"

namespace varrow::testing {
namespace {

using namespace workflow::actions;
using intake::Status;

// One character per definition in table order: '-' hidden, 'E' enabled, 'D' visible and
// disabled.
std::string shape(const std::vector<AvailableAction>& actions) {
    // Visibility is tested first, so a hidden action gives '-' whatever its enabled flag says. In
    // "EE-D------" the first two actions are enabled and the fourth, legal_forward_to_approval, is
    // shown but disabled.
    std::string s;
    for (const AvailableAction& a : actions) s += !a.visible ? '-' : a.enabled ? 'E' : 'D';
    return s;
}

// The smallest context the registry needs here: no instance, session or flow type is set, and
// tests change single fields on their copy. The case id refers to no stored row, since these tests
// set up no database.
ActionContext context(const QString& role, const QString& status) {
    ActionContext ctx;
    ctx.request_id = QStringLiteral("VQ-2026-000001");
    ctx.case_db_id = 1;
    ctx.current_role = role;
    ctx.current_legacy_status = status;
    return ctx;
}

TEST(ActionRegistry, TenDefinitionsInTableOrderAndLookup) {
    QStringList keys;
    for (const ActionDefinition& d : all_definitions()) keys << d.action_key;
    // This order also fixes what each position means in the shape strings below, so adding or
    // moving a definition means updating those strings as well.
    EXPECT_EQ(keys, (QStringList{"legal_return_to_sales", "legal_forward_to_manager",
                                 "legal_manager_forward_to_approval", "legal_forward_to_approval",
                                 "legal_manager_return_to_legal", "legal_manager_start_review",
                                 "legal_manager_withdraw_approval_to_legal", "approver_approve",
                                 "approver_conditional_approve", "approver_reject"}));
    const auto withdraw =
        find_definition(QStringLiteral("legal_manager_withdraw_approval_to_legal"));
    ASSERT_TRUE(withdraw.has_value());
    EXPECT_TRUE(withdraw->bypass_assignee_check);
    EXPECT_EQ(withdraw->description.split(QLatin1Char('\n')).size(), 3);
    EXPECT_EQ(withdraw->workflow_target_hint, QStringLiteral("step_by_role:legal"));
    // An unknown key yields an empty optional, which is why other tests may dereference the lookup
    // only for registered keys.
    EXPECT_FALSE(find_definition(QStringLiteral("approver_escalate")).has_value());
    // Approval carries no fixed next status in its definition.
    EXPECT_FALSE(find_definition(QStringLiteral("approver_approve"))->next_legacy_status);
    EXPECT_EQ(TargetRole::label(QStringLiteral("prev_step")), QStringLiteral("直前ステップ担当者"));
    // A role key without a label comes back unchanged instead of as empty text.
    EXPECT_EQ(TargetRole::label(QStringLiteral("nobody")), QStringLiteral("nobody"));
}

struct LegacyCase {
    // An empty string stands for a user without a role; the pointer itself must not be null
    // because it is dereferenced for printing and naming.
    const char* role;
    // Expected shapes at RECEIVED, IN_REVIEW, LEGAL_QUESTION, REQUESTER_WAITING,
    // LEGAL_MANAGER_REVIEW, READY_FOR_APPROVAL, COMPLETED.
    std::vector<std::string> shapes;
};
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << (*c.role ? c.role : "no role"); }

// Covers cases that have no workflow instance, where role and legacy status determine the expected
// shape.
class WithoutInstance : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(WithoutInstance, EveryStatusOfTheRole) {
    const LegacyCase& c = GetParam();
    // Shapes are matched to statuses by index, so a status added to Status::ALL stops the test
    // here until each role has a shape for it.
    ASSERT_EQ(c.shapes.size(), static_cast<size_t>(Status::ALL.size()));
    for (int i = 0; i < Status::ALL.size(); ++i) {
        const auto actions = get_available_actions(context(c.role, Status::ALL.at(i)));
        // Hidden actions are returned too, with visible set to false, so the result has ten
        // entries for any role, even one that matches nothing.
        ASSERT_EQ(actions.size(), 10u);
        EXPECT_EQ(shape(actions), c.shapes.at(i)) << Status::ALL.at(i);
        for (const AvailableAction& a : actions)
            EXPECT_EQ(a.disabled_reason.has_value(), a.visible && !a.enabled);
    }
}

// Read each string against the definition table. For legal_manager at LEGAL_MANAGER_REVIEW,
// "E-E-E-----" enables positions 1, 3 and 5: legal_return_to_sales,
// legal_manager_forward_to_approval and legal_manager_return_to_legal. At RECEIVED, "E----E----"
// enables positions 1 and 6, the latter being legal_manager_start_review. The name generator
// substitutes "no_role" because GoogleTest does not accept an empty parameter name.
INSTANTIATE_TEST_SUITE_P(
    Roles, WithoutInstance,
    ::testing::Values(
        LegacyCase{"legal",
                   {"EE-D------", "EE-D------", "E---------", "----------", "E---------",
                    "----------", "----------"}},
        LegacyCase{"legal_manager",
                   {"E----E----", "E---------", "E---------", "----------", "E-E-E-----",
                    "------E---", "----------"}},
        LegacyCase{"approver",
                   {"----------", "----------", "----------", "----------", "----------",
                    "-------EEE", "----------"}},
        // The main window's form of the legal role matches nothing; the screen passes legal.
        LegacyCase{"legal_staff", std::vector<std::string>(7, "----------")},
        LegacyCase{"sales", std::vector<std::string>(7, "----------")},
        LegacyCase{"", std::vector<std::string>(7, "----------")}),
    [](const auto& info) { return test_name_of(*info.param.role ? info.param.role : "no_role"); });

// One case per combination of role, status, step type and assignee result. The name becomes the
// test's name, so it must be unique and use just letters, digits and underscores.
struct WorkflowCase {
    const char* name;
    const char* role;
    const char* status;
    // nullopt models an instance whose current step type is not known, which differs from having
    // no instance.
    std::optional<QString> step_type;
    bool assignee_ok;
    const char* expected;
};
void PrintTo(const WorkflowCase& c, std::ostream* os) { *os << c.name; }

class WithInstance : public ::testing::TestWithParam<WorkflowCase> {};

TEST_P(WithInstance, StepAndAssigneeDecide) {
    const WorkflowCase& c = GetParam();
    ActionContext ctx = context(c.role, c.status);
    // Having an id at all is what makes this a workflow case; 7 refers to no stored row. For legal
    // at IN_REVIEW it turns "EE-D------" into "EE-E------" when the step is a review and the
    // assignee matches.
    ctx.workflow_instance_id = 7;
    ctx.current_step_type = c.step_type;
    ctx.current_assignee_ok = c.assignee_ok;
    EXPECT_EQ(shape(get_available_actions(ctx)), c.expected);
}

// Several rows differ in one field, which isolates its effect. Changing assignee_ok from true to
// false takes legal at a review step from "EE-E------" to all hidden. The withdrawal at position 7
// stays enabled without a matching assignee because its definition bypasses that check, yet it
// disappears when the step type is review instead of final_approval.
INSTANTIATE_TEST_SUITE_P(
    Steps, WithInstance,
    ::testing::Values(
        // No status machine on a workflow case: forwarding for approval is enabled.
        WorkflowCase{"legal_review_step", "legal", "IN_REVIEW", "review", true, "EE-E------"},
        WorkflowCase{"legal_not_assignee", "legal", "IN_REVIEW", "review", false, "----------"},
        WorkflowCase{"legal_without_step_type", "legal", "IN_REVIEW", std::nullopt, true,
                     "E---------"},
        WorkflowCase{"legal_at_approval_step", "legal", "IN_REVIEW", "approval", true,
                     "E---------"},
        WorkflowCase{"manager_draft_step", "legal_manager", "RECEIVED", "draft", true,
                     "E----E----"},
        WorkflowCase{"manager_approval_step", "legal_manager", "LEGAL_MANAGER_REVIEW", "approval",
                     true, "E-E-E-----"},
        WorkflowCase{"manager_withdraws_without_being_assignee", "legal_manager",
                     "READY_FOR_APPROVAL", "final_approval", false, "------E---"},
        WorkflowCase{"manager_withdraw_needs_decision_step", "legal_manager", "READY_FOR_APPROVAL",
                     "review", false, "----------"},
        WorkflowCase{"approver_final_step", "approver", "READY_FOR_APPROVAL", "final_approval",
                     true, "-------EEE"},
        WorkflowCase{"approver_not_assignee", "approver", "READY_FOR_APPROVAL", "final_approval",
                     false, "----------"},
        WorkflowCase{"approver_wrong_status", "approver", "LEGAL_MANAGER_REVIEW", "approval", true,
                     "----------"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the reason function directly, so it also covers actions that the list would hide and
// therefore give no reason for. The texts are compared in full, including the labels of the
// current and target status.
TEST(ActionRegistry, ReasonsOfDisabledActions) {
    const ActionDefinition forward = *find_definition(ActionKey::LEGAL_FORWARD_TO_APPROVAL);
    EXPECT_EQ(_enabled_reason(forward, context("legal", Status::RECEIVED)),
              QStringLiteral("現在の状態「受付」からは「決裁依頼中」へ遷移できません。"));
    EXPECT_EQ(_enabled_reason(forward, context("legal", Status::IN_REVIEW)),
              QStringLiteral("現在の状態「レビュー中」からは「決裁依頼中」へ遷移できません。"));

    const ActionDefinition withdraw =
        *find_definition(ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL);
    // The status is one at which a legal_manager may withdraw, so the role alone causes the
    // refusal. An empty role is shown as 未設定, while any other role appears by its key, as in the
    // next check.
    EXPECT_EQ(_enabled_reason(withdraw, context("", Status::READY_FOR_APPROVAL)),
              QStringLiteral("このアクションは権限がありません (必要ロール: legal_manager / 現在: "
                             "未設定)。"));
    EXPECT_EQ(_enabled_reason(withdraw, context("legal", Status::READY_FOR_APPROVAL)),
              QStringLiteral("このアクションは権限がありません (必要ロール: legal_manager / 現在: "
                             "legal)。"));
    // A bypassing action's limits hold for a direct call on a workflow case too.
    ActionContext wf = context("legal_manager", Status::IN_REVIEW);
    wf.workflow_instance_id = 3;
    // The role fits, so the refusal comes from the status. The wording differs from the transition
    // message above: it says the action cannot run in this status and names no target.
    EXPECT_EQ(_enabled_reason(withdraw, wf),
              QStringLiteral("現在の状態「レビュー中」ではこのアクションは実行できません。"));

    const ActionDefinition approve = *find_definition(ActionKey::APPROVER_APPROVE);
    // Role and status both fit approval, and current_assignee_ok keeps its default. Once an
    // instance is set, the assignee reason is therefore the one reported.
    ActionContext not_mine = context("approver", Status::READY_FOR_APPROVAL);
    not_mine.workflow_instance_id = 3;
    EXPECT_EQ(_enabled_reason(approve, not_mine),
              QStringLiteral("このステップの担当者ではありません。"));
}

TEST(ActionRegistry, SkipManagerLetsLegalForwardFromReviewOnly) {
    // Under the default flow legal sees "EE-D------" at both statuses tested here. With
    // skip_manager the fourth position changes from D to E at IN_REVIEW but stays D at RECEIVED,
    // so the flow type lifts the status limit for that one starting status.
    ActionContext ctx = context("legal", Status::IN_REVIEW);
    ctx.approval_flow_type = QStringLiteral("skip_manager");
    EXPECT_EQ(shape(get_available_actions(ctx)), "EE-E------");
    ctx.current_legacy_status = Status::RECEIVED;
    EXPECT_EQ(shape(get_available_actions(ctx)), "EE-D------");
    // The manager's own forward keeps to the status machine under every flow.
    ActionContext manager = context("legal_manager", Status::IN_REVIEW);
    // Uses the same status and flow that enable legal's forward above, so the role's own action is
    // what makes the difference.
    manager.approval_flow_type = QStringLiteral("skip_manager");
    EXPECT_EQ(
        _enabled_reason(*find_definition(ActionKey::LEGAL_MANAGER_FORWARD_TO_APPROVAL), manager),
        QStringLiteral("現在の状態「レビュー中」からは「決裁依頼中」へ遷移できません。"));
}

TEST(ActionRegistry, OwnedTransitions) {
    const auto owned = legacy_transitions_owned();
    // Entries are pairs of from and to status, in that order. The exact size catches an added or
    // dropped pair that the individual checks below do not name.
    EXPECT_EQ(owned.size(), 12u);
    EXPECT_TRUE(owned.count({Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING}));
    EXPECT_TRUE(owned.count({Status::READY_FOR_APPROVAL, Status::IN_REVIEW}));
    EXPECT_TRUE(owned.count({Status::LEGAL_QUESTION, Status::REQUESTER_WAITING}));
    EXPECT_TRUE(owned.count({Status::RECEIVED, Status::LEGAL_MANAGER_REVIEW}));
    // Nothing owns completion or the statuses the approver's approval derives.
    for (const auto& [from, to] : owned) EXPECT_NE(to, Status::COMPLETED) << from;
    // Ownership is decided per direction and pair: REQUESTER_WAITING is an owned target from two
    // statuses checked above, but leaving it for IN_REVIEW belongs to no action.
    EXPECT_FALSE(owned.count({Status::REQUESTER_WAITING, Status::IN_REVIEW}));
}

}  // namespace
}  // namespace varrow::testing
