#pragma once
// The records that travel with a common action: its definition, the case as the action sees it,
// what the user entered, an action as a case offers it, and the outcome of running it.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "access/auth_models.h"

namespace varrow::workflow::actions {

// How an action moves a case that has a workflow instance.
struct WorkflowActionKind {
    // One approval; the request status follows from where the workflow lands.
    static inline const QString APPROVE = QStringLiteral("approve");
    // A return to an earlier step; the request takes the definition's next status.
    static inline const QString RETURN_TO = QStringLiteral("return_to");
    // One approval; the request takes the definition's next status.
    static inline const QString FORWARD = QStringLiteral("forward");
};

// To whom an action hands the case.
struct TargetRole {
    static inline const QString SALES = QStringLiteral("sales");
    static inline const QString LEGAL = QStringLiteral("legal");
    static inline const QString LEGAL_MANAGER = QStringLiteral("legal_manager");
    static inline const QString APPROVER = QStringLiteral("approver");
    static inline const QString PREV_STEP = QStringLiteral("prev_step");

    // Unknown codes show as themselves.
    static QString label(const QString& code);
};

// Whether an action needs a file.
struct AttachmentRule {
    static inline const QString ALWAYS = QStringLiteral("always");
    // Required with must_revise; a file excludes explanation_ok.
    static inline const QString WHEN_MUST_REVISE = QStringLiteral("when_must_revise");
    // On a workflow case only when the action lists attachment kinds.
    static inline const QString OPTIONAL = QStringLiteral("optional");
};

// Where a return_to action finds its target step when the caller names none.
inline const QString HINT_INITIAL_STEP = QStringLiteral("initial_step");
inline const QString HINT_STEP_BY_ROLE = QStringLiteral("step_by_role:");

// One common action; the registry builds each once and never changes it.
struct ActionDefinition {
    QString action_key;
    QString label;
    QString description;
    bool requires_comment = false;
    QString attachment_rule = AttachmentRule::OPTIONAL;
    // The first entry is the default kind; empty: no file on a workflow case.
    QStringList allowed_attachment_kinds;
    bool requires_revision_expectation = false;
    QString attachment_save_area = QStringLiteral("20_Legal_Return");
    QString target_role = TargetRole::SALES;
    // None: derived from where the workflow lands.
    std::optional<QString> next_legacy_status;
    QString workflow_action_kind = WorkflowActionKind::FORWARD;
    std::optional<QString> workflow_target_hint;
    // Empty lists mean any.
    QStringList visible_step_types;
    QStringList visible_legacy_statuses;
    QStringList visible_roles;
    // On a workflow case the user need not be the current step's assignee; role and status are
    // then tested again at enablement.
    bool bypass_assignee_check = false;
};

// The case as an action sees it, built by the caller for each query or execution.
struct ActionContext {
    QString request_id;     // the request number
    qint64 case_db_id = 0;  // the row id of requests, which keys the workflow instance
    QString current_user;   // the operator name written into audit trails
    std::optional<access::UserSession> current_session;
    // The case screen's role (sales, legal, legal_manager, approver) or a stored role code.
    QString current_role;
    QString current_legacy_status;
    // Present means a workflow case.
    std::optional<qint64> workflow_instance_id;
    std::optional<qint64> current_step_id;
    std::optional<QString> current_step_type;
    bool current_assignee_ok = false;
    QString folder_path;
    // The approval flow type in force, when the caller knows it; under skip_manager legal staff
    // may forward a case without an instance from IN_REVIEW for approval. Execution reads the
    // stored route settings instead.
    std::optional<QString> approval_flow_type;

    bool is_workflow_case() const { return workflow_instance_id.has_value(); }
};

// One answer of get_available_actions. disabled_reason is set only for a visible, disabled
// action.
struct AvailableAction {
    ActionDefinition definition;
    bool visible = false;
    bool enabled = false;
    std::optional<QString> disabled_reason;
};

// What the user entered for an action.
struct ActionInputs {
    QString comment;
    std::optional<QString> attachment_file_path;
    std::optional<QString> attachment_kind;
    QString revision_expectation;          // empty or a RevisionExpectation code
    QString condition;                     // the condition of a conditional approval
    std::optional<qint64> target_step_id;  // a return target the user picked

    bool has_attachment() const {
        return attachment_file_path.has_value() && !attachment_file_path->isEmpty();
    }
};

// The outcome of execute_action.
struct ActionExecutionResult {
    bool ok = false;
    QString action_key;
    QString old_status;
    QString new_status;
    QString actor;
    QString target;  // the definition's target role
    std::vector<qint64> inserted_file_ids;
    std::optional<qint64> return_note_id;
    // Best-effort records that failed while the action itself succeeded.
    QStringList warnings;
    bool refresh_required = true;
    std::optional<QString> error_code;
    std::optional<QString> error_message;
};

}  // namespace varrow::workflow::actions
