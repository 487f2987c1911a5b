/*
 * Runs one workflow action on a case, from the caller's request to the committed result.
 * execute_action gates the call: it resolves the definition by key, checks the inputs, and
 * rebuilds route, session and assignee before choosing a path. Cases with a workflow instance go
 * through execute_workflow, the others through execute_legacy. Both re-read the stored request,
 * copy an attachment into the case folder, then write the intake rows in one transaction inside
 * guarded_write, which turns exceptions into a failed result. Once that transaction has committed,
 * after_commit adds the engine, decision, memo and audit records, whose failure does not undo the
 * action.
 */
#include "workflow/actions/action_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "access/auth.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "engine/decision_memo/service.h"
#include "intake/db.h"
#include "intake/eta_calculator.h"
#include "intake/folder_manager.h"
#include "intake/models.h"
#include "intake/pending_copies.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"
#include "workflow/actions/action_registry.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"

Q_LOGGING_CATEGORY(lcActionService, "actions.action_service")

namespace varrow::workflow::actions {

// Shown together with REVALIDATION_FAILED wherever the stored status, instance or step no longer
// matches what the caller saw.
const QString MSG_RELOAD = QStringLiteral(
    "案件の状態が他の操作で変更されています。画面を再読み込みしてから、もう一度操作して"
    "ください。");

namespace {

using intake::Connection;
using intake::RevisionExpectation;
using intake::Status;
using util::Json;

// Membership decides two things: the event type in auth_event_type and whether record_decision
// writes at all. A new approver decision needs an entry here and a branch in decision_value.
const QStringList APPROVER_DECISION_KEYS = {ActionKey::APPROVER_REJECT, ActionKey::APPROVER_APPROVE,
                                            ActionKey::APPROVER_CONDITIONAL_APPROVE};

// An unknown key would come out as rejected. record_decision filters by APPROVER_DECISION_KEYS
// first, so in practice the last line serves the reject action.
QString decision_value(const QString& key) {
    if (key == ActionKey::APPROVER_APPROVE) return QStringLiteral("approved");
    if (key == ActionKey::APPROVER_CONDITIONAL_APPROVE) return QStringLiteral("conditional");
    return QStringLiteral("rejected");
}

// Wording for the audit text; two actions use a term of their own and the rest fall back to the
// label shown to users.
QString business_term(const ActionDefinition& d) {
    if (d.action_key == ActionKey::LEGAL_RETURN_TO_SALES) return QStringLiteral("法務返却");
    if (d.action_key == ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL)
        return QStringLiteral("決裁依頼取下げ・法務担当差戻し");
    return d.label;
}

// These strings are stored in the engine's transition log, so changing one would split new rows
// from those already written under the old name.
QString varrow_action_name(const ActionDefinition& d) {
    if (d.action_key == ActionKey::LEGAL_RETURN_TO_SALES) return QStringLiteral("legal_return");
    if (d.action_key == ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL)
        return QStringLiteral("legal_manager_withdraw_approval");
    return d.action_key;
}

// The path is dereferenced only after has_attachment() has said yes; without an attachment the
// name is empty.
QString file_name_of(const ActionInputs& in) {
    return in.has_attachment() ? QFileInfo(*in.attachment_file_path).fileName() : QString();
}

// The caller's kind wins, then the first kind the definition allows, then LEGAL_REVISION. The
// order of allowed_attachment_kinds therefore matters: its first entry is the default.
QString attachment_kind(const ActionDefinition& d, const ActionInputs& in) {
    if (in.attachment_kind && !in.attachment_kind->isEmpty()) return *in.attachment_kind;
    if (!d.allowed_attachment_kinds.isEmpty()) return d.allowed_attachment_kinds.first();
    return intake::FileKind::LEGAL_REVISION;
}

QString audit_detail(const ActionDefinition& d, const QString& old_status,
                     const QString& new_status, const ActionInputs& in) {
    // The three-argument arg() fills all places in one pass, so a percent sign inside a status or
    // term is not substituted again. Statuses A and B with the comment "x" and no file or
    // expectation give "A → B (term) | memo=x".
    QStringList parts = {
        QStringLiteral("%1 → %2 (%3)").arg(old_status, new_status, business_term(d))};
    if (!in.revision_expectation.isEmpty())
        parts << QStringLiteral("revision_expectation=") + in.revision_expectation;
    if (!in.comment.isEmpty()) parts << QStringLiteral("memo=") + in.comment;
    if (in.has_attachment()) parts << QStringLiteral("file=") + file_name_of(in);
    return parts.join(QStringLiteral(" | "));
}

QString upload_detail(const ActionDefinition& d, const QString& kind, const QString& name) {
    if (d.action_key == ActionKey::LEGAL_RETURN_TO_SALES)
        return QStringLiteral("legal revision v?: ") + name;
    return intake::FileKind::label(kind) + QStringLiteral(": ") + name;
}

// The approver keys are tested first, so a rejection or conditional approval is logged as an
// executed approval even when its workflow kind is RETURN_TO. Moving the kind test up would change
// those events.
QString auth_event_type(const ActionDefinition& d) {
    if (APPROVER_DECISION_KEYS.contains(d.action_key)) return access::AuthEvent::APPROVAL_EXECUTED;
    if (d.workflow_action_kind == WorkflowActionKind::RETURN_TO)
        return access::AuthEvent::RETURN_EXECUTED;
    if (d.workflow_action_kind == WorkflowActionKind::APPROVE)
        return access::AuthEvent::APPROVAL_EXECUTED;
    return access::AuthEvent::STATUS_CHANGED;
}

// The deadline values of a status change: a waiting status runs relative from now; leaving one
// for review fixes a new date; otherwise only the status (and the waiting start) change.
intake::EtaUpdate deadline_values(const intake::AppConfig& cfg, const QString& old_status,
                                  const QString& new_status) {
    intake::EtaUpdate eta;
    // The new status is tested before the old one, so a move from one waiting status to another
    // restarts the waiting period from now instead of keeping the earlier start.
    if (Status::BOTTLENECK.contains(new_status)) {
        eta.eta_mode = QStringLiteral("relative");
        eta.eta_relative_days = cfg.sla_days_after_unblock;
        eta.bottleneck_start = QDateTime::currentDateTime();
    } else if (Status::BOTTLENECK.contains(old_status) && new_status == Status::IN_REVIEW) {
        // Reached only when the case goes from a waiting status to IN_REVIEW; leaving a waiting
        // status for anything else sets no new date here.
        eta.eta_mode = QStringLiteral("fixed");
        eta.eta_date = intake::calc_eta_on_unblock(QDate::currentDate(), cfg);
    }
    return eta;
}

// The screen's and the main window's forms of a role, as stored.
QString stored_role_code(const QString& role) {
    // Codes without a mapping, the empty one included, pass through unchanged; session_holds then
    // refuses the empty one.
    if (role == QLatin1String("sales")) return access::RoleCode::REQUESTER;
    if (role == QLatin1String("legal_staff")) return access::RoleCode::LEGAL;
    return role;
}

// The empty test comes first so that a context without a role cannot match a session whose primary
// role is empty too.
bool session_holds(const access::UserSession& s, const QString& code) {
    return !code.isEmpty() && (s.has_role(code) || s.primary_role == code);
}

QString role_refusal(const ActionDefinition& d, const ActionContext& ctx) {
    // Shows the role in the form the caller gave, not the stored code that was compared, so the
    // text matches what the user's screen calls it.
    return QStringLiteral("このアクションは権限がありません (必要ロール: %1 / 現在: %2)。")
        .arg(d.visible_roles.join(QLatin1Char(',')),
             ctx.current_role.isEmpty() ? QStringLiteral("未設定") : ctx.current_role);
}

ActionExecutionResult failure(const ActionDefinition& d, const ActionContext& ctx,
                              const QString& code, const QString& message) {
    // new_status is left unset because nothing moved; old_status is the one the caller showed, not
    // one read back from the database.
    ActionExecutionResult r;
    r.ok = false;
    r.action_key = d.action_key;
    r.old_status = ctx.current_legacy_status;
    r.actor = ctx.current_user;
    r.target = d.target_role;
    r.error_code = code;
    r.error_message = message;
    return r;
}

// Thrown inside a write transaction so that it rolls back with the refusal it carries.
struct Refusal : std::exception {
    // Either an ActionErrorCode or, in execute_workflow, a code handed through from the runtime.
    // guarded_write copies code and message into the failed result.
    QString code;
    QString message;
    Refusal(QString c, QString m) : code(std::move(c)), message(std::move(m)) {}
    const char* what() const noexcept override { return "action refused"; }
};

// A file copied into the case folder before the write transaction, so a lock retry reuses it;
// recorded as pending until its row commits, removed again when nothing commits.
struct PlacedFile {
    // The name the user's file had, used for display and audit. The name on disk is
    // copy.stored_name and may differ.
    QString source_name;
    QString kind;
    QString area;
    // Optional so that the object can be built in place by place_file; it is set in each
    // PlacedFile that place_file returns, which is why later code dereferences it without a test.
    std::optional<intake::PendingCopy> pending;
    intake::CopyResult copy;

