// The case screen's two workflow dialogs: the return to a chosen step and the confirmation of a
// status change that departs from the workflow.
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>

#include "ui/case/case_services.h"
#include "ui/case/detail_frame.h"
#include "ui/case/return_to_step_dialog.h"
#include "ui/case/workflow_override_dialog.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "util/errors.h"
#include "workflow/workflow_invariants.h"
#include "workflow/workflow_runtime_service.h"

Q_DECLARE_LOGGING_CATEGORY(lcDetail)

namespace varrow::ui {

// Asks the user only when the workflow service reports the change as an override. An empty result
// also covers no loaded request, a failed check and a failed dialog, so the caller cannot tell
// these apart; the failures appear only in the log.
std::optional<DetailFrame::OverrideAnswer> DetailFrame::_check_workflow_override(
    const QString& old_status, const QString& new_status) {
    if (!req_) return std::nullopt;
    workflow::OverrideInfo info;
    try {
        info = workflow::check_workflow_override(app_.cfg(), req_->id, new_status);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "override check failed: " << util::error_text(e);
        return std::nullopt;
    }
    if (!info.is_override) return std::nullopt;
    try {
        return WorkflowOverrideDialog::ask(this, info, old_status, new_status);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "override dialog failed: " << util::error_text(e);
        return std::nullopt;
    }
}

DetailFrame::ReturnFormState DetailFrame::_return_form_state() const {
    // Empty texts on a layout without the legal return form.
    return {_return_memo_var ? _return_memo_var->text().trimmed() : QString(),
            _revision_expectation_var(), selected_return_file_};
}

// The result says whether the return was dealt with here, not whether it happened. False (no
// request, no workflow instance or failed lookups) leaves the caller free to use the older way;
// true means a dialog or a message was shown.
bool DetailFrame::_try_workflow_return() {
    if (!req_) return false;
    const auto inst = workflow_instance_of(app_.cfg(), req_->id);
    if (!inst) return false;
    std::optional<workflow::WorkflowStep> step;
    std::vector<workflow::WorkflowStep> candidates;
    try {
        step = workflow::get_current_step(app_.cfg(), inst->id);
        candidates = workflow::get_return_candidates(app_.cfg(), inst->id);
    } catch (const std::exception&) {
        qCWarning(lcDetail) << "workflow candidate fetch failed; falling back to legacy";
        return false;
    }
    if (!step) {
        show_error(this, QStringLiteral("workflow の現在ステップが解決できません。"));
        return true;
    }
    if (candidates.empty()) {
        show_info(this, QStringLiteral("差戻し"),
                  QStringLiteral("このワークフローでは現在ステップから差戻せる先がありません。"));
        return true;
    }
    try {
        // The form's values are taken once, when the dialog opens; later edits in the form do not
        // reach it. The case folder is passed only along with a chosen file.
        const ReturnFormState form = _return_form_state();
        // The dialog is opened with `show()`, which does not wait, so its callback may come after
        // this frame is gone. The guarded pointer is null by then and the callback does nothing.
        QPointer<DetailFrame> self(this);
        auto* dlg = new ReturnToStepDialog(
            this, app_.cfg(), *inst, std::move(candidates), *step, request_id_, req_->id, form.memo,
            form.expectation,
            [self] {
                if (self) self->_on_workflow_return_complete();
            },
            form.file, form.file.isEmpty() ? QString() : req_->folder_path, req_->status);
        dlg->show();
    } catch (const std::exception& e) {
        // Still ends in true, so the caller does not start the older return after this message.
        show_error(this, QStringLiteral("差戻しダイアログを開けませんでした。\n") + util::error_text(e));
    }
    return true;
}

void DetailFrame::_on_workflow_return_complete() {
    // Runs from the dialog's callback, so a failing rebuild is logged here instead of throwing
    // back into the dialog.
    try {
        rebuild();
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "rebuild after return failed: " << util::error_text(e);
    }
}

}  // namespace varrow::ui
