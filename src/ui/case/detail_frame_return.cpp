// Legal's side of the return exchange on the case detail screen: the resubmission band, the
// legal return form with its footer send row, the return notes, and the legal return itself.
#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QPalette>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "access/auth.h"
#include "access/auth_service.h"
#include "intake/request_intake_service.h"
#include "intake/strings.h"
#include "ui/case/detail_frame.h"
#include "ui/case/detail_labels.h"
#include "ui/case/legal_return_model.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"
#include "workflow/actions/action_registry.h"
#include "workflow/actions/action_service.h"
#include "workflow/workflow_bridge_service.h"

// Lays out what LegalReturnModel derives from history_, return_notes_ and files_, and gathers
// three inputs for a return: a file, a memo and a revision expectation. The file and the
// expectation depend on each other, and _sync_exp_radio_with_file keeps them in step after the
// form is built and after each visit to the file picker. _do_legal_return reads the inputs, checks
// role, fields and file in that order, runs the action and then rebuilds the screen. Builders take
// the next free grid row and return the one after their last.
Q_DECLARE_LOGGING_CATEGORY(lcDetail)

namespace varrow::ui {

using detail_labels::plain;
using detail_labels::wrapped;
using detail_labels::styled;
using intake::RevisionExpectation;
using intake::S;

namespace {

// A form row's leading label, 16 characters wide.
QLabel* form_label(const QString& text) {
    QLabel* l = plain(text);
    // Measured by the digit 0 in the label's own font: 8 pixels per digit gives 128. As a minimum
    // it lines up short labels and still lets a longer one grow.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- resubmission band

int DetailFrame::_build_resubmission_summary_band(QGridLayout* col, int row) {
    // Without a band to show, the row comes back unchanged and the grid gets no empty frame.
    const auto band = LegalReturnModel::band(history_, return_notes_);
    if (!band) return row;
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("resubmission_band"));
    // The rule names the frame by its object name because QLabel is itself a QFrame; a bare QFrame
    // rule would draw the border around each label inside as well.
    frame->setStyleSheet(QStringLiteral("QFrame#resubmission_band{background:%1;border:2px solid %2;}")
                             .arg(theme::CLR_STATUS_WARN_BG, band->colour));
    auto* g = new QGridLayout(frame);
    g->setContentsMargins(10, 8, 10, 8);
    g->setHorizontalSpacing(8);
    // The value column takes the spare width, so the labels stay narrow at its left.
    g->setColumnStretch(1, 1);
    // Counts rows in the frame's own grid, apart from row, which counts those of the outer column.
    int r = 0;
    QLabel* head = styled(QStringLiteral("▼ ") + S::LEGAL_LABEL_LATEST_RESUBMIT, band->colour, true);
    head->setObjectName(QStringLiteral("band_heading"));
    g->addWidget(head, r++, 0, 1, 2);
    // Label and value share a line because r moves on with the second widget: at r = 1 both land
    // in row 1 and r becomes 2. Adding the value first would push its label one line down.
    const auto add = [&](const QString& label, bool bold_label, QLabel* value) {
        QLabel* l = styled(label, theme::CLR_TEXT, bold_label, 9);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        g->addWidget(l, r, 0);
        g->addWidget(value, r++, 1);
    };
    const auto value = [](const BandValue& v, const char* name, bool wraps) {
        const QString colour = v.placeholder ? QStringLiteral("gray") : QStringLiteral("black");
        QLabel* l = wraps ? wrapped(v.text, colour, 560, false, 9) : styled(v.text, colour, false, 9);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    QLabel* type = styled(band->type_label, band->colour, true, 9);
    type->setObjectName(QStringLiteral("band_type"));
    add(S::LEGAL_LABEL_RESUBMIT_TYPE + QStringLiteral(":"), true, type);
    if (!band->time_text.isEmpty()) {
        QLabel* t = styled(band->time_text, QStringLiteral("black"), false, 9);
        t->setObjectName(QStringLiteral("band_time"));
        add(QStringLiteral("再送日時:"), false, t);
    }
    add(S::LEGAL_LABEL_SALES_COMMENT + QStringLiteral(":"), false,
        value(band->comment, "band_comment", true));
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(band->colour));
    g->addWidget(line, r++, 0, 1, 2);
    add(S::LEGAL_LABEL_PREV_REVISION_EXP + QStringLiteral(":"), false,
        value(band->prev_expectation, "band_prev_expectation", false));
    add(S::LEGAL_LABEL_PREV_RETURN_REASON + QStringLiteral(":"), false,
        value(band->prev_reason, "band_prev_reason", true));
    // The whole frame takes one row of the outer column, however many lines it holds.
    col->addWidget(frame, row++, 0, 1, 2);
    return row;
}

// ---------------------------------------------------------------- legal return form

int DetailFrame::_build_legal_return_section(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, S::DETAIL_LABEL_LEGAL_RETURN)
        ->setObjectName(QStringLiteral("return_heading"));

