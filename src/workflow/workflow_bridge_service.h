#pragma once
// Keeps a case's workflow instance and its request status in step: the tables that relate step
// types to request statuses, automatic attachment at registration, the observation and the
// advance after a status change made outside the workflow, the reset after legal's return to
// the requester, the workflow return with its intake rows, and the engine mirrors.
//
// The operations catch their own errors, log them and return quietly (or return an error text
// or a result), so the intake operation that called them stands.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"
#include "workflow/workflow_invariants.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_models.h"
#include "workflow/workflow_runtime_service.h"

namespace varrow::workflow {

// Approvals one status-sync advance may make at most.
inline constexpr int MAX_STEPS = 6;

// ---- tables

// The request status a step type stands for (draft RECEIVED, review and custom IN_REVIEW,
// approval LEGAL_MANAGER_REVIEW, final_approval READY_FOR_APPROVAL, audit COMPLETED).
std::optional<QString> provisional_status_for_step_type(const QString& step_type);
// The step type a request status stands for; none for an unknown status.
std::optional<QString> map_legacy_status_to_step_type(const QString& status);
// The rank along the forward road (RECEIVED 0 ... COMPLETED 4); none for the two waiting
// statuses and unknown ones.
std::optional<int> legacy_rank(const QString& status);
// The rank of a step among its template's steps: draft 0, review 1, the first approval step 2
// and later ones 3, final_approval 3, audit 4, anything else 1.
int step_legacy_rank(const WorkflowStep& step, const std::vector<WorkflowStep>& steps);
// "要修正", "説明可", "どちら可"; empty for anything else.
QString return_expectation_label(const QString& expectation);
// A comment as status histories carry it: its first 60 characters and "…" when longer.
QString shorten_status_comment(const QString& text);

// ---- status after a workflow approval

// The request status after a runtime approval that reported this instance status and new step:
// COMPLETED for a completed instance, else by the new step's type (approval and final_approval
// READY_FOR_APPROVAL, review IN_REVIEW, draft RECEIVED, audit COMPLETED), IN_REVIEW otherwise.
QString _derive_legacy_status_after_approve(const intake::AppConfig& cfg, qint64 instance_id,
                                            const std::optional<QString>& new_instance_status,
                                            const std::optional<qint64>& new_step_id);

// The request status a runtime approval gives when it lands on a step of this type (an approval
// step means READY_FOR_APPROVAL here).
QString legacy_status_for_step_after_approve(const QString& step_type);

// ---- attachment

// Creates the case's instance; the request status is not touched. Raises when the runtime's
// reads before its transaction fail.
InstanceCreateResult attach_to_case(const intake::AppConfig& cfg, qint64 case_id,
                                    qint64 template_id, const Actor& actor = std::nullopt,
                                    const Metadata& metadata = Metadata::object());

// Registration's guarded workflow step: when the runtime settings say so, attaches the
// configured (else the default) template to the request and moves it past a draft first step.
// None when nothing was attempted; never raises.
std::optional<InstanceCreateResult> auto_attach_if_enabled(const intake::AppConfig& cfg,
                                                           const QString& request_id,
                                                           const Actor& actor = std::nullopt);

// ---- after a status change made outside the workflow (call both, in this order)

// Writes a status_synced row (with the invariant check's violation codes) for a workflow case;
// never changes the instance.
void notify_status_changed(const intake::AppConfig& cfg, qint64 case_id, const QString& old_status,
                           const QString& new_status, const Actor& actor = std::nullopt);

// Approves the instance's steps until its current step ranks at least as the new status, at
// most MAX_STEPS times, for a forward change only. An approval or final-approval step is
// approved only by its assignee: for anyone else the advance stops there with a warning.
void sync_workflow_after_legacy_transition(const intake::AppConfig& cfg, qint64 case_id,
                                           const QString& old_status, const QString& new_status,
                                           const Actor& actor = std::nullopt);

// ---- after a crash between a status change and its sync (call after the migrations)

// The first words of the status-history comment of legal's return to the requester, and the
// comment of the workflow reset that follows that return.
inline const QString LEGAL_RETURN_STATUS_COMMENT = QStringLiteral("法務返却");
inline const QString LEGAL_RETURN_RESET_COMMENT =
    QStringLiteral("legal_return_to_sales による差戻し");

// One workflow case whose request status moved on while its instance did not follow: when the
// invariant check reports status_mismatch and no repair has run yet for the request's latest
// status-history row, what that change would have run is run again: after legal's return to the
// requester the reset to the first step, after any other change the advance with the row's old
// and new status. Then its status_synced row is written with "trigger" = "status_repair" and
// "status_history_id", which marks the row as repaired; whether the row was repaired is read
// again in the write transaction that writes the record, so of two repairs at once only one
// records and warns, naming the case. The repair acts for no user, so it never approves an
// approval or final-approval step: such a case stays as it is, still reported by the invariant
// check. True when it recorded; never raises.
bool repair_workflow_behind_status(const intake::AppConfig& cfg, qint64 case_id);

// The start's pass of the repair above: the cases of the history rows written since the mark
// the last pass left (RepairMark::WORKFLOW_STATUS_HISTORY), each looked up by its number and
// its instance; the mark then moves past them. Returns how many cases it ran for; never raises.
int repair_workflows_behind_status(const intake::AppConfig& cfg);

// Called by the repair of one case once it has found a history row without its repair record,
// before it writes one; tests run a second repair there. Empty: nothing is called.
void set_repair_checkpoint_for_tests(std::function<void()> checkpoint);

// Sets an attached instance back to its first step, state returned; true when it reset one.
bool reset_workflow_to_initial_step_if_attached(const intake::AppConfig& cfg, qint64 case_id,
                                                const Actor& actor = std::nullopt,
                                                const QString& comment = QString());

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

// ---- workflow return

struct ReturnErrorCode {
    static inline const QString INVALID_EXPECTATION_TYPE =
        QStringLiteral("invalid_expectation_type");
    static inline const QString FOLDER_PATH_REQUIRED = QStringLiteral("folder_path_required");
    static inline const QString EXT_NOT_ALLOWED = QStringLiteral("ext_not_allowed");
    static inline const QString SIZE_EXCEEDED = QStringLiteral("size_exceeded");
    static inline const QString FILE_NOT_FOUND = QStringLiteral("file_not_found");
    static inline const QString FILE_WITH_EXPLANATION_OK =
        QStringLiteral("file_with_explanation_ok");
    static inline const QString PERMISSION_DENIED = QStringLiteral("permission_denied");
    static inline const QString REQUEST_CHANGED = QStringLiteral("request_changed");
    static inline const QString RUNTIME_RETURN_FAILED = QStringLiteral("runtime_return_failed");
    static inline const QString LEGACY_WRITE_FAILED = QStringLiteral("legacy_write_failed");
};

struct WorkflowReturnInput {
    qint64 instance_id = 0;
    qint64 target_step_id = 0;
    QString request_id;  // the request number
    qint64 case_db_id = 0;
    QString actor_user;  // the operator's name
    std::optional<access::UserSession> actor_session;
    QString memo;
    QString expectation_type;
    QString role;
    int sla_days_after_unblock = 0;
    QString file_path;    // empty: no file
    QString folder_path;  // the case folder
    // What the screen showed; the return is refused with the reload message when the stored
    // instance or request status differs now. None: not compared.
    std::optional<CaseWorkflowInstance> seen_instance;
    std::optional<QString> seen_status;
};

struct ReturnExecutionResult {
    bool ok = true;
    qint64 instance_id = 0;
    qint64 target_step_id = 0;
    qint64 workflow_log_id = 0;  // the runtime's log row
    QString error_code;
    QString error_message;
    QStringList warnings;  // best-effort steps that failed
};

// The return-to-step dialog's return: checks first, then the runtime's return and the intake
// rows (file, return note, REQUESTER_WAITING with the relative deadline, history, audit) in one
// write transaction; the engine rows, the memo's stale mark and the authentication event after
// the commit. Needs a legal role or the current step's assignee while a user is logged in.
// Raises only when reading the file's size or the instance before any write fails.
ReturnExecutionResult execute_workflow_return(const intake::AppConfig& cfg,
                                              const WorkflowReturnInput& input);

// ---- engine mirrors: none on success, the error text on failure (logged as a warning)

std::optional<QString> _bridge_sync_contract_file(
    const QString& case_id, const QString& file_name, const QString& stored_path,
    const QString& role = QStringLiteral("legal"),
    const QString& kind = QStringLiteral("legal_redline"),
    const QString& uploaded_by = QStringLiteral("system"));
std::optional<QString> _bridge_sync_transition_log(
    const QString& case_id, const QString& from_status, const QString& to_status,
    const QString& action, const QString& actor_name = QStringLiteral("system"),
    const QString& reason = QString(),
    const QString& source = QStringLiteral("workflow_bridge"));
std::optional<QString> _bridge_mark_decision_memo_stale(const QString& request_id,
                                                        const QString& reason = QString());
std::optional<QString> _bridge_sync_approval_log(const QString& case_id, const QString& decision,
                                                 const QString& reason = QString(),
                                                 const QString& user = QString());

}  // namespace varrow::workflow
