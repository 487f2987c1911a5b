#pragma once
// The routing questions the case lists and homes ask, in one place, so the screens call one
// name for each whatever module answers it.
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "workflow/workflow_models.h"

namespace varrow::ui::routing {

bool is_workflow_case(const intake::AppConfig& cfg, qint64 request_db_id);
access::ApprovalSettings get_settings_safe(const intake::AppConfig& cfg);
bool is_approval_step_active(const access::ApprovalSettings& settings);
bool user_matches_step_assignee(const access::UserSession* session,
                                const workflow::WorkflowStep* step);
// "intermediate", "final" or none.
std::optional<QString> get_approver_waiting_kind(const intake::AppConfig& cfg,
                                                 qint64 request_db_id,
                                                 const access::UserSession* current_user);
bool should_show_lmr_for_legal_manager(const intake::AppConfig& cfg, qint64 request_db_id,
                                       const access::UserSession* session);

}  // namespace varrow::ui::routing
