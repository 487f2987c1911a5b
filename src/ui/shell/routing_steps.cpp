/*
 * Answers routing questions from the approval settings and from the step a case now stands on, and
 * turns lookup failures into a fixed answer for the screens. The two questions about a waiting
 * case both fetch the step through current_step and test the user with user_matches_step_assignee.
 * Their fallbacks are opposite: get_approver_waiting_kind falls back to none,
 * should_show_lmr_for_legal_manager to true.
 */
#include "ui/shell/routing_steps.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "workflow/workflow_runtime_repository.h"
#include "workflow/workflow_runtime_service.h"

Q_LOGGING_CATEGORY(lcRoutingSteps, "ui.routing")

// Stand-in until the workflow's own routing module is on main; answers as its rules say.
namespace varrow::ui::routing {

// A failed lookup is logged and then looks the same to the caller as a case without a workflow.
bool is_workflow_case(const intake::AppConfig& cfg, qint64 request_db_id) {
    try {
        return workflow::CaseWorkflowInstanceRepo::exists_by_case(cfg, request_db_id);
    } catch (const std::exception& e) {
        qCWarning(lcRoutingSteps).noquote() << "is_workflow_case failed:" << e.what();
        return false;
    }
}

access::ApprovalSettings get_settings_safe(const intake::AppConfig& cfg) {
    access::ApprovalSettings s;
    try {
        s = access::ApprovalSettingsRepo::get(cfg);
    } catch (const std::exception&) {
        return access::ApprovalSettings{};
    }
    // The configuration's single-legal mode applies only while the settings carry no updated_by
    // and still say STANDARD; settings that somebody has saved win over it. The result starts from
    // defaults and takes over just three fields, so a field added to ApprovalSettings must be
    // copied here too or it is lost in this mode.
    if (!s.updated_by && cfg.single_legal_mode &&
        s.operation_mode == access::OperationMode::STANDARD) {
        access::ApprovalSettings out;
        out.operation_mode = access::OperationMode::SINGLE_LEGAL;
        out.approval_flow_type = access::ApprovalFlowType::MANAGER_ONLY;
        out.approver_assign_mode = s.approver_assign_mode;
        out.default_approver_id = s.default_approver_id;
        out.require_legal_manager = s.require_legal_manager;
        return out;
    }
    return s;
}

bool is_approval_step_active(const access::ApprovalSettings& settings) {
    return settings.approval_flow_type != access::ApprovalFlowType::NO_APPROVAL;
}

bool user_matches_step_assignee(const access::UserSession* session,
                                const workflow::WorkflowStep* step) {
    if (!session || !step) return false;
    // Values are compared as text after trimming: for a USER step " 42 " matches user id 42, but
    // "042" does not. An empty value is refused before the type is looked at, so it matches nobody
    // whatever the type.
    const QString value = step->assignee_value.trimmed();
    if (value.isEmpty()) return false;
    const QString& type = step->assignee_type;
    if (type == workflow::AssigneeType::USER) return QString::number(session->user_id) == value;
    if (type == workflow::AssigneeType::ROLE)
        return session->role_codes.contains(value) || session->primary_role == value;
    if (type == workflow::AssigneeType::DEPARTMENT) {
        // A department step may name the department by code or by numeric id, so both lists are
        // tried.
        if (session->department_codes.contains(value)) return true;
        for (qint64 id : session->department_ids)
            if (QString::number(id) == value) return true;
        return false;
    }
    if (type == workflow::AssigneeType::DYNAMIC) return true;
    return false;
}

namespace {
// None when the case has no workflow, no instance or no current step. Exceptions from the instance
// and step lookups pass through, so callers need their own try block.
std::optional<workflow::WorkflowStep> current_step(const intake::AppConfig& cfg, qint64 id) {
    if (!is_workflow_case(cfg, id)) return std::nullopt;
    const auto inst = workflow::get_instance_by_case(cfg, id);
    if (!inst || !inst->current_step_id) return std::nullopt;
    return workflow::get_current_step(cfg, inst->id);
}
}  // namespace

std::optional<QString> get_approver_waiting_kind(const intake::AppConfig& cfg,
                                                 qint64 request_db_id,
                                                 const access::UserSession* current_user) {
    try {
        const auto step = current_step(cfg, request_db_id);
        if (!step) return std::nullopt;
        // A null current_user skips the assignee test, and the answer is then about the case
        // alone. With a user, a step assigned to somebody else counts as not waiting.
        if (current_user && !user_matches_step_assignee(current_user, &*step))
            return std::nullopt;
        if (step->step_type == workflow::StepType::APPROVAL) return QStringLiteral("intermediate");
        if (step->step_type == workflow::StepType::FINAL_APPROVAL) return QStringLiteral("final");
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool should_show_lmr_for_legal_manager(const intake::AppConfig& cfg, qint64 request_db_id,
                                       const access::UserSession* session) {
    try {
        const auto step = current_step(cfg, request_db_id);
        // Only an APPROVAL step narrows the view; with no step or another step type the answer is
        // true. On an APPROVAL step a null session gives false, because it matches no assignee.
        if (!step || step->step_type != workflow::StepType::APPROVAL) return true;
        return user_matches_step_assignee(session, &*step);
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace varrow::ui::routing
