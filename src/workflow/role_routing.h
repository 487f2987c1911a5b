#pragma once
// Whose turn a case is, read-only: the role a status or a workflow step waits for, whether a
// session is the assignee of a step, which approval waits for an approver, whether a legal
// manager counts a case, and the approval-route settings in force. Nothing here raises or
// writes; errors turn into the documented answer.
//
// For a workflow case the current step decides and the request status is the fallback; for a
// case without workflow the status and the route settings decide.
#include <QHash>
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/db.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_service.h"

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

// The answers of the two tests above for a case whose position is known; none: the case has
// no instance.
std::optional<QString> approver_waiting_kind_at(
    const CasePosition* position, const std::optional<access::UserSession>& current_user);
bool shows_lmr_for_legal_manager_at(const CasePosition* position,
                                    const std::optional<access::UserSession>& session);

// The routing tests of many cases from one read of the workflow tables, each answer the one the
// per-case operation gives. When the tables cannot be read, every case is answered as the
// per-case operations answer a failed read: no workflow case, no waiting kind, shown.
class CaseRouting {
  public:
    explicit CaseRouting(const intake::AppConfig& cfg);
    explicit CaseRouting(intake::Connection& db);

    bool is_workflow_case(qint64 case_id) const { return positions_.contains(case_id); }
    // Every case's position as read (none when the read failed).
    const QHash<qint64, CasePosition>& positions() const { return positions_; }
    std::optional<QString> approver_waiting_kind(
        qint64 case_id, const std::optional<access::UserSession>& current_user) const;
    bool should_show_lmr_for_legal_manager(qint64 case_id,
                                           const std::optional<access::UserSession>& session) const;

  private:
    const CasePosition* position(qint64 case_id) const;
    QHash<qint64, CasePosition> positions_;
};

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
// The same on the caller's connection (the configuration gives the single-legal flag).
access::ApprovalSettings get_settings_safe(const intake::AppConfig& cfg, intake::Connection& db);

}  // namespace varrow::workflow
