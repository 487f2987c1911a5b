#include "workflow/workflow_bridge_service.h"

#include <QLoggingCategory>

#include "intake/db.h"
#include "util/errors.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

Q_LOGGING_CATEGORY(lcWorkflowBridge, "workflow_bridge_service")

namespace varrow::workflow {

bool is_workflow_case(const intake::AppConfig& cfg, qint64 case_id) {
    try {
        return CaseWorkflowInstanceRepo::exists_by_case(cfg, case_id);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("is_workflow_case fallback to False: %1").arg(util::error_text(e));
        return false;
    }
}

QString get_waiting_role_for_case(
    const intake::AppConfig& cfg, qint64 case_id, const std::optional<QString>& fallback_status,
    const std::optional<access::ApprovalSettings>& fallback_settings) {
    const auto fallback = [&]() -> QString {
        try {
            const access::ApprovalSettings settings =
                fallback_settings ? *fallback_settings : get_settings_safe(cfg);
            return get_waiting_role(fallback_status.value_or(QString()), settings)
                .value_or(QString());
        } catch (const std::exception& e) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("get_waiting_role fallback failed: %1").arg(util::error_text(e));
            return QString();
        }
    };
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        if (!inst || !inst->current_step_id) return fallback();
        const std::optional<WorkflowStep> step = find_step(
            WorkflowStepRepo::list_by_template(cfg, inst->template_id), inst->current_step_id);
        if (!step) return fallback();
        if (step->assignee_type == AssigneeType::ROLE && !step->assignee_value.isEmpty())
            return step->assignee_value;
        return fallback();
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("get_waiting_role_for_case fallback: %1").arg(util::error_text(e));
        return fallback();
    }
}

}  // namespace varrow::workflow