    // The label leaves row alone and the field beside it moves it on, so both share one line; the
    // next two pairs work the same way.
    col->addWidget(form_label(S::DETAIL_LABEL_RETURN_FILE), row, 0);
    const auto picker = detail_labels::file_pick_row(S::DETAIL_LABEL_RETURN_FILE_NONE,
                                                     S::DETAIL_BTN_RETURN_PICK,
                                                     [this] { _pick_return_file(); });
    _return_file_label = picker.name;
    _return_file_label->setObjectName(QStringLiteral("return_file_label"));
    picker.pick->setObjectName(QStringLiteral("return_pick"));
    col->addWidget(picker.row, row++, 1);

    col->addWidget(form_label(S::DETAIL_LABEL_RETURN_MEMO), row, 0);
    _return_memo_var = new QLineEdit;
    _return_memo_var->setObjectName(QStringLiteral("return_memo"));
    // 44 characters where the pane has them, never fewer than 20.
    const int digit = _return_memo_var->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // With a digit 8 pixels wide the field ranges from 160 to 352 pixels.
    _return_memo_var->setMaximumWidth(digit * 44);
    _return_memo_var->setMinimumWidth(digit * 20);
    col->addWidget(_return_memo_var, row++, 1);

    col->addWidget(form_label(S::DETAIL_LABEL_REVISION_EXPECTATION + QStringLiteral(":")), row, 0,
                   Qt::AlignTop);
    auto* radios = new QWidget;
    auto* rv = new QVBoxLayout(radios);
    rv->setContentsMargins(0, 0, 0, 0);
    // The group is exclusive by default and no button is checked here, so the form opens without
    // an answer.
    revision_exp_group_ = new QButtonGroup(this);
    const std::pair<QString, QString> options[] = {
        {RevisionExpectation::MUST_REVISE, S::DETAIL_REVISION_EXP_MUST_REVISE},
        {RevisionExpectation::EXPLANATION_OK, S::DETAIL_REVISION_EXP_EXPLANATION},
        {RevisionExpectation::EITHER_OK, S::DETAIL_REVISION_EXP_EITHER}};
    for (const auto& [code, label] : options) {
        auto* rb = new QRadioButton(label, radios);
        rb->setObjectName(QStringLiteral("return_exp_") + code);
        // The code is stored beside the visible text, so the wording of a button can change
        // without changing the value that is sent.
        rb->setProperty("code", code);
        revision_exp_group_->addButton(rb);
        rv->addWidget(rb);
        // Kept because this is the one option that a chosen file rules out.
        if (code == RevisionExpectation::EXPLANATION_OK) _exp_radio_explanation_ok = rb;
    }
    col->addWidget(radios, row++, 1);