    void remove() const { pending->discard(); }
};

std::optional<PlacedFile> place_file(const intake::AppConfig& cfg, const ActionDefinition& d,
                                     const ActionContext& ctx, const ActionInputs& in,
                                     const QString& folder) {
    // No attachment gives an empty result, and the later steps use that emptiness to skip the file
    // row, the contract file sync and the removal.
    if (!in.has_attachment()) return std::nullopt;
    PlacedFile f;
    f.source_name = file_name_of(in);
    f.kind = attachment_kind(d, in);
    f.area = d.attachment_save_area.isEmpty() ? intake::AREA_LEGAL_RETURN : d.attachment_save_area;
    // The pending object is built with the request, source and target area before copy() is called
    // on it, and it travels with the result so that the caller can confirm, settle or discard the
    // same copy.
    f.pending.emplace(cfg, ctx.request_id, *in.attachment_file_path,
                      intake::get_area_path(folder, f.area), cfg.path_max_length);
    f.copy = f.pending->copy();
    return f;
}

// The stored request must be the one the caller named, at the status the caller showed.
intake::Request recheck_request(Connection& db, const ActionContext& ctx) {
    // Runs twice per action: first on a read-only connection before a file is copied, then inside
    // the write transaction. The first call spares a pointless copy and supplies the stored folder
    // path; the second is the one that protects the write, since the status may change in between.
    const std::optional<intake::Request> req =
        intake::RequestRepo::get_by_request_id(db, ctx.request_id);
    if (!req)
        throw Refusal(ActionErrorCode::INVALID_STATE,
                      QStringLiteral("依頼が見つかりません: %1").arg(ctx.request_id));
    // Guards against a context that mixes two cases: the request number is used for the intake
    // rows while the database id is used for the workflow, so both must name the same record.
    if (req->id != ctx.case_db_id)
        throw Refusal(
            ActionErrorCode::INVALID_STATE,
            QStringLiteral("依頼番号と案件IDが一致しません。画面を再読み込みしてください。"));
    // If the screen showed status A and another user has since moved the case to B, the stored B
    // differs from A and the action stops here instead of overwriting that move.
    if (req->status != ctx.current_legacy_status)
        throw Refusal(ActionErrorCode::REVALIDATION_FAILED, MSG_RELOAD);
    return *req;
}

// Both stay empty when the action wrote no such row; success() passes them on to the caller.
struct IntakeIds {
    std::optional<qint64> file_id;
    std::optional<qint64> note_id;
};

// The intake rows of an action, in the caller's write transaction.
IntakeIds write_intake_rows(Connection& db, const intake::AppConfig& cfg, const ActionDefinition& d,
                            const ActionContext& ctx, const ActionInputs& in,
                            const std::optional<PlacedFile>& placed, const QString& new_status) {
    // The file row goes in first because the return note needs its id. All writes use the
    // connection passed in, so an exception at any step takes the earlier rows back with it.
    IntakeIds ids;
    if (placed) {
        intake::FileRecord f;
        f.request_id = ctx.request_id;
        f.original_name = placed->source_name;
        f.stored_name = placed->copy.stored_name;
        f.stored_path = placed->copy.stored_path;
        f.area = placed->area;
        f.kind = placed->kind;
        f.version = 0;
        f.sha256 = placed->copy.sha256;
        f.file_size = placed->copy.size;
        f.uploaded_by = ctx.current_user;
        // A user id of 0 counts as no account, so the column stays empty and the uploader is known
        // by name alone. emit_auth_audit follows the same rule.
        if (ctx.current_session && ctx.current_session->user_id != 0)
            f.uploaded_by_user_id = ctx.current_session->user_id;
        ids.file_id = intake::FileRepo::insert(db, f);
        // Uses the same connection as the insert, so the confirmation stands or falls with the
        // file row. The closing settle() comes in after_commit.
        placed->pending->confirm(db);
        intake::AuditRepo::log(db, ctx.request_id, QStringLiteral("FILE_UPLOAD"), ctx.current_user,
                               upload_detail(d, placed->kind, placed->source_name));
    }
    // A return with no comment, no expectation and no file leaves no note, and return_note_id is
    // then empty in the result.
    if (d.workflow_action_kind == WorkflowActionKind::RETURN_TO &&
        (!in.comment.isEmpty() || !in.revision_expectation.isEmpty() || placed)) {
        intake::ReturnNote note;
        note.request_id = ctx.request_id;
        note.body = in.comment;
        note.author = ctx.current_user;
        // Links the note to the file inserted above; empty when the return carried none.
        note.target_file_id = ids.file_id;
        // An expectation sent for an action that does not ask for one is stored as empty, although
        // its presence is enough to create the note.
        note.revision_expectation_type =
            d.requires_revision_expectation ? in.revision_expectation : QString();
        ids.note_id = intake::ReturnNoteRepo::insert(db, note);
    }
    const QString& old_status = ctx.current_legacy_status;
    // Completion closes the deadline through mark_completed_eta instead of deadline_values, which
    // knows only waiting and review moves.
    if (new_status == Status::COMPLETED) {
        intake::RequestRepo::update_status(db, ctx.request_id, new_status);
        intake::RequestRepo::mark_completed_eta(db, ctx.request_id);
    } else {
        // Status and deadline travel in one call, so the deadline is worked out from the same pair
        // of statuses that the history entry below records.
        intake::RequestRepo::update_status(db, ctx.request_id, new_status,
                                           deadline_values(cfg, old_status, new_status));
    }
    intake::StatusEntry entry;
    entry.request_id = ctx.request_id;
    entry.old_status = old_status;
    entry.new_status = new_status;
    entry.changed_by = ctx.current_user;
    // The history gets the composed, user-facing comment, while the audit line below carries the
    // raw memo, expectation and file name.
    entry.comment = _build_status_comment(d, in);
    intake::StatusRepo::insert(db, entry);
    intake::AuditRepo::log(db, ctx.request_id, QStringLiteral("STATUS_CHANGE"), ctx.current_user,
                           audit_detail(d, old_status, new_status, in));
    return ids;
}

// ---- after the commit, best-effort

void sync_varrow_transition(const ActionDefinition& d, const ActionContext& ctx,
                            const QString& old_status, const QString& new_status,
                            const ActionInputs& in) {
    try {
        // Opens an engine session of its own, apart from the intake transaction that has already
        // committed. An exception is therefore logged at debug level and swallowed: the action can
        // no longer be taken back here.
        engine::CaseTransitionLog row;
        row.case_id = ctx.request_id;
        row.from_status = old_status;
        row.to_status = new_status;
        row.action = varrow_action_name(d);
        // An empty user name is recorded as "system" so that the row still has an actor; the
        // contract file sync does the same.
        row.actor_name = ctx.current_user.isEmpty() ? QStringLiteral("system") : ctx.current_user;
        row.reason = in.comment;
        row.source = QStringLiteral("tamblin_ui");
        const auto s = engine::SessionLocal();
        s->begin();
        engine::insert_record(s->db(), row);
        s->commit();
    } catch (const std::exception& e) {
        qCDebug(lcActionService).noquote()
            << QStringLiteral("varrow transition_log 同期スキップ: %1").arg(util::error_text(e));
    }
}

void sync_varrow_contract_file(const ActionContext& ctx, const PlacedFile& placed) {
    try {
        const auto s = engine::SessionLocal();
        // Numbered under the engine's write lock, so two computers never share a version.
        s->begin();
        // MAX over no rows yields NULL, not an empty result set, so both a missing value and a
        // null one must count as zero below.
        const auto top = util::scalar(
            s->db(),
            QStringLiteral("SELECT MAX(version_no) FROM case_contract_files WHERE case_id = ?"),
            ctx.request_id);
        engine::CaseContractFile row;
        row.case_id = ctx.request_id;
        // A case without files gets 0 + 1 = 1; one whose highest version is 4 gets 5. Reading the
        // maximum before begin() would let two writers compute the same number.
        row.version_no = (top && !top->isNull() ? top->toLongLong() : 0) + 1;
        row.file_name = placed.source_name;
        row.file_path = placed.copy.stored_path;
        row.role = QStringLiteral("legal");
        row.kind = QStringLiteral("legal_redline");
        // The status follows from the path alone: an empty one marks an entry without a stored
        // file.
        row.storage_status = placed.copy.stored_path.isEmpty() ? QStringLiteral("logical_only")
                                                               : QStringLiteral("present");
        row.uploaded_by = ctx.current_user.isEmpty() ? QStringLiteral("system") : ctx.current_user;
        row.created_by_role = QStringLiteral("legal");
        engine::insert_record(s->db(), row);
        s->commit();
    } catch (const std::exception& e) {
        qCDebug(lcActionService).noquote()
            << QStringLiteral("varrow contract_files 同期スキップ: %1").arg(util::error_text(e));
    }
}

void mark_memo_stale_if_revised(const ActionDefinition& d, const ActionContext& ctx,
                                const ActionInputs& in) {
    // All three conditions must hold: the return to sales, a file, and the must-revise
    // expectation. A return with a file but another expectation leaves the memo as it is.
    if (d.action_key != ActionKey::LEGAL_RETURN_TO_SALES || !in.has_attachment() ||
        in.revision_expectation != RevisionExpectation::MUST_REVISE)
        return;
    try {
        engine::mark_decision_memo_stale(ctx.request_id,
                                         QStringLiteral("法務修正版が返却されました"));
    } catch (const std::exception& e) {
        qCDebug(lcActionService).noquote()
            << QStringLiteral("Decision Memo stale 化スキップ: %1").arg(util::error_text(e));
    }
}

void emit_auth_audit(const intake::AppConfig& cfg, const ActionDefinition& d,
                     const ActionContext& ctx, const ActionInputs& in, const QString& old_status,
                     const QString& new_status) {
    // The event belongs to a session, so without one nothing is logged, even though the intake
    // audit row has been written.
    if (!ctx.current_session) return;
    try {
        Json detail = Json::object();
        detail["request_id"] = ctx.request_id.toStdString();
        detail["action"] = d.action_key.toStdString();
        detail["from"] = old_status.toStdString();
        detail["to"] = new_status.toStdString();
        detail["role"] = ctx.current_role.toStdString();
        detail["target"] = d.target_role.toStdString();
        // This is the expectation as entered. execute_workflow may pass a different one to the
        // runtime for approver decisions, and that change does not show up here.
        detail["revision_expectation"] = in.revision_expectation.toStdString();
        const qint64 uid = ctx.current_session->user_id;
        // Id 0 is turned into an empty optional so that the log does not point at a user that does
        // not exist.
        access::AuthAuditRepo::log_simple(cfg, uid != 0 ? std::optional<qint64>(uid) : std::nullopt,
                                          auth_event_type(d), detail);
    } catch (const std::exception& e) {
        qCDebug(lcActionService).noquote()
            << QStringLiteral("auth_audit ログスキップ: %1").arg(util::error_text(e));
    }
}

// The engine's record of an approver's decision: one row per decision, written here only.
void record_decision(const ActionDefinition& d, const ActionContext& ctx, const ActionInputs& in,
                     ActionExecutionResult& result) {
    if (!APPROVER_DECISION_KEYS.contains(d.action_key)) return;
    // A plain approval passes the comment alone. Rejection and conditional approval pass the
    // composed text, so the condition reaches the engine too: comment "x" with condition "y" gives
    // "条件付承認: x", a line break and "条件: y".
    const QString reason =
        d.action_key == ActionKey::APPROVER_APPROVE ? in.comment : _build_status_comment(d, in);
    // A returned text means the engine record had a problem. It becomes a warning on a result that
    // stays ok, because the move itself is committed.
    if (std::optional<QString> warning = _bridge_sync_approval_log(
            ctx.request_id, decision_value(d.action_key), reason, ctx.current_user))
        result.warnings << *warning;
}

ActionExecutionResult success(const ActionDefinition& d, const ActionContext& ctx,
                              const QString& new_status, const IntakeIds& ids) {
    // Built from the ids the transaction returned, so it must be called only after the commit.
    ActionExecutionResult r;
    r.ok = true;
    r.action_key = d.action_key;
    r.old_status = ctx.current_legacy_status;
    r.new_status = new_status;
    r.actor = ctx.current_user;
    r.target = d.target_role;
    if (ids.file_id) r.inserted_file_ids.push_back(*ids.file_id);
    r.return_note_id = ids.note_id;
    return r;
}

// ---- the two paths

// D24: the same checks as every other upload, before anything is written.
std::optional<QString> attachment_refusal(const intake::AppConfig& cfg, const ActionInputs& in) {
    // Only AttachmentRejected becomes a refusal with a message for the user; other exceptions pass
    // on to the caller, since this runs outside guarded_write.
    if (!in.has_attachment()) return std::nullopt;
    try {
        intake::check_attachment(cfg, *in.attachment_file_path);
        return std::nullopt;
    } catch (const intake::AttachmentRejected& e) {
        return util::error_text(e);
    }
}

// Runs the copy and the write transaction; a refusal or an error removes the copy this call
// made and becomes the failed result.
template <typename Body>
std::optional<ActionExecutionResult> guarded_write(const ActionDefinition& d,
                                                   const ActionContext& ctx,
                                                   const std::optional<PlacedFile>& placed,
                                                   const char* path, Body&& body) {
    // placed refers to the caller's own variable, which is still empty at the call and is filled
    // by body() on the way. Taken by value it would stay empty, and the handlers would have no
    // copy to remove. An empty return means that body() finished.
    try {
        body();
        return std::nullopt;
    } catch (const Refusal& r) {
        // Refusal derives from std::exception, so its handler must stay first. Otherwise the fixed
        // what() text would replace the message meant for the user and the code would become
        // EXEC_FAILED.
        if (placed) placed->remove();
        return failure(d, ctx, r.code, r.message);
    } catch (const std::exception& e) {
        if (placed) placed->remove();
        // Logged as critical because it is unexpected; refusals are a normal outcome and are not
        // logged here.
        qCCritical(lcActionService).noquote() << QStringLiteral("execute_action (%1) failed: %2")
                                                     .arg(QLatin1String(path), util::error_text(e));
        return failure(d, ctx, ActionErrorCode::EXEC_FAILED,
                       QStringLiteral("実行に失敗しました: ") + util::error_text(e));
    }
}

// The best-effort records that follow a committed action.
ActionExecutionResult after_commit(const intake::AppConfig& cfg, const ActionDefinition& d,
                                   const ActionContext& ctx, const ActionInputs& in,
                                   const std::optional<PlacedFile>& placed,
                                   const QString& new_status, const IntakeIds& ids) {
    // From here on the file belongs to a committed row, so it is settled before the other steps
    // and is no longer removed whatever they do.
    if (placed) placed->pending->settle();
    sync_varrow_transition(d, ctx, ctx.current_legacy_status, new_status, in);
    if (placed) sync_varrow_contract_file(ctx, *placed);
    // Built before record_decision because that call may append a warning to it.
    ActionExecutionResult result = success(d, ctx, new_status, ids);
    record_decision(d, ctx, in, result);
    mark_memo_stale_if_revised(d, ctx, in);
    emit_auth_audit(cfg, d, ctx, in, ctx.current_legacy_status, new_status);
    return result;
}

// The path for cases without a workflow instance. The new status comes straight from the
// definition, so one without a legacy target is refused before anything is read or copied.
ActionExecutionResult execute_legacy(const intake::AppConfig& cfg, const ActionDefinition& d,
                                     const ActionContext& ctx, const ActionInputs& in) {
    if (!d.next_legacy_status)
        return failure(d, ctx, ActionErrorCode::NO_LEGACY_MAPPING,
                       QStringLiteral("このアクションには legacy 遷移先が定義されていません。"));
    if (std::optional<QString> refused = attachment_refusal(cfg, in))
        return failure(d, ctx, ActionErrorCode::INVALID_INPUT, *refused);
    const QString new_status = *d.next_legacy_status;
    std::optional<PlacedFile> placed;
    IntakeIds ids;
    // The order inside is read, copy, write. Both placed and ids are captured by reference and
    // must outlive the call, as after_commit uses them.
    if (auto failed = guarded_write(d, ctx, placed, "legacy", [&] {
            // The folder is the stored row's; the early read refuses a stale screen before
            // anything is copied.
            const intake::Request stored =
                intake::readonly(cfg, [&](Connection& db) { return recheck_request(db, ctx); });
            placed = place_file(cfg, d, ctx, in, stored.folder_path);
            // The lambda may run again when the database is locked, so it holds nothing but work
            // that a rollback undoes. The copy stays outside, and ids receives the values of the
            // run that succeeded.
            ids = intake::with_retry(cfg, [&](Connection& db) {
                recheck_request(db, ctx);
                return write_intake_rows(db, cfg, d, ctx, in, placed, new_status);
            });
        }))
        return *failed;

    // Runs after the commit because both calls follow from the new status. They share one try
    // block, so an exception in the notification also skips the workflow sync; the action still
    // counts as done.
    try {
        notify_status_changed(cfg, ctx.case_db_id, ctx.current_legacy_status, new_status,
                              ctx.current_session);
        sync_workflow_after_legacy_transition(cfg, ctx.case_db_id, ctx.current_legacy_status,
                                              new_status, ctx.current_session);
    } catch (const std::exception& e) {
        qCDebug(lcActionService).noquote()
            << QStringLiteral("workflow sync スキップ: %1").arg(util::error_text(e));
    }
    return after_commit(cfg, d, ctx, in, placed, new_status, ids);
}

// Holds either a step id or a code with its message; callers test step_id to tell the two apart.
struct TargetOrRefusal {
    std::optional<qint64> step_id;
    QString code;
    QString message;
};

// Picks the step to return to: a step chosen by the user comes first, the definition's hint
// second. The instance id is dereferenced unchecked, so this may be called for workflow cases
// only.
TargetOrRefusal resolve_return_target(const intake::AppConfig& cfg, const ActionDefinition& d,
                                      const ActionContext& ctx, const ActionInputs& in) {
    const std::vector<WorkflowStep> candidates =
        get_return_candidates(cfg, *ctx.workflow_instance_id);
    if (candidates.empty())
        return {
            std::nullopt, ActionErrorCode::INVALID_STATE,
            QStringLiteral("差戻し可能なステップが登録されていません。ワークフロー定義を確認して"
                           "ください。")};
    // A chosen step must be among the candidates of this instance. An id from another workflow or
    // an outdated dialog is refused and does not fall back to the hint.
    if (in.target_step_id) {
        for (const WorkflowStep& s : candidates)
            if (s.id == *in.target_step_id) return {s.id, {}, {}};
        return {std::nullopt, ActionErrorCode::INVALID_TARGET_STEP,
                QStringLiteral("選択された差戻し先ステップは候補に含まれません。")};
    }
    const QString hint = d.workflow_target_hint.value_or(QString());
    // Takes the front candidate, so this relies on get_return_candidates listing the initial step
    // first.
    if (hint == HINT_INITIAL_STEP) return {candidates.front().id, {}, {}};
    if (hint.startsWith(HINT_STEP_BY_ROLE)) {
        // The hint is the prefix followed by the value to look for; mid() cuts off the prefix and
        // leaves the value.
        const QString value = hint.mid(HINT_STEP_BY_ROLE.size());
        std::vector<qint64> matches;
        // Steps assigned to a role are searched first, and departments only if no role matched.
        // One role step and one department step with the same value therefore give a single match,
        // the role step, while two role steps count as ambiguous.
        for (const QString& kind : {AssigneeType::ROLE, AssigneeType::DEPARTMENT}) {
            for (const WorkflowStep& s : candidates)
                if (s.assignee_type == kind && s.assignee_value == value) matches.push_back(s.id);
            if (!matches.empty()) break;
        }
        if (matches.empty())
            return {std::nullopt, ActionErrorCode::INVALID_STATE,
                    QStringLiteral("ロール「%1」に一致する差戻し先ステップが見つかりません。")
                        .arg(value)};
        if (matches.size() > 1)
            return {std::nullopt, ActionErrorCode::AMBIGUOUS_TARGET,
                    QStringLiteral("ロール「%1」の差戻し先候補が複数あります。既存の差戻し先選択"
                                   "ダイアログを使用してください。")
                        .arg(value)};
        return {matches.front(), {}, {}};
    }
    // Also reached when the definition has no hint and the user chose no step; the message then
    // shows an empty hint.
    return {std::nullopt, ActionErrorCode::UNSUPPORTED_TARGET_HINT,
            QStringLiteral("未対応の差戻し先指定です: hint='%1'").arg(hint)};
}

// The request status after a runtime approval, read on the transaction that made it.
QString status_after_approve(Connection& db, const ActionResult& moved, qint64 instance_id) {
    // Only a completed instance completes the request. With no new step, or when the current step
    // is not the one the move reported, the request stays in review instead of taking a status
    // from the wrong step.
    if (moved.new_status == InstanceStatus::COMPLETED) return Status::COMPLETED;
    if (!moved.new_step_id) return Status::IN_REVIEW;
    const std::optional<WorkflowStep> step = get_current_step(db, instance_id);
    if (!step || step->id != *moved.new_step_id) return Status::IN_REVIEW;
    return legacy_status_for_step_after_approve(step->step_type);
}

// The path for cases with a workflow instance, which execute_action has already loaded as seen.
// That snapshot is handed to the runtime, which can answer INSTANCE_CHANGED if the instance moved
// on in the meantime.
ActionExecutionResult execute_workflow(const intake::AppConfig& cfg, const ActionDefinition& d,
                                       const ActionContext& ctx, const ActionInputs& in,
                                       const CaseWorkflowInstance& seen) {
    if (d.action_key == ActionKey::LEGAL_MANAGER_START_REVIEW)
        return failure(
            d, ctx, ActionErrorCode::WORKFLOW_NOT_YET_SUPPORTED,
            QStringLiteral("この案件はワークフロー案件のため、共通アクションダイアログ経由"
                           "での実行は未対応です。既存のワークフロー専用ダイアログを使用"
                           "してください。"));
    const QString& kind = d.workflow_action_kind;
    // Other kinds must stop here, because the transaction below knows just two calls: return_to
    // when a target step is set and approve otherwise. FORWARD therefore runs as an approval of
    // the current step.
    if (kind != WorkflowActionKind::FORWARD && kind != WorkflowActionKind::RETURN_TO &&
        kind != WorkflowActionKind::APPROVE)
        return failure(d, ctx, ActionErrorCode::UNSUPPORTED_WORKFLOW_ACTION_KIND,
                       QStringLiteral("このアクション種別の workflow 実行は未対応です。"));
    intake::Request stored;
    // This read happens outside guarded_write, so it needs its own handler for Refusal. No file
    // has been copied yet, so there is nothing to remove.
    try {
        stored = intake::readonly(cfg, [&](Connection& db) { return recheck_request(db, ctx); });
    } catch (const Refusal& r) {
        return failure(d, ctx, r.code, r.message);
    }
    // _validate_inputs skips the kind check when the list is empty, so on this path an empty list
    // is taken here to mean that no attachment is allowed.
    if (in.has_attachment() && d.allowed_attachment_kinds.isEmpty())
        return failure(d, ctx, ActionErrorCode::INVALID_INPUT,
                       QStringLiteral("このアクションでは添付ファイルを指定できません。添付を外して"
                                      "から再実行してください。"));
    // Checked before the copy, since the target area is derived from this folder.
    if (in.has_attachment() && stored.folder_path.isEmpty())
        return failure(
            d, ctx, ActionErrorCode::INVALID_STATE,
            QStringLiteral("案件フォルダが解決できないため、添付ファイルを保存できません。"
                           "案件のフォルダパス設定を確認してください。"));
    if (std::optional<QString> refused = attachment_refusal(cfg, in))
        return failure(d, ctx, ActionErrorCode::INVALID_INPUT, *refused);

    const qint64 instance_id = *ctx.workflow_instance_id;
    const std::optional<access::UserSession>& actor = ctx.current_session;
    // Stays empty unless the action is a return; the transaction below uses it to choose between
    // return_to and approve.
    std::optional<qint64> target_step;
    QString expectation = in.revision_expectation;
    Json metadata = Json::object();
    if (kind == WorkflowActionKind::RETURN_TO) {
        const TargetOrRefusal t = resolve_return_target(cfg, d, ctx, in);
        if (!t.step_id) return failure(d, ctx, t.code, t.message);
        target_step = t.step_id;
        if (d.action_key == ActionKey::APPROVER_CONDITIONAL_APPROVE) {
            // A conditional approval goes to the runtime as must-revise whatever the caller
            // entered, with the condition in the metadata. The intake rows still use the inputs as
            // given.
            expectation = RevisionExpectation::MUST_REVISE;
            if (!in.condition.isEmpty()) metadata["condition"] = in.condition.toStdString();
        } else if (d.action_key == ActionKey::APPROVER_REJECT) {
            // A rejection carries no expectation, so one left over from the form is dropped before
            // it reaches the runtime.
            expectation.clear();
        }
    }

    std::optional<PlacedFile> placed;
    // Bundles what one run of the transaction produced, so that a repeated run replaces all of it
    // at once and no value from a rolled-back run survives.
    struct Moved {
        ActionResult runtime;
        QString new_status;
        IntakeIds ids;
    };
    Moved moved;
    // D20: the move and the intake rows commit together or go back together.
    if (auto failed = guarded_write(d, ctx, placed, "workflow", [&] {
            placed = place_file(cfg, d, ctx, in, stored.folder_path);
            moved = intake::with_retry(cfg, [&](Connection& db) {
                // The status is checked again under the write transaction, before the runtime
                // moves anything.
                recheck_request(db, ctx);
                Moved m;
                m.runtime = target_step
                                ? return_to(db, instance_id, *target_step, actor, in.comment,
                                            expectation, metadata, seen)
                                : approve(db, instance_id, actor, in.comment, Json::object(), seen);
                // The runtime reports failure by its result, not by an exception. It must be
                // turned into a throw here, or the lambda would return normally and the intake
                // rows would be written for a move that did not happen.
                if (!m.runtime.ok) {
                    if (m.runtime.error_code == RuntimeErrorCode::INSTANCE_CHANGED)
                        throw Refusal(ActionErrorCode::REVALIDATION_FAILED, MSG_RELOAD);
                    // The runtime's own code and text are kept when present; the general ones fill
                    // in for empty values so that the user gets some message.
                    throw Refusal(m.runtime.error_code.isEmpty()
                                      ? ActionErrorCode::WORKFLOW_EXECUTION_FAILED
                                      : m.runtime.error_code,
                                  m.runtime.error_message.isEmpty()
                                      ? QStringLiteral("ワークフロー実行に失敗しました。")
                                      : m.runtime.error_message);
                }
                // After an approval the status depends on where the instance now stands, so it is
                // read on the same connection that made the move. Forwards and returns take the
                // definition's status, or IN_REVIEW if it has none.
                m.new_status = kind == WorkflowActionKind::APPROVE
                                   ? status_after_approve(db, m.runtime, instance_id)
                                   : d.next_legacy_status.value_or(Status::IN_REVIEW);
                m.ids = write_intake_rows(db, cfg, d, ctx, in, placed, m.new_status);
                return m;
            });
        }))
        return *failed;

    return after_commit(cfg, d, ctx, in, placed, moved.new_status, moved.ids);
}

}  // namespace

std::pair<bool, std::optional<QString>> _validate_inputs(const ActionDefinition& d,
                                                         const ActionInputs& in) {
    // The checks run in order and the first that fails supplies the message, so the user sees one
    // problem at a time.
    const auto invalid = [](const QString& m) {
        return std::pair<bool, std::optional<QString>>(false, m);
    };
    // Trimmed for the test only, so a comment of nothing but spaces counts as missing while a real
    // one keeps its spacing.
    if (d.requires_comment && in.comment.trimmed().isEmpty())
        return invalid(QStringLiteral("コメントは必須項目です。"));
    if (d.requires_revision_expectation &&
        !RevisionExpectation::ALL.contains(in.revision_expectation))
        return invalid(QStringLiteral("修正期待タイプを選択してください。"));
    if (d.attachment_rule == AttachmentRule::ALWAYS && !in.has_attachment())
        return invalid(QStringLiteral("添付ファイルは必須です。"));
    // Must-revise without a file fails, and so does explanation-only with a file. Any other
    // expectation passes this rule with or without a file.
    if (d.attachment_rule == AttachmentRule::WHEN_MUST_REVISE) {
        if (in.revision_expectation == RevisionExpectation::MUST_REVISE && !in.has_attachment())
            return invalid(QStringLiteral("修正版ファイルを添付してください。"));
        if (in.has_attachment() && in.revision_expectation == RevisionExpectation::EXPLANATION_OK)
            return invalid(QStringLiteral(
                "修正版ファイル添付時は「説明のみ」を選べません。修正期待タイプを「要修正」または"
                "「どちら可」にしてください。"));
    }
    // A missing or empty kind is not an error, because attachment_kind later picks the first
    // allowed one.
    if (in.has_attachment() && !d.allowed_attachment_kinds.isEmpty() && in.attachment_kind &&
        !in.attachment_kind->isEmpty() && !d.allowed_attachment_kinds.contains(*in.attachment_kind))
        return invalid(QStringLiteral("このアクションで許可されていない添付種別です: ") +
                       *in.attachment_kind);
    if (d.action_key == ActionKey::APPROVER_CONDITIONAL_APPROVE && in.condition.trimmed().isEmpty())
        return invalid(QStringLiteral("条件付承認では条件欄も入力してください。"));
    return {true, std::nullopt};
}

QString _build_status_comment(const ActionDefinition& d, const ActionInputs& in) {
    // For actions that use the tail, the comment is shortened and joined with a slash: "ok"
    // becomes " / ok", provided shortening leaves it unchanged. An empty comment adds no
    // separator.
    const QString tail = in.comment.isEmpty()
                             ? QString()
                             : QStringLiteral(" / ") + shorten_status_comment(in.comment);
    if (d.action_key == ActionKey::LEGAL_RETURN_TO_SALES) {
        // An expectation without a label drops the brackets as well, leaving the plain return text
        // plus the tail.
        const QString label = return_expectation_label(in.revision_expectation);
        return (label.isEmpty()
                    ? LEGAL_RETURN_STATUS_COMMENT
                    : QStringLiteral("%1 [%2]").arg(LEGAL_RETURN_STATUS_COMMENT, label)) +
               tail;
    }
    // Rejection and conditional approval keep the full comment, not the shortened tail, because
    // record_decision uses this same text as the decision's reason.
    if (d.action_key == ActionKey::APPROVER_REJECT) return QStringLiteral("非承認: ") + in.comment;
    if (d.action_key == ActionKey::APPROVER_CONDITIONAL_APPROVE) {
        QString text = QStringLiteral("条件付承認: ") + in.comment;
        if (!in.condition.isEmpty()) text += QStringLiteral("\n条件: ") + in.condition;
        return text;
    }
    if (d.action_key == ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL)
        return QStringLiteral("決裁依頼取下げ・法務担当差戻し") + tail;
    return d.label + tail;
}

// The entry point. Its checks go from cheap to costly: the definition, the inputs, the stored
// workflow state, the role, and last the general enabled rule. Only then does one of the two paths
// start to copy and write.
ActionExecutionResult execute_action(const intake::AppConfig& cfg, const ActionDefinition& given,
                                     const ActionContext& ctx, const ActionInputs& in) {
    // Only the registry's own definition runs, whatever fields the caller's copy carries.
    const std::optional<ActionDefinition> known = find_definition(given.action_key);
    if (!known)
        return failure(given, ctx, ActionErrorCode::INVALID_INPUT,
                       QStringLiteral("不明なアクションです: ") + given.action_key);
    // A reference into known, which lives until this function returns, so both paths may keep
    // using it.
    const ActionDefinition& d = *known;
    const auto [valid, message] = _validate_inputs(d, in);
    if (!valid)
        return failure(d, ctx, ActionErrorCode::INVALID_INPUT,
                       message.value_or(QStringLiteral("入力に不備があります。")));

    // The route in force, not the caller's word, decides the skip-manager forward; the logged-in
    // session, not the one the caller passes, is checked and recorded as the actor.
    ActionContext checked = ctx;
    // Changes go into a copy because ctx still holds what the caller saw, which the comparisons
    // below need; the paths receive the copy.
    checked.approval_flow_type = get_settings_safe(cfg).approval_flow_type;
    // Session and user name are replaced together, so that the rows, which store both a name and
    // an id, describe the same person.
    if (std::optional<access::UserSession> current = access::get_current_session()) {
        checked.current_session = std::move(current);
        checked.current_user = access::get_current_user();
    }

    std::optional<CaseWorkflowInstance> seen;
    if (ctx.is_workflow_case()) {
        seen = get_instance(cfg, *ctx.workflow_instance_id);
        // The instance must exist and belong to this case; otherwise an instance id from another
        // case could be moved under this request's number.
        if (!seen || seen->case_id != ctx.case_db_id)
            return failure(d, ctx, ActionErrorCode::INVALID_STATE,
                           QStringLiteral("この案件のワークフローが見つかりません。画面を再読み込み"
                                          "してください。"));
        const std::optional<WorkflowStep> step = get_current_step(cfg, seen->id);
        // Step id and type are compared only where the caller supplied them, and a missing stored
        // step counts as a difference. A screen that showed step 5 while the instance is now at
        // step 6 has to be reloaded.
        if ((ctx.current_step_id && (!step || step->id != *ctx.current_step_id)) ||
            (ctx.current_step_type && (!step || step->step_type != *ctx.current_step_type)))
            return failure(d, ctx, ActionErrorCode::REVALIDATION_FAILED, MSG_RELOAD);
        // D15: the assignee is the stored step's, whatever the caller says.
        if (checked.current_session)
            checked.current_assignee_ok = user_matches_step_assignee(checked.current_session, step);
    }
    if (checked.current_session) {
        // Translated first because the session holds stored codes: "legal_staff" from the screen
        // becomes the LEGAL code before it is compared.
        const QString role = stored_role_code(ctx.current_role);
        // Claiming a role is not enough; the session must hold it, either in its role list or as
        // its primary role.
        if (!session_holds(*checked.current_session, role))
            return failure(d, ctx, ActionErrorCode::REVALIDATION_FAILED, role_refusal(d, ctx));
        // A workflow case lets the current step's assignee decide (the legal manager at the
        // default flow's manager step); elsewhere the action's roles hold.
        if (!ctx.is_workflow_case() && !d.visible_roles.isEmpty() &&
            !d.visible_roles.contains(role))
            return failure(d, ctx, ActionErrorCode::REVALIDATION_FAILED, role_refusal(d, ctx));
    }
    // Judged on the checked copy, so the route, session and assignee worked out above count. A
    // returned text is the reason for refusing.
    if (std::optional<QString> reason = _enabled_reason(d, checked))
        return failure(d, ctx, ActionErrorCode::REVALIDATION_FAILED, *reason);

    // seen is set whenever is_workflow_case() is true, as the block above returns otherwise, so
    // dereferencing it here needs no further test.
    if (ctx.is_workflow_case()) return execute_workflow(cfg, d, checked, in, *seen);
    return execute_legacy(cfg, d, checked, in);
}

}  // namespace varrow::workflow::actions
