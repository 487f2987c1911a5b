/*
 * Answers whose turn a case is from three inputs: the request status, the workflow step the case
 * stands on, and the approval-route settings. status_rule holds the table from status to role; a
 * step, where one is given, is asked before it. The approval questions are plain functions on a
 * CasePosition: the per-case operations read one position for each call, while CaseRouting reads
 * the positions once and answers from that copy. A failed read is logged and replaced by a fixed
 * answer, so callers get a value in place of an exception.
 */
#include "workflow/role_routing.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "intake/models.h"
#include "util/errors.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"

Q_LOGGING_CATEGORY(lcRoleRouting, "role_routing")

namespace varrow::workflow {

namespace {

using access::ApprovalFlowType;
using access::ApprovalSettings;
using access::OperationMode;
using access::RoleCode;
using intake::Status;

// The primary role counts even when role_codes does not list it, so both are looked at.
bool holds_role(const access::UserSession& s, const QString& role) {
    return s.role_codes.contains(role) || s.primary_role == role;
}

// Only a received request depends on the settings: it goes to the legal manager when the operation
// mode is SINGLE_LEGAL or the flow is MANAGER_ONLY, and to LEGAL otherwise. COMPLETED leaves
// first, so none without a warning means nobody's turn, and none with a warning means a status
// this table lacks.
std::optional<QString> status_rule(const QString& status, const ApprovalSettings& settings) {
    if (status == Status::COMPLETED) return std::nullopt;
    if (status == Status::RECEIVED) {
        if (settings.operation_mode == OperationMode::SINGLE_LEGAL) return RoleCode::LEGAL_MANAGER;
        if (settings.approval_flow_type == ApprovalFlowType::MANAGER_ONLY)
            return RoleCode::LEGAL_MANAGER;
        return RoleCode::LEGAL;
    }
    if (status == Status::IN_REVIEW) return RoleCode::LEGAL;
    if (status == Status::LEGAL_QUESTION || status == Status::REQUESTER_WAITING)
        return RoleCode::REQUESTER;
    if (status == Status::LEGAL_MANAGER_REVIEW) return RoleCode::LEGAL_MANAGER;
    if (status == Status::READY_FOR_APPROVAL) return RoleCode::APPROVER;
    qCWarning(lcRoleRouting).noquote() << QStringLiteral("未知のステータス: %1").arg(status);
    return std::nullopt;
}

}  // namespace

std::optional<QString> get_waiting_role(const QString& status, const ApprovalSettings& settings,
                                        const std::optional<WorkflowStep>& workflow_step) {
    // Tested before the step, so a completed request waits for nobody even when its instance still
    // has a current step.
    if (status == Status::COMPLETED) return std::nullopt;
    if (workflow_step) {
        if (workflow_step->assignee_type == AssigneeType::ROLE &&
            !workflow_step->assignee_value.isEmpty())
            return workflow_step->assignee_value;
        // Reached for steps not assigned to a role and for a role step without a value. When the
        // type has no waiting role either, the answer drops to the status rule.
        const QString by_type = StepType::waiting_role(workflow_step->step_type);
        if (!by_type.isEmpty()) return by_type;
    }
    return status_rule(status, settings);
}

bool user_matches_step_assignee(const std::optional<access::UserSession>& session,
                                const std::optional<WorkflowStep>& step) {
    if (!session || !step) return false;
    try {
        const QString value = step->assignee_value.trimmed();
        const QString& type = step->assignee_type;
        // A dynamic step waits for whoever holds its type's role, whatever value it carries
        // (the builder leaves the value empty).
        if (type == AssigneeType::DYNAMIC) {
            const QString role = StepType::waiting_role(step->step_type);
            return !role.isEmpty() && holds_role(*session, role);
        }
        // Must stand after the dynamic case, whose value is normally empty, and before the
        // comparisons below: holds_role would otherwise match an empty role value to a session
        // whose primary role is empty.
        if (value.isEmpty()) return false;
        // Compared as text, so only the plain decimal form matches: user 7 is the assignee for "7"
        // but not for "07".
        if (type == AssigneeType::USER) return QString::number(session->user_id) == value;
        if (type == AssigneeType::ROLE) return holds_role(*session, value);
        if (type == AssigneeType::DEPARTMENT) {
            if (session->department_codes.contains(value)) return true;
            for (qint64 id : session->department_ids)
                if (QString::number(id) == value) return true;
            return false;
        }
        return false;
    } catch (const std::exception& e) {
        qCDebug(lcRoleRouting).noquote()
            << QStringLiteral("user_matches_step_assignee failed\n%1").arg(util::error_text(e));
        return false;
    }
}

namespace {

// The position the per-case reads find: none without an instance.
std::optional<CasePosition> read_position(const intake::AppConfig& cfg, qint64 case_id) {
    // is_workflow_case answers false when its own read fails, so such a case is treated as having
    // no instance. An exception from the reads after it passes to the caller, which catches it.
    if (!is_workflow_case(cfg, case_id)) return std::nullopt;
    std::optional<CaseWorkflowInstance> inst = get_instance_by_case(cfg, case_id);
    if (!inst) return std::nullopt;
    CasePosition p;
    p.current = get_current_step(cfg, inst->id);
    p.instance = std::move(*inst);
    return p;
}

// The pointer looks into the optional and lives no longer than it does. The callers pass a
// temporary and use the pointer within the same full expression, which keeps the temporary alive.
const CasePosition* ptr(const std::optional<CasePosition>& p) { return p ? &*p : nullptr; }

}  // namespace

std::optional<QString> approver_waiting_kind_at(
    const CasePosition* position, const std::optional<access::UserSession>& current_user) {
    if (!position || !position->current) return std::nullopt;
    const WorkflowStep& step = *position->current;
    if (current_user && !user_matches_step_assignee(current_user, step)) return std::nullopt;
    if (step.step_type == StepType::APPROVAL) return ApproverWaitingKind::INTERMEDIATE;
    if (step.step_type == StepType::FINAL_APPROVAL) return ApproverWaitingKind::FINAL;
    return std::nullopt;
}

// Starts from shown and hides in a single situation. A case with no position, no current step or a
// step of another type, FINAL_APPROVAL included, is shown; on an APPROVAL step a missing session
// matches nobody, so the case is hidden.
bool shows_lmr_for_legal_manager_at(const CasePosition* position,
                                    const std::optional<access::UserSession>& session) {
    if (!position || !position->current) return true;
    if (position->current->step_type != StepType::APPROVAL) return true;
    return user_matches_step_assignee(session, position->current);
}

std::optional<QString> get_approver_waiting_kind(
    const intake::AppConfig& cfg, qint64 case_id,
    const std::optional<access::UserSession>& current_user) {
    try {
        return approver_waiting_kind_at(ptr(read_position(cfg, case_id)), current_user);
    } catch (const std::exception& e) {
        qCDebug(lcRoleRouting).noquote()
            << QStringLiteral("get_approver_waiting_kind failed (non-fatal)\n%1")
                   .arg(util::error_text(e));
        return std::nullopt;
    }
}

bool should_show_lmr_for_legal_manager(const intake::AppConfig& cfg, qint64 case_id,
                                       const std::optional<access::UserSession>& session) {
    try {
        return shows_lmr_for_legal_manager_at(ptr(read_position(cfg, case_id)), session);
    } catch (const std::exception& e) {
        qCDebug(lcRoleRouting).noquote()
            << QStringLiteral(
                   "should_show_lmr_for_legal_manager failed (non-fatal); falling back to "
                   "include\n%1")
                   .arg(util::error_text(e));
        return true;
    }
}

namespace {

// Both constructors run their read through this in the initializer list, so a failing read still
// yields a usable CaseRouting with an empty table instead of an exception out of the constructor.
template <typename Read>
QHash<qint64, CasePosition> positions_or_none(Read read) {
    try {
        return read();
    } catch (const std::exception& e) {
        qCDebug(lcRoleRouting).noquote()
            << QStringLiteral("workflow positions read failed (non-fatal)\n%1")
                   .arg(util::error_text(e));
        return {};
    }
}

}  // namespace

CaseRouting::CaseRouting(const intake::AppConfig& cfg)
    : positions_(positions_or_none([&] {
          return intake::readonly(cfg,
                                  [](intake::Connection& db) { return read_case_positions(db); });
      })) {}

CaseRouting::CaseRouting(intake::Connection& db)
    : positions_(positions_or_none([&] { return read_case_positions(db); })) {}

const CasePosition* CaseRouting::position(qint64 case_id) const {
    const auto it = positions_.constFind(case_id);
    return it == positions_.constEnd() ? nullptr : &*it;
}

std::optional<QString> CaseRouting::approver_waiting_kind(
    qint64 case_id, const std::optional<access::UserSession>& current_user) const {
    return approver_waiting_kind_at(position(case_id), current_user);
}

bool CaseRouting::should_show_lmr_for_legal_manager(
    qint64 case_id, const std::optional<access::UserSession>& session) const {
    return shows_lmr_for_legal_manager_at(position(case_id), session);
}

bool is_role_waiting(const QString& status, const QString& role_code,
                     const ApprovalSettings& settings) {
    const std::optional<QString> waiting = status_rule(status, settings);
    return waiting && *waiting == role_code;
}

bool is_case_actionable_by_role(const QString& status, const QString& role_code,
                                const ApprovalSettings& settings) {
    if (status == Status::COMPLETED || role_code == RoleCode::AUDITOR) return false;
    if (role_code == RoleCode::SYSTEM_ADMIN) return true;
    const QString waiting = status_rule(status, settings).value_or(QString());
    if (role_code == RoleCode::REQUESTER || role_code == RoleCode::APPROVER ||
        role_code == RoleCode::LEGAL)
        return waiting == role_code;
    // A legal manager can also act in place of LEGAL. With IN_REVIEW the rule names LEGAL, so
    // LEGAL and LEGAL_MANAGER get true while REQUESTER and APPROVER get false.
    if (role_code == RoleCode::LEGAL_MANAGER)
        return waiting == RoleCode::LEGAL || waiting == RoleCode::LEGAL_MANAGER;
    return false;
}

bool is_status_relevant_for_role(const QString& status, const QString& role_code,
                                 const ApprovalSettings& settings) {
    if (role_code == RoleCode::APPROVER &&
        settings.approval_flow_type == ApprovalFlowType::NO_APPROVAL)
        return status == Status::COMPLETED || status == Status::REQUESTER_WAITING;
    return true;
}

bool is_approval_step_active(const ApprovalSettings& settings) {
    return settings.approval_flow_type != ApprovalFlowType::NO_APPROVAL;
}

bool is_manager_step_active(const ApprovalSettings& settings) {
    // Skipping the manager in the flow wins over the require_legal_manager flag, which counts only
    // for the other flow types.
    if (settings.approval_flow_type == ApprovalFlowType::SKIP_MANAGER) return false;
    return settings.require_legal_manager;
}

bool should_approver_see_case(const QString& status, const ApprovalSettings& settings) {
    if (!is_approval_step_active(settings)) return status == Status::COMPLETED;
    return true;
}

namespace {

// The settings read stand; until an administrator saves them, the configuration's flag counts.
template <typename Read>
ApprovalSettings settings_in_force(const intake::AppConfig& cfg, Read read) {
    ApprovalSettings stored;
    try {
        stored = read();
    } catch (const std::exception& e) {
        qCDebug(lcRoleRouting).noquote()
            << QStringLiteral("approval_settings 取得失敗 → デフォルト値使用\n%1")
                   .arg(util::error_text(e));
        // A failed read ends here with the built-in defaults; the configuration's single-legal
        // flag is not applied to them.
        return ApprovalSettings{};
    }
    // Once an administrator has saved the route, the configuration's flag no longer counts.
    if (!stored.updated_by && cfg.single_legal_mode &&
        stored.operation_mode == OperationMode::STANDARD) {
        // Built from defaults, so besides the two route fields set here only the three fields
        // copied below are taken over from the stored row. With this result status_rule sends a
        // received request to LEGAL_MANAGER.
        ApprovalSettings single;
        single.operation_mode = OperationMode::SINGLE_LEGAL;
        single.approval_flow_type = ApprovalFlowType::MANAGER_ONLY;
        single.approver_assign_mode = stored.approver_assign_mode;
        single.default_approver_id = stored.default_approver_id;
        single.require_legal_manager = stored.require_legal_manager;
        return single;
    }
    return stored;
}

}  // namespace

ApprovalSettings get_settings_safe(const intake::AppConfig& cfg) {
    return settings_in_force(cfg, [&] { return access::ApprovalSettingsRepo::get(cfg); });
}

ApprovalSettings get_settings_safe(const intake::AppConfig& cfg, intake::Connection& db) {
    return settings_in_force(cfg, [&] { return access::ApprovalSettingsRepo::get(db); });
}

}  // namespace varrow::workflow