    // The send row heads the footer; the status section's action buttons join it.
    _return_submit_frame = footer_row();
    auto* send = make_primary_button(_return_submit_frame, S::DETAIL_BTN_RETURN_SUBMIT,
                                     [this] { _do_legal_return(); });
    send->setObjectName(QStringLiteral("return_submit"));
    // The footer lies outside the column's grid, so it does not count in the returned row.
    _return_submit_frame->layout()->addWidget(send);
    static_cast<QHBoxLayout*>(_return_submit_frame->layout())->setAlignment(send, Qt::AlignLeft);
    // Runs after the loop has set the group and the radio, since it returns early without them. It
    // applies whatever selected_return_file_ holds at this point, so the radio starts disabled if
    // a file is already chosen.
    _sync_exp_radio_with_file();
    return row;
}

QString DetailFrame::_revision_expectation_var() const {
    return detail_labels::checked_code(revision_exp_group_);
}

// Cancelling gives an empty path and keeps the earlier choice. The full path is stored for the
// upload and the label shows just its last part: "/a/b/x.docx" appears as "x.docx".
void DetailFrame::_pick_return_file() {
    const QString path = prompter().pick_open_file(this, LegalReturnModel::PICK_TITLE, QString());
    if (!path.isEmpty() && _return_file_label) {
        selected_return_file_ = path;
        _return_file_label->setText(QFileInfo(path).fileName());
        detail_labels::set_text_colour(_return_file_label, QStringLiteral("black"));
    }
    _sync_exp_radio_with_file();
}

// A file and "explanation is enough" exclude each other. If that option was checked when a file
// arrives, the form ends up with no choice and the user has to pick again; another choice is kept.
// Without a file the option is enabled again but not checked again.
void DetailFrame::_sync_exp_radio_with_file() {
    if (!_exp_radio_explanation_ok || !revision_exp_group_) return;
    const bool has_file = !selected_return_file_.isEmpty();
    if (has_file && _exp_radio_explanation_ok->isChecked()) {
        // An exclusive group keeps one button checked; clearing needs it open for a moment.
        revision_exp_group_->setExclusive(false);
        _exp_radio_explanation_ok->setChecked(false);
        revision_exp_group_->setExclusive(true);
    }
    _exp_radio_explanation_ok->setEnabled(!has_file);
}

// False means the form is not on screen and the text was not taken.
bool DetailFrame::set_return_memo(const QString& text) {
    if (!_return_memo_var) return false;
    _return_memo_var->setText(text);
    return true;
}

// An unknown code or a disabled button returns false and leaves the current choice alone. On
// success the exclusive group clears the previous button by itself.
bool DetailFrame::set_revision_expectation(const QString& value) {
    auto* b = detail_labels::button_with_code(revision_exp_group_, value);
    if (!b || !b->isEnabled()) return false;  // explanation_ok is off while a file is chosen
    b->setChecked(true);
    return true;
}

// ---------------------------------------------------------------- return notes

int DetailFrame::_build_return_notes_display(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, S::DETAIL_LABEL_RETURN_NOTES)
        ->setObjectName(QStringLiteral("return_notes_heading"));
    // An empty list still gets a line under the heading, so the section does not look unfinished.
    if (return_notes_.empty()) {
        QLabel* none = styled(QStringLiteral("  ") + S::DETAIL_LABEL_RETURN_NOTES_NONE,
                              QStringLiteral("gray"));
        none->setObjectName(QStringLiteral("return_notes_none"));
        col->addWidget(none, row++, 0, 1, 2);
        return row;
    }
    // Each note takes two rows, a head with author and file and then the body, so three notes move
    // row on by six.
    for (const ReturnNoteLine& n : LegalReturnModel::note_lines(return_notes_, files_)) {
        auto* head = new QWidget;
        head->setObjectName(QStringLiteral("return_note"));
        auto* h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        // The author's name gives way (D54), as the file name beside it does.
        QLabel* who = detail_labels::giving(n.head, theme::CLR_MUTED);
        who->setObjectName(QStringLiteral("return_note_head"));
        h->addWidget(who);
        // The arrow belongs to the file name and is left out with it.
        if (!n.file_name.isEmpty()) {
            QLabel* f = detail_labels::giving_name(QStringLiteral("  ← ") + n.file_name,
                                                   theme::CLR_MUTED, true, 9);
            f->setObjectName(QStringLiteral("return_note_file"));
            h->addWidget(f);
        }
        h->addStretch();
        col->addWidget(head, row++, 0, 1, 2);
        QLabel* body = wrapped(n.body, theme::CLR_MUTED, 520);
        body->setObjectName(QStringLiteral("return_note_body"));
        col->addWidget(body, row++, 0, 1, 2);
    }
    return row;
}

