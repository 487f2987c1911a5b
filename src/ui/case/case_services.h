#pragma once
// What the case screens call beyond the intake repositories: the three engine mirrors (never
// raise; a failure is logged at debug level and comes back as its text), the authentication
// audit events written in a transaction of their own, and one guarded entry per workflow or
// common-action service, so each screen calls one function whatever is behind it.
#include <QString>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/models.h"
#include "ui/case/action_footer_model.h"
#include "util/json_text.h"
#include "workflow/actions/action_schema.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::ui {

// Engine mirrors, each in a short session of its own; none on success, else the error text.
std::optional<QString> _sync_transition_log(const QString& case_id, const QString& from_status,
                                            const QString& to_status, const QString& action,
                                            const QString& actor_name = QString(),
                                            const QString& reason = QString());
std::optional<QString> _sync_contract_file(const QString& case_id, const QString& file_name,
                                           const QString& stored_path = QString(),
                                           const QString& role = QStringLiteral("sales"),
                                           const QString& kind = QStringLiteral("initial"),
                                           const QString& uploaded_by = QString());
std::optional<QString> _sync_approval_log(const QString& case_id, const QString& decision,
                                          const QString& reason = QString(),
                                          const QString& user = QString());

// One authentication-audit event of the current session (user id or none), in a transaction
// of its own; a failure is logged at debug level and swallowed.
void log_auth_event(const intake::AppConfig& cfg, const QString& event_type,
                    const util::Json& detail);

// The operator name written into records: the current user, "system" when empty.
QString operator_name();

// A case screen opening a request repairs what a crash left of it (best-effort, never in
// capture mode's demonstration data): a request without its engine case gets one, a workflow
// that did not follow its status is synced or reset (workflow::repair_workflow_behind_status),
// and an upload's copy that never reached its row is removed (intake::remove_abandoned_copies).
void repair_case_on_open(const intake::AppConfig& cfg, bool capture_mode,
                         const QString& request_id);

// ---- files the case screens copy in: the file row of a copy (version 0 takes the next one of
// its kind), its hash for the snapshot, and the 00_Request snapshot rewritten after a commit;
// the snapshot answers the warning line when it could not be written (D61), else none.
intake::FileRecord copied_file_row(const QString& request_id, const QString& original_name,
                                   const intake::CopyResult& copy, const QString& area,
                                   const QString& kind, const QString& uploaded_by);
intake::KnownHash known_hash_of(const intake::CopyResult& copy);
std::optional<QString> rewrite_files_snapshot(const QString& folder_path,
                                              const std::vector<intake::KnownHash>& known);

// ---- workflow hooks after a status change made from the form (best-effort, never raise)
void case_after_status_change(const intake::AppConfig& cfg, qint64 case_id,
                              const QString& old_status, const QString& new_status);

// The case's workflow instance; none for a case without one, or when finding out fails (a
// warning; the caller falls back to the path without workflow).
std::optional<workflow::CaseWorkflowInstance> workflow_instance_of(const intake::AppConfig& cfg,
                                                                   qint64 case_id);

// ---- the common-action registry as the footer sees it, visible as get_available_actions
// answers for the context; none when it cannot be consulted (logged at debug level)
std::optional<std::vector<FooterAction>> footer_actions(
    const workflow::actions::ActionContext& ctx);

}  // namespace varrow::ui
