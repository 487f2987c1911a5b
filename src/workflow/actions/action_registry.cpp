/*
 * Builds a fixed table of action definitions and answers from it what a case offers. The table is
 * written as positional rows, copied into definitions on first use and then shared read-only by
 * the queries. A listing first asks whether an action shows for the role, assignee, step type and
 * status, and only for a visible one asks why it may not run. With a workflow instance, a visible
 * action is also enabled; without one, the request's status machine decides, with one exemption
 * each for two actions. The owned transitions are read off the same rows, so editing a row changes
 * both answers.
 */
#include "workflow/actions/action_registry.h"

#include <map>

#include "intake/folder_manager.h"
#include "intake/models.h"
#include "workflow/workflow_models.h"

namespace varrow::workflow::actions {

namespace {

using intake::FileKind;
using intake::Status;

// One table line, filled by position. Neighbouring fields share types, such as area and target or
// the three lists near the end, so two swapped values still compile. A new property has to be
// added here, in make and in the rows.
struct Row {
    QString key, label, description;
    bool requires_comment;
    QString attachment_rule;
    QStringList kinds;
    bool requires_expectation;
    QString area;
    QString target;
    std::optional<QString> next_status;
    QString kind;
    std::optional<QString> hint;
    QStringList step_types, statuses, roles;
    bool bypass;
};

// Sets each field of the definition, so the defaults declared in ActionDefinition never reach the
// table.
ActionDefinition make(const Row& r) {
    ActionDefinition d;
    d.action_key = r.key;
    d.label = r.label;
    d.description = r.description;
    d.requires_comment = r.requires_comment;
    d.attachment_rule = r.attachment_rule;
    d.allowed_attachment_kinds = r.kinds;
    d.requires_revision_expectation = r.requires_expectation;
    d.attachment_save_area = r.area;
    d.target_role = r.target;
    d.next_legacy_status = r.next_status;
    d.workflow_action_kind = r.kind;
    d.workflow_target_hint = r.hint;
    d.visible_step_types = r.step_types;
    d.visible_legacy_statuses = r.statuses;
    d.visible_roles = r.roles;
    d.bypass_assignee_check = r.bypass;
    return d;
}

// Rows are kept in listing order, because get_available_actions walks the result from front to
// back.
std::vector<ActionDefinition> build_definitions() {
    const QString legal = access::RoleCode::LEGAL;
    const QString manager = access::RoleCode::LEGAL_MANAGER;
    const QString approver = access::RoleCode::APPROVER;
    const QStringList revision = {FileKind::LEGAL_REVISION};
    // Shared by the withdrawal and the three approver rows, which therefore show on the same
    // steps.
    const QStringList decision_steps = {StepType::APPROVAL, StepType::FINAL_APPROVAL};
    const QStringList early_steps = {StepType::DRAFT, StepType::REVIEW};
    // Prefix and role code joined into one string, so a return without a chosen step looks for a
    // legal step instead of the initial one.
    const QString by_legal_role = HINT_STEP_BY_ROLE + legal;
    const QString optional = AttachmentRule::OPTIONAL;
    const QString forward = WorkflowActionKind::FORWARD;
    const QString ret = WorkflowActionKind::RETURN_TO;

    // An empty list means two things here: no restriction in the step, status and role columns,
    // but no file on a workflow case in the kinds column. Only the approve row has no next status,
    // since its result depends on where the workflow lands.
    const std::vector<Row> rows = {
        {ActionKey::LEGAL_RETURN_TO_SALES,
         QStringLiteral("営業へ差戻し"),
         QStringLiteral("修正版または差戻し理由を付けて営業担当者へ差戻します。"),
         true,
         AttachmentRule::WHEN_MUST_REVISE,
         revision,
         true,
         intake::AREA_LEGAL_RETURN,
         TargetRole::SALES,
         Status::REQUESTER_WAITING,
         ret,
         HINT_INITIAL_STEP,
         {},
         {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_QUESTION,
          Status::LEGAL_MANAGER_REVIEW},
         {legal, manager},
         false},
        {ActionKey::LEGAL_FORWARD_TO_MANAGER,
         QStringLiteral("法務責任者へ回付"),
         QStringLiteral("一次レビュー完了後、法務責任者へ案件を回付します。"),
         false,
         optional,
         revision,
         false,
         intake::AREA_LEGAL_WORKING,
         TargetRole::LEGAL_MANAGER,
         Status::LEGAL_MANAGER_REVIEW,
         forward,
         std::nullopt,
         early_steps,
         {Status::RECEIVED, Status::IN_REVIEW},
         {legal},
         false},
        {ActionKey::LEGAL_MANAGER_FORWARD_TO_APPROVAL,
         QStringLiteral("決裁へ回付"),
         QStringLiteral("法務責任者承認後、決裁者へ案件を回付します。"),
         false,
         optional,
         revision,
         false,
         intake::AREA_APPROVAL,
         TargetRole::APPROVER,
         Status::READY_FOR_APPROVAL,
         forward,
         std::nullopt,
         {StepType::APPROVAL},
         {Status::LEGAL_MANAGER_REVIEW},
         {manager},
         false},
        {ActionKey::LEGAL_FORWARD_TO_APPROVAL,
         QStringLiteral("決裁へ回付"),
         QStringLiteral("法務責任者スキップモード: 法務担当者が直接決裁者へ回付します。"),
         false,
         optional,
         revision,
         false,
         intake::AREA_APPROVAL,
         TargetRole::APPROVER,
         Status::READY_FOR_APPROVAL,
         forward,
         std::nullopt,
         early_steps,
         {Status::RECEIVED, Status::IN_REVIEW},
         {legal},
         false},
        {ActionKey::LEGAL_MANAGER_RETURN_TO_LEGAL,
         QStringLiteral("法務担当へ差戻し"),
         QStringLiteral("法務担当者に追加レビューを依頼します。"),
         true,
         optional,
         revision,
         false,
         intake::AREA_LEGAL_WORKING,
         TargetRole::LEGAL,
         Status::IN_REVIEW,
         ret,
         by_legal_role,
         {StepType::APPROVAL},
         {Status::LEGAL_MANAGER_REVIEW},
         {manager},
         false},
        {ActionKey::LEGAL_MANAGER_START_REVIEW,
         QStringLiteral("レビュー着手"),
         QStringLiteral("法務責任者がレビューを開始します。案件は法務責任者レビュー中になります。"),
         false,
         optional,
         {},
         false,
         intake::AREA_LEGAL_WORKING,
         TargetRole::LEGAL_MANAGER,
         Status::LEGAL_MANAGER_REVIEW,
         forward,
         std::nullopt,
         {StepType::DRAFT},
         {Status::RECEIVED},
         {manager},
         false},
        {ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL,
         QStringLiteral("決裁依頼を取り下げて法務担当へ戻す"),
         QStringLiteral("この案件はすでに決裁者へ回付されています。\n"
                        "法務担当者へ戻す場合、現在の決裁依頼は取り下げられ、決裁者の未処理一覧から"
                        "外れます。\n"
                        "法務担当者に再確認を依頼します。"),
         true,
         optional,
         revision,
         false,
         intake::AREA_LEGAL_WORKING,
         TargetRole::LEGAL,
         Status::IN_REVIEW,
         ret,
         by_legal_role,
         decision_steps,
         {Status::READY_FOR_APPROVAL},
         {manager},
         true},
        {ActionKey::APPROVER_APPROVE,
         QStringLiteral("承認"),
         QStringLiteral("現在のステップを承認し、案件を次へ進めます。"),
         true,
         optional,
         revision,
         false,
         intake::AREA_LEGAL_RETURN,
         TargetRole::APPROVER,
         std::nullopt,
         WorkflowActionKind::APPROVE,
         std::nullopt,
         decision_steps,
         {Status::READY_FOR_APPROVAL},
         {approver},
         false},
        {ActionKey::APPROVER_CONDITIONAL_APPROVE,
         QStringLiteral("条件付承認"),
         QStringLiteral("条件を付けて承認し、営業担当者へ差戻します。"),
         true,
         optional,
         {},
         false,
         intake::AREA_LEGAL_RETURN,
         TargetRole::SALES,
         Status::REQUESTER_WAITING,
         ret,
         HINT_INITIAL_STEP,
         decision_steps,
         {Status::READY_FOR_APPROVAL},
         {approver},
         false},
        {ActionKey::APPROVER_REJECT,
         QStringLiteral("非承認"),
         QStringLiteral("承認せず、理由を付けて営業担当者へ差戻します。"),
         true,
         optional,
         {},
         false,
         intake::AREA_LEGAL_RETURN,
         TargetRole::SALES,
         Status::REQUESTER_WAITING,
         ret,
         HINT_INITIAL_STEP,
         decision_steps,
         {Status::READY_FOR_APPROVAL},
         {approver},
         false},
    };
    std::vector<ActionDefinition> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.push_back(make(r));
    return out;
}

// An empty list admits any value, so clearing a row's statuses widens the action instead of
// switching it off.
bool lists(const QStringList& allowed, const QString& value) {
    return allowed.isEmpty() || allowed.contains(value);
}

// The one pair beyond the status machine: legal staff forwarding for approval while the route
// skips the legal manager, as the status change's own route rule admits it.
bool skip_manager_forward(const ActionDefinition& d, const ActionContext& ctx) {
    // RECEIVED is left out although the action also shows there; from that status the status
    // machine alone decides. An unset approval_flow_type equals no value, so a caller that omits
    // it gets no exception.
    return d.action_key == ActionKey::LEGAL_FORWARD_TO_APPROVAL &&
           ctx.approval_flow_type == access::ApprovalFlowType::SKIP_MANAGER &&
           ctx.current_legacy_status == Status::IN_REVIEW;
}

}  // namespace

// Built on the first call and never changed afterwards, so the returned reference stays valid for
// later callers and concurrent first calls build it once.
const std::vector<ActionDefinition>& all_definitions() {
    static const std::vector<ActionDefinition> definitions = build_definitions();
    return definitions;
}

std::optional<ActionDefinition> find_definition(const QString& action_key) {
    static const std::map<QString, ActionDefinition> by_key = [] {
        std::map<QString, ActionDefinition> m;
        // emplace keeps the first entry for a key, so a repeated action key would still be listed
        // twice but found only as its earlier row.
        for (const ActionDefinition& d : all_definitions()) m.emplace(d.action_key, d);
        return m;
    }();
    const auto it = by_key.find(action_key);
    if (it == by_key.end()) return std::nullopt;
    return it->second;
}

// Role and status are tested for any case; assignee and step type only when there is a workflow
// instance, because a case without one has no current step.
bool _is_visible(const ActionDefinition& d, const ActionContext& ctx) {
    if (!d.visible_roles.isEmpty() && !d.visible_roles.contains(ctx.current_role)) return false;
    if (ctx.is_workflow_case()) {
        if (!d.bypass_assignee_check && !ctx.current_assignee_ok) return false;
        // A missing step type fails a non-empty list, so such an action stays hidden until the
        // caller supplies the type. This is why lists, which takes a plain string, is not used
        // directly.
        if (!d.visible_step_types.isEmpty() &&
            (!ctx.current_step_type || !d.visible_step_types.contains(*ctx.current_step_type)))
            return false;
    }
    return lists(d.visible_legacy_statuses, ctx.current_legacy_status);
}

// Returns the first obstacle found, so the order of the tests decides which message the user sees.
// For a visible action on a workflow case none of them can apply, as _is_visible has already
// passed the same conditions; there they matter to direct callers.
std::optional<QString> _enabled_reason(const ActionDefinition& d, const ActionContext& ctx) {
    // These tests come before the workflow branch, which would otherwise return without looking at
    // role or status.
    if (d.bypass_assignee_check) {
        if (!d.visible_roles.isEmpty() && !d.visible_roles.contains(ctx.current_role))
            return QStringLiteral("このアクションは権限がありません (必要ロール: %1 / 現在: %2)。")
                .arg(d.visible_roles.join(QLatin1Char(',')),
                     ctx.current_role.isEmpty() ? QStringLiteral("未設定") : ctx.current_role);
        if (!lists(d.visible_legacy_statuses, ctx.current_legacy_status))
            return QStringLiteral("現在の状態「%1」ではこのアクションは実行できません。")
                .arg(Status::label(ctx.current_legacy_status));
    }
    if (ctx.is_workflow_case()) {
        if (!d.bypass_assignee_check && !ctx.current_assignee_ok)
            return QStringLiteral("このステップの担当者ではありません。");
        // The workflow decides what may happen next.
        return std::nullopt;
    }
    // Approve ends here: with no next status there is no transition to test, so without a workflow
    // instance it is enabled wherever it is visible.
    if (!d.next_legacy_status) return std::nullopt;
    const QString& next = *d.next_legacy_status;
    // The status machine has no change from READY_FOR_APPROVAL back to IN_REVIEW.
    if (d.action_key != ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL &&
        !intake::is_transition_allowed(ctx.current_legacy_status, next) &&
        !skip_manager_forward(d, ctx))
        return QStringLiteral("現在の状態「%1」からは「%2」へ遷移できません。")
            .arg(Status::label(ctx.current_legacy_status), Status::label(next));
    // No row lists its own next status among its visible ones, so a listing does not get this far
    // with equal statuses. It answers a direct call from another status, if the transition test
    // accepted the unchanged status.
    if (next == ctx.current_legacy_status) return QStringLiteral("既にその状態です。");
    return std::nullopt;
}

// Hidden actions are returned too, so the result has the same length and positions as
// all_definitions. Each entry holds its own copy of the definition.
std::vector<AvailableAction> get_available_actions(const ActionContext& ctx) {
    std::vector<AvailableAction> out;
    for (const ActionDefinition& d : all_definitions()) {
        AvailableAction a;
        a.definition = d;
        a.visible = _is_visible(d, ctx);
        // The reason is asked only for visible actions; a hidden one keeps the defaults, disabled
        // and without a reason.
        if (a.visible) {
            a.disabled_reason = _enabled_reason(d, ctx);
            a.enabled = !a.disabled_reason.has_value();
        }
        out.push_back(a);
    }
    return out;
}

// Two rows can own the same change: forwarding to the manager and starting the manager's review
// both give RECEIVED to LEGAL_MANAGER_REVIEW, which the set holds once. The return to sales alone
// adds four pairs, one for each status it shows in.
std::set<std::pair<QString, QString>> legacy_transitions_owned() {
    std::set<std::pair<QString, QString>> out;
    for (const ActionDefinition& d : all_definitions()) {
        if (!d.next_legacy_status) continue;
        // A row with a next status but an empty status list would add nothing here, although
        // visibility reads that list as any status.
        for (const QString& s : d.visible_legacy_statuses) out.emplace(s, *d.next_legacy_status);
    }
    return out;
}

}  // namespace varrow::workflow::actions
