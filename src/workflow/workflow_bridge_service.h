#pragma once
// Keeps a case's workflow instance and its request status in step.
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::workflow {

// True when the case (id of requests) has an instance; false, logged as a warning, when the
// database cannot be read, so the screens treat it as a case without workflow.
bool is_workflow_case(const intake::AppConfig& cfg, qint64 case_id);

// The role a case waits for: a workflow case's current step assigned to a role names it;
// otherwise the status rule over fallback_status (empty without one) and fallback_settings
// (the settings in force without them). Empty text when nobody waits.
QString get_waiting_role_for_case(
    const intake::AppConfig& cfg, qint64 case_id,
    const std::optional<QString>& fallback_status = std::nullopt,
    const std::optional<access::ApprovalSettings>& fallback_settings = std::nullopt);

}  // namespace varrow::workflow