// ---------------------------------------------------------------- legal return

void DetailFrame::_do_legal_return() {
    // The checks below run before the overlay appears and before anything is saved. Each one shows
    // its own message and returns, leaving the form as filled in.
    if (!req_) return;
    auto& cfg = app_.cfg();
    // Either of the two legal roles is enough. It is asked for at the click, before the inputs are
    // even read.
    try {
        access::require_any_role({access::RoleCode::LEGAL, access::RoleCode::LEGAL_MANAGER}, &cfg,
                                 QStringLiteral("legal_return"));
    } catch (const access::PermissionDenied& e) {
        show_error(this, util::error_text(e));
        return;
    }
    // The inputs are copied here, so the action works with the same values that were checked. A
    // memo of spaces alone becomes empty.
    const QString file = selected_return_file_;
    const QString memo = _return_memo_var ? _return_memo_var->text().trimmed() : QString();
    const QString expectation = _revision_expectation_var();
    if (const auto err =
            LegalReturnModel::input_error(!file.isEmpty(), memo, expectation, req_->status)) {
        show_error(this, *err);
        return;
    }
    // The file is optional at this step; whether one is needed was settled by the input check,
    // which is told if a file is present. A rejected file shows its own reason and stops the
    // return before the action starts.
    if (!file.isEmpty()) {
        try {
            intake::check_attachment(cfg, file);  // D24: existence, extension, size
        } catch (const intake::AttachmentRejected& e) {
            show_error(this, util::error_text(e));
            return;
        }
    }
    // Hidden before each message below, so the saving notice is not still up while the user reads
    // a result.
    SavingOverlay overlay(&app_);
    overlay.show();
    try {
        const auto def = workflow::actions::find_definition(LegalReturnModel::ACTION_KEY);
        if (!def) {
            overlay.hide();
            show_error(this,
                       QStringLiteral("アクション定義が見つかりません: ") + LegalReturnModel::ACTION_KEY);
            return;
        }
        // Always the path without workflow; an attached workflow is reset afterwards.
        const workflow::actions::ActionContext ctx = case_action_context();
        workflow::actions::ActionInputs in;
        in.comment = memo;
        // Path and kind are set together or not at all, so a return without a file carries
        // neither.
        if (!file.isEmpty()) {
            in.attachment_file_path = file;
            in.attachment_kind = intake::FileKind::LEGAL_REVISION;
        }
        in.revision_expectation = expectation;
        const auto result = workflow::actions::execute_action(cfg, *def, ctx, in);
        // A refusal comes back as a result, not as an exception. The action's own message is used
        // when it has one; an absent or empty message is replaced by a text made from the error
        // code.
        if (!result.ok) {
            overlay.hide();
            show_error(this, result.error_message && !result.error_message->isEmpty()
                                 ? *result.error_message
                                 : LegalReturnModel::refused_message(result.error_code));
            return;
        }
        // The return has already succeeded at this point, so the reset has its own catch. Without
        // it, a failed reset would reach the outer catch and be reported as a failed return; here
        // it is logged and the success message follows.
        try {
            workflow::reset_workflow_to_initial_step_if_attached(
                cfg, req_->id, access::get_current_session(), LegalReturnModel::RESET_COMMENT);
        } catch (const std::exception& e) {
            qCWarning(lcDetail).noquote() << "workflow reset failed: " << util::error_text(e);
        }
        overlay.hide();
        show_info(this, QStringLiteral("完了"),
                  StatusChangeModel::with_warnings(S::DETAIL_MSG_RETURN_OK, result.warnings));
        // Last, because it redraws the screen and the form read above is no longer needed.
        rebuild();
    } catch (const std::exception& e) {
        // Reached by what the steps above throw. The screen is not rebuilt here, so the user's
        // inputs remain for another try.
        overlay.hide();
        qCWarning(lcDetail).noquote() << "legal return failed: " << util::error_text(e);
        show_error(this, LegalReturnModel::failed_message(util::error_text(e)));
    }
}

}  // namespace varrow::ui
