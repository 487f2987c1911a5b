#pragma once
// The ten common actions, each defined once, and the answers built on them: which actions a
// case offers the current user and whether each may run now, and which request-status changes
// the actions own. Reads and writes nothing: every answer follows from the definition and the
// context.
#include <QString>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "workflow/actions/action_schema.h"

namespace varrow::workflow::actions {

struct ActionKey {
    static inline const QString LEGAL_RETURN_TO_SALES = QStringLiteral("legal_return_to_sales");
    static inline const QString LEGAL_FORWARD_TO_MANAGER =
        QStringLiteral("legal_forward_to_manager");
    static inline const QString LEGAL_MANAGER_FORWARD_TO_APPROVAL =
        QStringLiteral("legal_manager_forward_to_approval");
    static inline const QString LEGAL_FORWARD_TO_APPROVAL =
        QStringLiteral("legal_forward_to_approval");
    static inline const QString LEGAL_MANAGER_RETURN_TO_LEGAL =
        QStringLiteral("legal_manager_return_to_legal");
    static inline const QString LEGAL_MANAGER_START_REVIEW =
        QStringLiteral("legal_manager_start_review");
    static inline const QString LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL =
        QStringLiteral("legal_manager_withdraw_approval_to_legal");
    static inline const QString APPROVER_APPROVE = QStringLiteral("approver_approve");
    static inline const QString APPROVER_CONDITIONAL_APPROVE =
        QStringLiteral("approver_conditional_approve");
    static inline const QString APPROVER_REJECT = QStringLiteral("approver_reject");
};

// The ten definitions in their fixed order; every listing follows it.
const std::vector<ActionDefinition>& all_definitions();
// None for an unknown key.
std::optional<ActionDefinition> find_definition(const QString& action_key);

// One entry per definition, in table order: hidden ones with visible and enabled false and no
// reason; a visible one enabled unless _enabled_reason gives a reason.
std::vector<AvailableAction> get_available_actions(const ActionContext& ctx);

// (from status, to status) for every visible status of every definition with a next status.
std::set<std::pair<QString, QString>> legacy_transitions_owned();

bool _is_visible(const ActionDefinition& definition, const ActionContext& ctx);
// Why a visible action may not run now, or none. Execution asks again before writing, so a
// direct call cannot escape the limits of a bypassing action.
std::optional<QString> _enabled_reason(const ActionDefinition& definition,
                                       const ActionContext& ctx);

}  // namespace varrow::workflow::actions
