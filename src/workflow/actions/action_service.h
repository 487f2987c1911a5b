#pragma once
// Runs one common action. The inputs and the action's enablement are checked first; then a
// case without a workflow instance in its context writes its intake rows in one transaction and
// lets the workflow bridge bring an attached instance into step, while a workflow case has the
// runtime move the instance and writes the intake rows in the same transaction. Engine mirrors,
// the decision-memo stale mark and the authentication event follow the commit, best-effort.
//
// With a session, the service trusts only what it can check: the session must hold the role
// the context names, and on a workflow case the assignee match is taken from the stored current
// step. Inside the write transaction the stored request status and instance are read again; a
// difference from what the caller showed is refused with a reload message.
#include <QString>
#include <optional>
#include <utility>

#include "intake/config.h"
#include "workflow/actions/action_schema.h"

namespace varrow::workflow::actions {

struct ActionErrorCode {
    static inline const QString INVALID_INPUT = QStringLiteral("INVALID_INPUT");
    static inline const QString REVALIDATION_FAILED = QStringLiteral("REVALIDATION_FAILED");
    static inline const QString NO_LEGACY_MAPPING = QStringLiteral("NO_LEGACY_MAPPING");
    static inline const QString EXEC_FAILED = QStringLiteral("EXEC_FAILED");
    static inline const QString WORKFLOW_NOT_YET_SUPPORTED =
        QStringLiteral("WORKFLOW_NOT_YET_SUPPORTED");
    static inline const QString UNSUPPORTED_WORKFLOW_ACTION_KIND =
        QStringLiteral("UNSUPPORTED_WORKFLOW_ACTION_KIND");
    static inline const QString INVALID_STATE = QStringLiteral("INVALID_STATE");
    static inline const QString INVALID_TARGET_STEP = QStringLiteral("INVALID_TARGET_STEP");
    static inline const QString AMBIGUOUS_TARGET = QStringLiteral("AMBIGUOUS_TARGET");
    static inline const QString UNSUPPORTED_TARGET_HINT = QStringLiteral("UNSUPPORTED_TARGET_HINT");
    static inline const QString WORKFLOW_EXECUTION_FAILED =
        QStringLiteral("WORKFLOW_EXECUTION_FAILED");
};

// Shown when the stored request or instance no longer stands where the screen showed it.
extern const QString MSG_RELOAD;

// The input rules alone, touching no store: (valid, the first failing rule's message).
std::pair<bool, std::optional<QString>> _validate_inputs(const ActionDefinition& definition,
                                                         const ActionInputs& inputs);

// Expected failures come back as a result with ok false, an error code and a message. On a
// workflow case a read of the runtime before anything is written may raise to the caller.
ActionExecutionResult execute_action(const intake::AppConfig& cfg,
                                     const ActionDefinition& definition, const ActionContext& ctx,
                                     const ActionInputs& inputs);

// The status-history comment of an action (comments beyond 60 characters shortened with "…").
QString _build_status_comment(const ActionDefinition& definition, const ActionInputs& inputs);

}  // namespace varrow::workflow::actions
