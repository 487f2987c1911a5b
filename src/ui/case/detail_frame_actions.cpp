// The operations of the case detail screen that write: status change, decision, common-action
// launch and the additional upload.
#include <QComboBox>
#include <QPointer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>

#include "access/auth.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "engine/decision_memo/service.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/pending_copies.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "intake/snapshot.h"
#include "intake/strings.h"
#include "ui/case/approval_decision_dialog.h"
#include "ui/case/case_services.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/detail_frame.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/app.h"
#include "ui/shell/clock.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "util/errors.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/actions/action_registry.h"
#include "workflow/workflow_invariants.h"
#include "workflow/workflow_runtime_service.h"

Q_DECLARE_LOGGING_CATEGORY(lcDetail)

namespace varrow::ui {

using intake::S;
using intake::Status;

namespace {

// Turns key and text pairs into a flat JSON object for the audit log, so {"role", "legal"} becomes
// the member role with the string value legal. Values are stored as UTF-8 strings.
util::Json detail_of(std::initializer_list<std::pair<const char*, QString>> kv) {
    util::Json d = util::Json::object();
    for (const auto& [k, v] : kv) d[k] = v.toStdString();
    return d;
}

}  // namespace

// ---------------------------------------------------------------- status change

void DetailFrame::_on_status_change(const std::optional<QString>& forced_status,
                                    const QString& forced_comment) {
    if (!req_) return;
    auto& cfg = app_.cfg();
    // Taken and cleared before the first check, so whichever return or exception ends this call,
    // no decision is left behind for the next status change. A change started from the drop-down
    // finds it empty.
    const std::optional<PendingDecision> decision = pending_decision_;
    pending_decision_.reset();
    try {
        // This asks for the user's access roles. The later is_change_allowed test is a separate
        // one: it looks at the screen role, the flow type and the pair of statuses.
        if (!access::current_user_has_any_role(StatusChangeModel::permitted_roles())) {
            show_error(this, StatusChangeModel::MSG_NO_PERMISSION);
            // The refusal has already been shown, so a failure to write the audit entry is
            // swallowed here and does not turn into a second message.
            try {
                const access::UserSession* s = access::current_session_ptr();
                // Stays empty when nobody is signed in; the refused attempt is still logged, just
                // without a user id.
                std::optional<qint64> uid;
                if (s) uid = s->user_id;
                access::AuthAuditRepo::log_simple(
                    cfg, uid, QStringLiteral("unauthorized_access_denied"),
                    detail_of({{"attempted_action", QStringLiteral("status_change")}}));
            } catch (const std::exception&) {
            }
            return;
        }
        // The status as this screen loaded it, not a fresh read. The permission rule, the
        // confirmation and the history entry rest on it, which is why the transaction checks it
        // again before writing.
        const QString old_status = req_->status;
        QString new_status;
        QString new_label;
        QString comment;
        // A forced status comes from the decision form or a common action and brings its own
        // comment. The drop-down and the comment field are not read at all on this path.
        if (forced_status) {
            new_status = *forced_status;
            new_label = Status::label(new_status);
            comment = forced_comment;
            // A forced target equal to the loaded status means the step has already been taken. It
            // is reported as information, not as an error, and the rebuild replaces the outdated
            // screen.
            if (new_status == old_status) {
                qCWarning(lcDetail).noquote()
                    << QStringLiteral("stale forced status change: %1 already %2")
                           .arg(request_id_, new_status);
                show_info(this, StatusChangeModel::TITLE_STALE, StatusChangeModel::MSG_ALREADY);
                rebuild();
                return;
            }
        } else {
            // Qt gives an index of -1 when nothing is selected, so this covers both a missing
            // drop-down and an unchosen one.
            if (!_status_combo || _status_combo->currentIndex() < 0) {
                show_error(this, StatusChangeModel::MSG_CHOOSE_TARGET);
                return;
            }
            new_label = _status_combo->currentText();
            // The code to store comes from the item's data. The label is kept only for the closing
            // message, so the wording can change without affecting what is written.
            new_status = _status_combo->currentData().toString();
            comment = _comment_entry ? _comment_entry->text().trimmed() : QString();
        }
        // Read from the settings at the moment of the change, not from the flow type held by the
        // screen, so a setting changed since the screen was opened takes effect.
        const QString flow = workflow::get_settings_safe(cfg).approval_flow_type;
        if (!StatusChangeModel::is_change_allowed(role_, flow, old_status, new_status)) {
            show_error(this, S::fmt(S::STATUS_CHANGE_NOT_ALLOWED,
                                    {{QStringLiteral("old"), Status::label(old_status)},
                                     {QStringLiteral("new"), Status::label(new_status)}}));
            return;
        }
        if (!confirm_status_change(this, old_status, new_status)) return;

        // Passing a case from legal review to the legal manager also records a review of the
        // latest version, with a default text when the comment is empty. Both a returned error and
        // an exception are only logged: the status change goes on without the record.
        if (old_status == Status::IN_REVIEW && new_status == Status::LEGAL_MANAGER_REVIEW) {
            try {
                const auto r = engine::record_review_for_latest_version(
                    request_id_, operator_name(),
                    comment.isEmpty() ? StatusChangeModel::MSG_REVIEW_DEFAULT_COMMENT : comment);
                if (r.ok)
                    qCInfo(lcDetail).noquote() << "review recorded for " << request_id_;
                else
                    qCWarning(lcDetail).noquote() << "review not recorded: " << r.error;
            } catch (const std::exception& e) {
                qCWarning(lcDetail).noquote() << "review not recorded: " << util::error_text(e);
            }
        }
        // The readiness check has three endings. Errors stop the change, warnings let the user
        // choose, and a check that itself throws also leaves the choice to the user, with the
        // error text in the question.
        if (new_status == Status::READY_FOR_APPROVAL) {
            try {
                const auto v = engine::validate_ready_for_approval(request_id_);
                if (!v.ok) {
                    show_error(this, StatusChangeModel::not_ready_message(v.errors),
                               QStringLiteral("承認回付不可"));
                    return;
                }
                // The warnings are optional, so their presence is tested before their content; an
                // empty list asks nothing.
                if (v.warnings && !v.warnings->isEmpty() &&
                    !ask_yes_no(this, QStringLiteral("確認事項"),
                                StatusChangeModel::readiness_warning_message(*v.warnings)))
                    return;
            } catch (const std::exception& e) {
                if (!ask_yes_no(this, QStringLiteral("検証エラー"),
                                StatusChangeModel::readiness_failed_message(util::error_text(e))))
                    return;
            }
        }

        const QString actor = operator_name();
        const QDate today = clock().now_local().date();
        const QDateTime now = clock().now_local();
        // The override question comes first: the overlay covers only the saving.
        const auto override_answer = _check_workflow_override(old_status, new_status);
        // Cancelling the override question ends the call before the status is written. An absent
        // answer is not a cancellation and simply means there is no override to log later.
        if (override_answer && override_answer->cancelled) return;
        SavingOverlay overlay(&app_);
        overlay.show();
        QStringList warnings;
        try {
            // Worked out once, outside the retried block, so every attempt writes the same dates
            // even if a retry runs past midnight.
            const intake::EtaUpdate eta =
                StatusChangeModel::eta_update(old_status, new_status, cfg, today, now);
            // The block may run again after a database lock, so it holds database work only.
            // Dialogs, files and log synchronisation stay outside, where a retry cannot repeat
            // them.
            intake::with_retry(cfg, [&](intake::Connection& db) {
                // Throws StaleRequestError when the stored status is no longer old_status. If the
                // screen shows IN_REVIEW and someone else has moved the case on meanwhile, none of
                // the writes below happens.
                StatusChangeModel::require_unchanged(db, request_id_, old_status);
                intake::RequestRepo::update_status(db, request_id_, new_status, eta);
                if (new_status == Status::COMPLETED)
                    intake::RequestRepo::mark_completed_eta(db, request_id_);
                // The history and audit entries share the transaction with the status update, so
                // the case cannot end up with a new status and no trace of who set it.
                intake::StatusRepo::insert(db, StatusChangeModel::history_entry(
                                                   request_id_, old_status, new_status, actor,
                                                   comment));
                intake::AuditRepo::log(db, request_id_, QStringLiteral("STATUS_CHANGE"), actor,
                                       StatusChangeModel::audit_detail(old_status, new_status,
                                                                       comment));
            });
        } catch (const StaleRequestError& e) {
            // Only the stale case is handled here, with a rebuild that shows the current status.
            // Other errors from the transaction go to the outer handler, which reports a failure
            // and leaves the screen as it is.
            overlay.hide();
            show_info(this, StatusChangeModel::TITLE_STALE, util::error_text(e));
            rebuild();
            return;
        }
        qCInfo(lcDetail).noquote() << QStringLiteral("status changed: %1 %2 -> %3 by %4")
                                          .arg(request_id_, old_status, new_status, actor);
        // From here on the new status is committed. The loaded request still carries the old one,
        // so both statuses are passed explicitly.
        case_after_status_change(cfg, req_->id, old_status, new_status);
        // Logged after the commit, so a stale or failed change leaves no override entry. The
        // expected status from the answer is stored beside the actual old and new ones.
        if (override_answer) {
            workflow::ManualOverrideInput mo;
            mo.old_legacy_status = old_status;
            mo.new_legacy_status = new_status;
            mo.expected_legacy_status = override_answer->expected_status;
            mo.reason = override_answer->reason;
            mo.actor = access::get_current_session();
            mo.authority_mode = override_answer->authority_mode;
            workflow::log_manual_override(cfg, req_->id, mo);
        }
        _sync_transition_log(request_id_, old_status, new_status,
                             QStringLiteral("status_change:") + new_status, actor, comment);
        // Present only when the change came from the decision form. The approval log is written in
        // any case, the audit event only when a session exists.
        if (decision) {
            _sync_approval_log(request_id_, decision->logged_decision, decision->comment, actor);
            if (access::current_session_ptr())
                log_auth_event(cfg, QStringLiteral("approval_executed"),
                               detail_of({{"request_id", request_id_},
                                          {"decision", decision->logged_decision},
                                          {"role", role_}}));
        }
        if (access::current_session_ptr())
            log_auth_event(cfg, QStringLiteral("status_changed"),
                           detail_of({{"request_id", request_id_},
                                      {"from", old_status},
                                      {"to", new_status},
                                      {"role", role_}}));

        // The change stands; a file that cannot be written is reported beside it (D61).
        if (const auto fresh = intake::RequestRepo::get_by_request_id(cfg, request_id_)) {
            // Each file is written in its own try block, so one that fails becomes a warning and
            // does not keep the next from being written. They use the freshly read request, since
            // the loaded one still has the old status.
            try {
                intake::write_meta_snapshot(fresh->folder_path, *fresh);
            } catch (const std::exception& e) {
                warnings << QStringLiteral("meta_snapshot.json: ") + util::error_text(e);
            }
            // The final snapshot and the checklist belong to completion alone; other status
            // changes refresh only the meta snapshot.
            if (new_status == Status::COMPLETED) {
                const auto items = intake::RequestItemRepo::list_by_request(cfg, request_id_);
                try {
                    // A final snapshot that already exists gets its own error message instead of
                    // joining the warnings, and the checklist is still written afterwards.
                    intake::write_final_snapshot(fresh->folder_path, *fresh, items);
                } catch (const intake::FinalSnapshotExistsError&) {
                    show_error(this, S::ERR_FINAL_SNAPSHOT_EXISTS);
                } catch (const std::exception& e) {
                    warnings << QStringLiteral("final_snapshot.json: ") + util::error_text(e);
                }
                try {
                    intake::write_checklist_txt(fresh->folder_path, *fresh, items);
                } catch (const std::exception& e) {
                    warnings << intake::CHECKLIST_FILENAME + QStringLiteral(": ") +
                                    util::error_text(e);
                }
            }
        }
        overlay.hide();
        if (!warnings.isEmpty())
            qCWarning(lcDetail).noquote() << "status change stands; not written: "
                                          << warnings.join("; ");
        show_info(this, QStringLiteral("完了"),
                  StatusChangeModel::with_warnings(StatusChangeModel::done_message(new_label),
                                                   warnings));
        if (StatusChangeModel::goes_home_after(new_status))
            go_home();
        else
            rebuild();
    } catch (const std::exception& e) {
        // Reached by errors that the inner handlers did not take. The screen is not rebuilt here,
        // so what the user chose and typed stays in place.
        qCWarning(lcDetail).noquote() << "status change failed: " << util::error_text(e);
        show_error(this, StatusChangeModel::failed_message(util::error_text(e)));
    }
}

// ---------------------------------------------------------------- decision

void DetailFrame::_on_decision_submit() {
    if (!req_) return;
    try {
        // An assigned workflow approver needs no APPROVER role. When the assignment cannot be
        // determined it counts as not assigned, and the role check below decides.
        bool pass = false;
        try {
            pass = _is_workflow_approver_assigned();
        } catch (const std::exception&) {
            pass = false;
        }
        if (!pass) {
            // require_role reports a refusal by throwing. Only PermissionDenied is caught here;
            // other errors reach the outer handler and are logged as well as shown.
            try {
                access::require_role(access::RoleCode::APPROVER, &app_.cfg(),
                                     QStringLiteral("decision_submit"));
            } catch (const access::PermissionDenied& e) {
                show_error(this, util::error_text(e));
                return;
            }
        }
        // Has to come before the reason check: the approval dialog receives the reason as typed,
        // even if it is empty, while the plain path below insists on one.
        if (_try_workflow_decision()) return;
        if (!_decision_reason_entry) return;
        const QString reason = _decision_reason_entry->text().trimmed();
        // The text is trimmed first, so a reason made of spaces alone is refused like an empty
        // one.
        if (reason.isEmpty()) {
            show_error(this, S::DETAIL_ERR_DECISION_REASON_EMPTY);
            return;
        }
        // Turns the chosen decision, its reason and the condition into three things: the status to
        // move to, the comment for the history and the decision name for the logs. A missing
        // condition field counts as an empty condition.
        const auto d = StatusChangeModel::map_decision(
            _decision_var(), reason,
            _decision_condition_entry ? _decision_condition_entry->text() : QString());
        // Must stay directly before the call below, which picks the record up at its start. The
        // decision is logged only if that status change commits.
        pending_decision_ = PendingDecision{d.logged_decision, d.comment};
        _on_status_change(d.target_status, d.comment);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "decision failed: " << util::error_text(e);
        show_error(this, util::error_text(e));
    }
}

bool DetailFrame::_try_workflow_decision() {
    if (!req_) return false;
    // A case without an instance is not run by a workflow, so the caller continues with the plain
    // status change.
    const auto inst = workflow_instance_of(app_.cfg(), req_->id);
    if (!inst) return false;
    std::optional<workflow::WorkflowStep> step;
    try {
        // The return candidates are fetched here just to see whether the lookup works, and the
        // result is dropped. A failure of either call returns false and leaves the decision to the
        // plain path, before any dialog is opened.
        step = workflow::get_current_step(app_.cfg(), inst->id);
        (void)workflow::get_return_candidates(app_.cfg(), inst->id);
    } catch (const std::exception&) {
        qCWarning(lcDetail) << "workflow info fetch failed; falling back to legacy";
        return false;
    }
    // The instance exists but has no current step. Returning true after the message keeps the
    // caller from changing the status outside the workflow.
    if (!step) {
        show_error(this, QStringLiteral("workflow の現在ステップが解決できません。"));
        return true;
    }
    try {
        std::vector<workflow::WorkflowStep> candidates =
            workflow::get_return_candidates(app_.cfg(), inst->id);
        // Without a decision form the dialog starts from approve; otherwise it takes over the
        // choice, reason and condition already entered.
        const QString decision = decision_group_ ? _decision_var() : QStringLiteral("approve");
        const QString reason = _decision_reason_entry ? _decision_reason_entry->text() : QString();
        const QString condition =
            _decision_condition_entry ? _decision_condition_entry->text() : QString();
        // The dialog calls back later, possibly after this frame has been deleted. QPointer turns
        // null by itself then, where a captured this would dangle.
        QPointer<DetailFrame> self(this);
        auto* dlg = new ApprovalDecisionDialog(
            this, app_.cfg(), *inst, *step, std::move(candidates), request_id_, req_->id, decision,
            reason, condition, [self] {
                if (self) self->_on_workflow_decision_complete();
            });
        // show() returns at once, so the true returned below means that the dialog was opened, not
        // that a decision was made. The outcome arrives through the callback.
        dlg->show();
    } catch (const std::exception& e) {
        show_error(this, QStringLiteral("決裁ダイアログを開けませんでした。\n") + util::error_text(e));
    }
    return true;
}

void DetailFrame::_on_workflow_decision_complete() {
    // Called from the dialog's callback, outside the try blocks of the method that opened it, so a
    // failing rebuild is caught and logged here.
    try {
        rebuild();
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "rebuild after decision failed: " << util::error_text(e);
    }
}

// ---------------------------------------------------------------- common actions

void DetailFrame::_open_common_action_dialog(const QString& action_key,
                                             const std::optional<QString>& fallback_status) {
    if (!req_) return;
    // The actions that the dialog can carry out on a workflow case. A new action that should work
    // there has to be added to this list, or it is diverted to the fallback below.
    static const QStringList workflow_capable = {
        "approver_approve", "legal_return_to_sales", "legal_forward_to_manager",
        "legal_forward_to_approval", "legal_manager_return_to_legal",
        "legal_manager_forward_to_approval", "legal_manager_withdraw_approval_to_legal"};
    try {
        bool wf_case = false;
        try {
            wf_case = workflow::is_workflow_case(app_.cfg(), req_->id);
        } catch (const std::exception& e) {
            qCDebug(lcDetail).noquote() << "workflow test failed: " << util::error_text(e);
        }
        // For a workflow case and a key outside the list, a given fallback status becomes a forced
        // status change with an empty comment, which still goes through its own checks and
        // confirmation. With no fallback only the error appears.
        if (wf_case && !workflow_capable.contains(action_key)) {
            if (fallback_status)
                _on_status_change(*fallback_status);
            else
                show_error(this, QStringLiteral("workflow 案件ではこの操作は未対応です。"));
            return;
        }
        // Starts without workflow fields. They are filled in below for a workflow case and stay
        // unset for the others.
        workflow::actions::ActionContext ctx = case_action_context();
        if (wf_case) {
            try {
                const auto inst = workflow::get_instance_by_case(app_.cfg(), req_->id);
                // A workflow case needs its instance id in the context, so the dialog is not
                // opened without one.
                if (!inst) {
                    show_error(this, QStringLiteral("ワークフローインスタンスが取得できませんでした。"));
                    return;
                }
                ctx.workflow_instance_id = inst->id;
                // If no current step is found, the step fields and the assignee flag are left as
                // they were and the dialog still opens with the instance id.
                if (const auto step = current_step()) {
                    ctx.current_step_id = step->id;
                    ctx.current_step_type = step->step_type;
                    try {
                        ctx.current_assignee_ok = workflow::user_matches_step_assignee(
                            access::get_current_session(), step);
                    } catch (const std::exception&) {
                        // An assignee test that fails counts as a mismatch; it does not stop the
                        // dialog from opening.
                        ctx.current_assignee_ok = false;
                    }
                }
            } catch (const std::exception& e) {
                show_error(this, QStringLiteral("ワークフロー情報の取得に失敗しました: ") +
                                     util::error_text(e));
                return;
            }
        }
        // Actions are looked up by their text key, so a misspelt or unregistered key ends here
        // with a message naming it.
        const auto def = workflow::actions::find_definition(action_key);
        if (!def) {
            show_error(this, QStringLiteral("アクション定義が見つかりません: ") + action_key);
            return;
        }
        QPointer<DetailFrame> self(this);
        auto* dlg = new CommonActionDialog(
            this, app_.cfg(), *def, ctx, [self](const workflow::actions::ActionExecutionResult&) {
                // The frame may have been closed while the dialog was open; then there is nothing
                // to rebuild. The action's result is not looked at, because the rebuilt screen
                // reads the case anew.
                if (!self) return;
                try {
                    self->rebuild();
                } catch (const std::exception& e) {
                    qCDebug(lcDetail).noquote() << "rebuild failed: " << util::error_text(e);
                }
            });
        dlg->show();
    } catch (const std::exception& e) {
        show_error(this, QStringLiteral("ダイアログの起動に失敗しました: ") + util::error_text(e));
    }
}

// ---------------------------------------------------------------- additional upload

void DetailFrame::_upload_additional() {
    if (!req_) return;
    auto& cfg = app_.cfg();
    try {
        // Only a definite mismatch with the current step refuses the upload. An empty result
        // passes, and the role test below decides.
        const auto match = _workflow_assignee_match();
        if (match.has_value() && !*match) {
            show_error(this, QStringLiteral(
                                 "現在のワークフローステップ担当者ではないため、資料を追加できません。"));
            return;
        }
        // The assignment stands in for the role list: an assigned approver may add material
        // without holding any of the four roles below.
        const bool approver_assigned = _is_workflow_approver_assigned();
        if (!approver_assigned &&
            !access::current_user_has_any_role({access::RoleCode::REQUESTER, access::RoleCode::LEGAL,
                                                access::RoleCode::LEGAL_MANAGER,
                                                access::RoleCode::SYSTEM_ADMIN})) {
            show_error(this, QStringLiteral("ファイルアップロードの権限がありません。"));
            return;
        }
        // Keeps together what differs between the three kinds of upload: the picker title, the
        // folder area and kind stored on the file row, the audit text, and the role and kind
        // handed to _sync_contract_file.
        struct Mode {
            QString title, area, kind, audit, engine_role, engine_kind;
        };
        Mode mode;
        // The order decides. An assigned approver files under the approval area even on a legal
        // screen; after that a legal role gets the working area, and the rest goes to the request
        // area as a supplement.
        if (approver_assigned)
            mode = {QStringLiteral("承認用補助資料を選択"), intake::AREA_APPROVAL,
                    intake::FileKind::SUPPLEMENT,
                    QStringLiteral("additional upload (approver_supplement)"),
                    QStringLiteral("approver"), QStringLiteral("supplement")};
        else if (_is_legal_role())
            mode = {QStringLiteral("追加資料を選択（法務作業用）"), intake::AREA_LEGAL_WORKING,
                    intake::FileKind::LEGAL_REVISION,
                    QStringLiteral("additional upload (legal_working)"), QStringLiteral("legal"),
                    QStringLiteral("working")};
        else
            mode = {S::SUPPLEMENT_PICK_TITLE, intake::AREA_REQUEST, intake::FileKind::SUPPLEMENT,
                    QStringLiteral("additional upload (supplement)"), QStringLiteral("sales"),
                    QStringLiteral("supplement")};
        const QStringList picked = prompter().pick_open_files(this, mode.title, QString());
        if (picked.isEmpty()) return;
        // Files are checked one by one. Each rejected file gets its own message and is left out,
        // so with three picked and one rejected the other two are still uploaded.
        QStringList accepted;
        for (const QString& p : picked) {
            try {
                intake::check_attachment(cfg, p);
                accepted << p;
            } catch (const intake::AttachmentRejected& e) {
                show_error(this, util::error_text(e));
            }
        }
        if (accepted.isEmpty()) return;

        SavingOverlay overlay(&app_);
        overlay.show();
        const QString actor = operator_name();
        // One target folder for the whole batch, derived from the case folder and the area chosen
        // above.
        const QString dest = intake::get_area_path(req_->folder_path, mode.area);
        // Copied once before the transaction, so a lock retry reuses the copies; each is
        // recorded as pending until its row commits.
        std::vector<intake::PendingCopy> copies;
        // Collects hashes for the files snapshot and is filled only for uploads to the request
        // area; for the other areas it is handed over empty.
        std::vector<intake::KnownHash> known;
        // Captures the vector by reference, so it also covers a copy loop that failed halfway:
        // with three files and an error on the third, the two copies already in the vector are
        // discarded.
        const auto remove_copies = [&copies] {
            for (const auto& c : copies) c.discard();
        };
        try {
            for (const QString& p : accepted)
                copies.emplace_back(cfg, request_id_, p, dest, cfg.path_max_length);
            // The batch is one transaction. If one row cannot be inserted, none of the files is
            // registered, and the handler below discards the copies.
            intake::with_retry(cfg, [&](intake::Connection& db) {
                // copies[i] belongs to accepted[i], since the vector was filled in that order. The
                // original name comes from the picked path and the stored location from the copy.
                for (size_t i = 0; i < copies.size(); ++i) {
                    const intake::FileRecord rec = copied_file_row(
                        request_id_, QFileInfo(accepted[static_cast<int>(i)]).fileName(),
                        copies[i].copy(), mode.area, mode.kind, actor);
                    intake::FileRepo::insert(db, rec);
                    // Done in the same transaction as the row, so the pending mark and the file
                    // row change together or not at all.
                    copies[i].confirm(db);
                    intake::AuditRepo::log(db, request_id_, QStringLiteral("FILE_UPLOAD"), actor,
                                           mode.audit + QStringLiteral(": ") + rec.original_name);
                }
                // Set once for the batch, and rolled back with the file rows if the transaction
                // fails.
                intake::RequestRepo::set_unread_upload(db, request_id_, true);
            });
        } catch (const std::exception& e) {
            remove_copies();
            overlay.hide();
            show_error(this, QStringLiteral("アップロードに失敗しました。\n") + util::error_text(e));
            return;
        }
        // Only after the commit. From this point the copies belong to registered rows and must not
        // be discarded any more.
        for (const auto& c : copies) c.settle();
        for (size_t i = 0; i < copies.size(); ++i) {
            _sync_contract_file(request_id_, QFileInfo(accepted[static_cast<int>(i)]).fileName(),
                                copies[i].copy().stored_path, mode.engine_role, mode.engine_kind,
                                actor);
            if (mode.area == intake::AREA_REQUEST)
                known.push_back(known_hash_of(copies[i].copy()));
        }
        QStringList warnings;
        // A returned text is a warning and not a failure: the upload is already committed, so the
        // message is added to the closing notice.
        if (const auto w = rewrite_files_snapshot(req_->folder_path, known)) warnings << *w;
        overlay.hide();
        show_info(this, QStringLiteral("完了"),
                  StatusChangeModel::with_warnings(QStringLiteral("追加資料をアップロードしました。"),
                                                   warnings));
        rebuild();
    } catch (const std::exception& e) {
        // Covers errors outside the copy and transaction block, such as those from the assignee
        // lookup, the file picker or the rebuild.
        show_error(this, QStringLiteral("アップロードに失敗しました。\n") + util::error_text(e));
    }
}

}  // namespace varrow::ui
