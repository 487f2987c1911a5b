/*
 * Connects the case screens with the workflow, access, intake and engine code. The _sync_
 * functions hand their arguments to the workflow bridge and return its result. Several others wrap
 * side work around a case: they catch std::exception, log it and return normally, so that a
 * failure there does not stop the screen's own action. Where a function returns an optional, the
 * meaning of an empty one differs, so check each before using it.
 */
#include "ui/case/case_services.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "access/auth.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/pending_copies.h"
#include "intake/repository.h"
#include "intake/snapshot.h"
#include "util/errors.h"
#include "util/sql.h"
#include "workflow/actions/action_registry.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"

// Failed status hooks, snapshots and workflow detection are logged as warnings; skipped repairs,
// unrecorded auth events and an unavailable action registry only as debug messages.
Q_LOGGING_CATEGORY(lcCaseSync, "ui.case.sync")

namespace varrow::ui {

namespace {

QString sys_if_empty(const QString& s) { return s.isEmpty() ? QStringLiteral("system") : s; }

}  // namespace

// The screen's mirrors are the bridge's, under the screen's own source name.
std::optional<QString> _sync_transition_log(const QString& case_id, const QString& from_status,
                                            const QString& to_status, const QString& action,
                                            const QString& actor_name, const QString& reason) {
    // Only an empty actor is replaced. Nothing is caught here, so an exception from the bridge
    // reaches the caller.
    return workflow::_bridge_sync_transition_log(case_id, from_status, to_status, action,
                                                 sys_if_empty(actor_name), reason,
                                                 QStringLiteral("tamblin_ui"));
}

std::optional<QString> _sync_contract_file(const QString& case_id, const QString& file_name,
                                           const QString& stored_path, const QString& role,
                                           const QString& kind, const QString& uploaded_by) {
    // The uploader is the given name, else the current operator, else "system".
    return workflow::_bridge_sync_contract_file(
        case_id, file_name, stored_path, role, kind,
        sys_if_empty(uploaded_by.isEmpty() ? operator_name() : uploaded_by));
}

std::optional<QString> _sync_approval_log(const QString& case_id, const QString& decision,
                                          const QString& reason, const QString& user) {
    // The user is passed on as given, without the "system" fallback of the two functions above.
    return workflow::_bridge_sync_approval_log(case_id, decision, reason, user);
}

void log_auth_event(const intake::AppConfig& cfg, const QString& event_type,
                    const util::Json& detail) {
    // Without a session the event is still logged, with no user id.
    try {
        const access::UserSession* s = access::current_session_ptr();
        std::optional<qint64> uid;
        if (s) uid = s->user_id;
        access::AuthAuditRepo::log_simple(cfg, uid, event_type, detail);
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote()
            << QStringLiteral("%1 not recorded: %2").arg(event_type, util::error_text(e));
    }
}

void repair_case_on_open(const intake::AppConfig& cfg, bool capture_mode,
                         const QString& request_id) {
    // In capture mode opening a case changes nothing: all three steps below are skipped.
    if (capture_mode) return;
    // Each of the two repairs has its own try, so a failure in the first does not keep the second
    // from running. The removal of abandoned copies follows whatever their outcome.
    try {
        engine::register_missing_engine_cases(cfg, request_id);
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote()
            << QStringLiteral("Varrow 案件の確認スキップ: ") + util::error_text(e);
    }
    try {
        // The row id is read first on a read-only connection, and the repair is started only after
        // that read has returned. A request without a row is skipped.
        const std::optional<qint64> case_id = intake::readonly(cfg, [&](intake::Connection& db) {
            return intake::RequestRepo::get_row_id(db, request_id);
        });
        if (case_id) workflow::repair_workflow_behind_status(cfg, *case_id);
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote()
            << QStringLiteral("workflow 同期の確認スキップ: ") + util::error_text(e);
    }
    intake::remove_abandoned_copies(cfg, request_id);
}

QString operator_name() { return sys_if_empty(access::get_current_user()); }

// Only builds the record; saving it is up to the caller. Name, path, hash and size of the stored
// file come from the finished copy, while `original_name` keeps the name the file had before.
intake::FileRecord copied_file_row(const QString& request_id, const QString& original_name,
                                   const intake::CopyResult& copy, const QString& area,
                                   const QString& kind, const QString& uploaded_by) {
    intake::FileRecord rec;
    rec.request_id = request_id;
    rec.original_name = original_name;
    rec.stored_name = copy.stored_name;
    rec.stored_path = copy.stored_path;
    rec.area = area;
    rec.kind = kind;
    rec.version = 0;
    rec.sha256 = copy.sha256;
    rec.file_size = copy.size;
    rec.uploaded_by = uploaded_by;
    return rec;
}

// The modification time is read from disk at this moment, while the hash comes from the copy. Call
// it when the copy is in place and before anything changes the file, or the two would not belong
// together.
intake::KnownHash known_hash_of(const intake::CopyResult& copy) {
    return {copy.stored_name, copy.size, QFileInfo(copy.stored_path).lastModified(), copy.sha256};
}

// An empty result means the snapshot was written. A text means it failed, and holds the snapshot's
// file name and the error for the caller. The case change made before is not undone.
std::optional<QString> rewrite_files_snapshot(const QString& folder_path,
                                              const std::vector<intake::KnownHash>& known) {
    try {
        intake::write_files_snapshot(folder_path, known);
        return std::nullopt;
    } catch (const std::exception& e) {
        qCWarning(lcCaseSync).noquote() << "change stands; files snapshot not written: "
                                        << util::error_text(e);
        return intake::SNAPSHOT_FILENAME + QStringLiteral(": ") + util::error_text(e);
    }
}

void case_after_status_change(const intake::AppConfig& cfg, qint64 case_id,
                              const QString& old_status, const QString& new_status) {
    // The session is read once, so both hooks act for the same user.
    const auto session = access::get_current_session();
    try {
        // Both calls share one try: if the notification throws, the sync after it does not run.
        // The error is logged and the status change stands.
        workflow::notify_status_changed(cfg, case_id, old_status, new_status, session);
        workflow::sync_workflow_after_legacy_transition(cfg, case_id, old_status, new_status,
                                                        session);
    } catch (const std::exception& e) {
        qCWarning(lcCaseSync).noquote() << "workflow hooks failed: " << util::error_text(e);
    }
}

// A case outside the workflow and a failed lookup both give an empty result, so the caller treats
// a failure as a legacy case.
std::optional<workflow::CaseWorkflowInstance> workflow_instance_of(const intake::AppConfig& cfg,
                                                                   qint64 case_id) {
    try {
        if (!workflow::is_workflow_case(cfg, case_id)) return std::nullopt;
        return workflow::get_instance_by_case(cfg, case_id);
    } catch (const std::exception&) {
        qCWarning(lcCaseSync) << "workflow case detection failed; falling back to legacy";
        return std::nullopt;
    }
}

// An empty optional means the registry failed, while an empty list means it had no actions to
// offer.
std::optional<std::vector<FooterAction>> footer_actions(
    const workflow::actions::ActionContext& ctx) {
    try {
        std::vector<FooterAction> out;
        for (const auto& a : workflow::actions::get_available_actions(ctx)) {
            const auto& d = a.definition;
            // Hidden actions are not filtered out; they stay in the list with `visible` false. The
            // values are matched to the fields of FooterAction by position.
            out.push_back({d.action_key, d.label, d.description, d.next_legacy_status,
                           d.visible_legacy_statuses, d.visible_step_types, d.visible_roles,
                           a.visible});
        }
        return out;
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote() << "action registry unavailable: " << util::error_text(e);
        return std::nullopt;
    }
}

}  // namespace varrow::ui
