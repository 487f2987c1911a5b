#pragma once
// Whose turn a case is, read-only: the role a status or a workflow step waits for, whether a
// session is the assignee of a step, which approval waits for an approver, whether a legal
// manager counts a case, and the approval-route settings in force. Nothing here raises or
// writes; errors turn into the documented answer.
//
// For a workflow case the current step decides and the request status is the fallback; for a
// case without workflow the status and the route settings decide.
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "workflow/workflow_models.h"

namespace varrow::workflow {

// The two kinds of approval an approver may be waited for.
struct ApproverWaitingKind {
    static inline const QString INTERMEDIATE = QStringLiteral("intermediate");  // approval step
    static inline const QString FINAL = QStringLiteral("final");  // final_approval step
};

// The role a case waits for: none for COMPLETED (nobody's turn) and for an unknown status
// (logged as a warning). A step assigned to a role names that role; otherwise its type's role.
std::optional<QString> get_waiting_role(
    const QString& status, const access::ApprovalSettings& settings,
    const std::optional<WorkflowStep>& workflow_step = std::nullopt);

// Whether the session is an assignee of the step: the user id (as decimal text), a role it
// holds, a department code or id. A dynamic step is answered by the holders of the role its
// type waits for (nobody for audit and custom steps).
bool user_matches_step_assignee(const std::optional<access::UserSession>& session,
                                const std::optional<WorkflowStep>& step);

// "intermediate" or "final" when the case's current step is an approval or final-approval
// step (and, with current_user, that user is its assignee); none otherwise.
std::optional<QString> get_approver_waiting_kind(
    const intake::AppConfig& cfg, qint64 case_id,
    const std::optional<access::UserSession>& current_user = std::nullopt);

// Whether a legal manager's review count and list include the case: false only for a current
// approval step the session is not an assignee of.
bool should_show_lmr_for_legal_manager(const intake::AppConfig& cfg, qint64 case_id,
                                       const std::optional<access::UserSession>& session);

// Predicates on the status rule alone (no workflow step).
bool is_role_waiting(const QString& status, const QString& role_code,
                     const access::ApprovalSettings& settings);
bool is_case_actionable_by_role(const QString& status, const QString& role_code,
                                const access::ApprovalSettings& settings);
bool is_status_relevant_for_role(const QString& status, const QString& role_code,
                                 const access::ApprovalSettings& settings);
bool is_approval_step_active(const access::ApprovalSettings& settings);
bool is_manager_step_active(const access::ApprovalSettings& settings);
bool should_approver_see_case(const QString& status, const access::ApprovalSettings& settings);

// The stored route settings; until an administrator saves them, the configuration's
// single-legal flag turns a standard route into single_legal / manager_only. Defaults on error.
access::ApprovalSettings get_settings_safe(const intake::AppConfig& cfg);

}  // namespace varrow::workflow
