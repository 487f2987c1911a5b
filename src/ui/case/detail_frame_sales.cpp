// The requester's body of the case detail screen: basic facts, the next-action banner, the file
// to use now, what was sent back and why, and the resubmission with everything it writes.
#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QPalette>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/decision_memo/service.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/pending_copies.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "intake/snapshot.h"
#include "intake/strings.h"
#include "ui/case/case_services.h"
#include "ui/case/detail_frame.h"
#include "ui/case/detail_labels.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/app.h"
#include "ui/shell/clock.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

// Only declares the category; its definition must exist once elsewhere in the program. The
// messages below appear or stay silent by that category's settings, the debug line about the memo
// included.
Q_DECLARE_LOGGING_CATEGORY(lcDetail)

namespace varrow::ui {

using detail_labels::add_badge_if_missing;
using detail_labels::plain;
using detail_labels::set_text_colour;
using detail_labels::wrapped;
using detail_labels::styled;
using intake::FileKind;
using intake::FileRecord;
using intake::ResubmissionType;
using intake::S;
using intake::Status;

namespace {

// Returns a row widget and hands its layout back through `h`. The widget has no parent yet: it
// gets one when the caller adds it to a layout that belongs to a widget. The zero margins keep the
// row's content flush with the labels that sit directly in the grid.
QWidget* hbox_row(QHBoxLayout*& h) {
    auto* w = new QWidget;
    h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    return w;
}

}  // namespace

// ---------------------------------------------------------------- reading

NextAction DetailFrame::_sales_next_action_text() const {
    // Without a loaded request an empty status goes to the view model, so this can be asked for at
    // any time; the files are passed along because the next action depends on more than the
    // status.
    return SalesViewModel::next_action(req_ ? req_->status : QString(), files_);
}

std::optional<intake::StatusEntry> DetailFrame::_latest_return_entry() const {
    return SalesViewModel::latest_return_entry(history_);
}

// ---------------------------------------------------------------- the body

int DetailFrame::_build_sales_body(QGridLayout* col, int row) {
    // Needs a loaded request, since `req_` is dereferenced further down. Each section that returns
    // a row gives the first free one, and the next section starts there; dropping one of these
    // assignments would lay two sections over the same grid cells. The order of the calls is the
    // order on the screen.
    build_meta(col, row, true);
    build_overdue(col, row);

    add_heading(col, row, S::SALES_LABEL_NEXT_ACTION);
    const NextAction next = _sales_next_action_text();
    QLabel* banner = styled(next.text, next.fg, true);
    banner->setObjectName(QStringLiteral("sales_next_action"));
    banner->setWordWrap(true);
    banner->setMargin(8);
    // A child widget paints its own background only with this set. Without it the palette's Window
    // colour chosen below would have no effect and the banner would show just its text colour.
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, QColor(next.bg));
    banner->setPalette(p);
    col->addWidget(banner, row++, 0, 1, 2);

    if (_can_show_unread_section()) row = _build_unread_section(col, row);
    row = build_sales_active_file(col, row);
    row = _build_risk_card_section(col, row);
    row = _build_sales_return_display(col, row);
    row = _build_decision_memo_section(col, row);
    // A completed case takes no further resubmission, so none of the form's widgets are created in
    // that build of the body.
    if (req_->status != Status::COMPLETED) row = _build_sales_resubmit_form(col, row);
    row = _build_file_history_section(col, row, false);
    return _build_status_history_section(col, row);
}

int DetailFrame::build_sales_active_file(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, S::SALES_LABEL_ACTIVE_FILE);
    // The pair holds either a file or, without one, an optional explanation. An empty placeholder
    // falls back to the general "no file" text in gray; a filled one is shown in the muted colour
    // instead.
    const auto [file, placeholder] = _current_effective_file_for_display();
    if (!file) {
        QLabel* l = placeholder.isEmpty()
                        ? styled(QStringLiteral("  ") + S::SALES_LABEL_NO_FILE, QStringLiteral("gray"))
                        : styled(QStringLiteral("  ") + placeholder, theme::CLR_MUTED);
        l->setObjectName(QStringLiteral("sales_active_file_none"));
        col->addWidget(l, row++, 0, 1, 2);
        return row;
    }
    QHBoxLayout* h = nullptr;
    QWidget* line = hbox_row(h);
    line->setObjectName(QStringLiteral("sales_active_file"));
    QLabel* name =
        detail_labels::giving_name(SalesViewModel::name_with_version(*file), theme::CLR_TEXT, true);
    name->setObjectName(QStringLiteral("sales_active_file_name"));
    h->addWidget(name);
    h->addWidget(styled(QStringLiteral("  (") + FileKind::label(file->kind) + QStringLiteral(")"),
                        theme::CLR_MUTED));
    add_badge_if_missing(h, file->stored_path);
    // Copied so that the button's handler owns its path: `file` is a local of this method and is
    // gone long before the button can be clicked.
    const QString path = file->stored_path;
    auto* open = make_secondary_button(line, S::DETAIL_BTN_OPEN_FILE, [this, path] { _open_file(path); });
    open->setObjectName(QStringLiteral("sales_active_file_open"));
    // Uses the same existence test as the badge added above, so a missing file shows the badge and
    // a disabled button together, while a present one shows neither.
    open->setEnabled(_stored_path_exists(path));
    h->addWidget(open);
    h->addStretch();
    col->addWidget(line, row++, 0, 1, 2);
    return row;
}

// Draws up to three independent parts: the latest return from the status history, a note, and the
// newest visible revision. Each sets `any` and takes its own rows, and the "none" line appears
// only when all three are absent. With just a note, for example, the header and body take two rows
// and neither the box nor the "none" line is drawn.
int DetailFrame::_build_sales_return_display(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, S::SALES_LABEL_RETURN_DISPLAY);
    bool any = false;
    if (const auto entry = _latest_return_entry()) {
        any = true;
        // The history entry is split into source, kind, reason and condition here; the kind then
        // picks the text and background colours of the whole box.
        const ReturnInfo info = SalesViewModel::parse_return_entry(*entry);
        const auto [fg, bg] = SalesViewModel::return_box_colours(info.kind);
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("sales_return_box"));
        paint_background(box, bg);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(10, 8, 10, 8);
        QHBoxLayout* h = nullptr;
        QWidget* first = hbox_row(h);
        // The source names the person who returned the case: it gives way (D54); the kind stays.
        QLabel* source = detail_labels::giving(
            S::SALES_LABEL_RETURN_INFO_SOURCE + QStringLiteral(": ") + info.source, QString());
        source->setObjectName(QStringLiteral("sales_return_source"));
        h->addWidget(source);
        h->addWidget(plain(QStringLiteral("    ") + S::SALES_LABEL_RETURN_INFO_KIND +
                           QStringLiteral(": ")));
        QLabel* kind = styled(info.kind, fg, true);
        kind->setObjectName(QStringLiteral("sales_return_kind"));
        h->addWidget(kind);
        h->addStretch();
        v->addWidget(first);
        // An empty reason or condition adds no label, so the box never shows a caption with
        // nothing behind it. Capturing by reference works because the lambda is called only inside
        // this block, while `v` and `fg` still exist.
        const auto add_line = [&](const QString& label, const QString& text, const char* name) {
            if (text.isEmpty()) return;
            QLabel* l = wrapped(label + QStringLiteral(": ") + text, fg, 600);
            l->setObjectName(QString::fromLatin1(name));
            v->addWidget(l);
        };
        add_line(S::SALES_LABEL_RETURN_INFO_REASON, info.reason, "sales_return_reason");
        add_line(S::SALES_LABEL_RETURN_INFO_CONDITION, info.condition, "sales_return_condition");
        col->addWidget(box, row++, 0, 1, 2);
    }
    if (const auto note = SalesViewModel::shown_note(return_notes_)) {
        any = true;
        // The author's name at its end gives way (D54).
        QLabel* head = detail_labels::giving(SalesViewModel::note_header(*note), QStringLiteral("gray"));
        head->setObjectName(QStringLiteral("sales_note_header"));
        col->addWidget(head, row++, 0, 1, 2);
        QLabel* body = wrapped(note->body, theme::CLR_MUTED, 480);
        body->setObjectName(QStringLiteral("sales_note_body"));
        col->addWidget(body, row++, 0, 1, 2);
    }
    if (const auto rev = SalesViewModel::newest_visible_revision(files_)) {
        any = true;
        QHBoxLayout* h = nullptr;
        QWidget* line = hbox_row(h);
        line->setObjectName(QStringLiteral("sales_return_file"));
        QLabel* name = detail_labels::giving_name(
            S::SALES_LABEL_RETURN_FILE + QStringLiteral(" ") + SalesViewModel::name_with_version(*rev),
            QString());
        name->setObjectName(QStringLiteral("sales_return_file_name"));
        h->addWidget(name);
        add_badge_if_missing(h, rev->stored_path);
        // Copied for the handler, as with the active file above: `rev` ends with this block.
        const QString path = rev->stored_path;
        auto* open =
            make_secondary_button(line, S::DETAIL_BTN_OPEN_FILE, [this, path] { _open_file(path); });
        open->setObjectName(QStringLiteral("sales_return_file_open"));
        open->setEnabled(_stored_path_exists(path));
        h->addWidget(open);
        h->addStretch();
        col->addWidget(line, row++, 0, 1, 2);
    }
    // Must stay after all three parts, because each of them can still set the flag.
    if (!any) {
        QLabel* l = styled(QStringLiteral("  ") + S::SALES_LABEL_RETURN_NONE, QStringLiteral("gray"));
        l->setObjectName(QStringLiteral("sales_return_none"));
        col->addWidget(l, row++, 0, 1, 2);
    }
    return row;
}

// ---------------------------------------------------------------- the resubmission form

int DetailFrame::_build_sales_resubmit_form(QGridLayout* col, int row) {
    // Builds the form from top to bottom and stores the widgets that the handlers read or change
    // later. The type radios control the rest: they enable the picker, show the hint and set the
    // comment's caption, all through `_on_sales_resubmit_type_change`.
    add_separator(col, row);
    add_heading(col, row, S::SALES_LABEL_RESUBMIT)->setObjectName(QStringLiteral("resubmit_heading"));
    // Builds one captioned row of radio buttons and hands the new group back through `group`. Each
    // button carries its value in the "code" property, which `checked_code` and `button_with_code`
    // read, so the visible text can change without touching the logic. The same code ends the
    // object name after the prefix. `row` is captured by reference and moves on by one per call.
    const auto radio_row = [&](const QString& label, QButtonGroup*& group,
                               const std::vector<std::pair<QString, QString>>& options,
                               const char* prefix) {
        col->addWidget(plain(label), row, 0, Qt::AlignRight);
        QHBoxLayout* h = nullptr;
        QWidget* w = hbox_row(h);
        group = new QButtonGroup(this);
        for (const auto& [code, text] : options) {
            auto* rb = new QRadioButton(text, w);
            rb->setObjectName(QString::fromLatin1(prefix) + code);
            rb->setProperty("code", code);
            group->addButton(rb);
            h->addWidget(rb);
            // The count is 1 only right after the first button joins the group, so the first
            // option listed becomes the default: the revised file for the type and the original
            // for the kind.
            if (group->buttons().size() == 1) rb->setChecked(true);
        }
        h->addStretch();
        col->addWidget(w, row++, 1);
    };
    radio_row(S::SALES_LABEL_RESUBMIT_TYPE + QStringLiteral(":"), resubmit_type_group_,
              {{ResubmissionType::REVISED_FILE, S::SALES_RESUBMIT_TYPE_REVISED},
               {ResubmissionType::EXPLANATION_ONLY, S::SALES_RESUBMIT_TYPE_EXPLANATION}},
              "resubmit_type_");
    // Connected after the row is built, so checking the default button does not run the handler
    // while the picker, hint and comment label of this build are still to come; the call at the
    // end of this method does that work instead.
    connect(resubmit_type_group_, &QButtonGroup::buttonToggled, this,
            [this](QAbstractButton*, bool on) {
                // A switch between two radios emits this signal twice, once for the button going
                // off and once for the one going on. Reacting only to the latter runs the handler
                // once per switch.
                if (on) _on_sales_resubmit_type_change();
            });
    radio_row(QStringLiteral("種別:"), resubmit_kind_group_,
              {{FileKind::ORIGINAL, S::SALES_RESUBMIT_KIND_ORIGINAL},
               {FileKind::COUNTERPARTY, S::SALES_RESUBMIT_KIND_COUNTERPARTY}},
              "resubmit_kind_");

    col->addWidget(plain(QStringLiteral("ファイル:")), row, 0, Qt::AlignRight);
    const auto picker = detail_labels::file_pick_row(S::SALES_RESUBMIT_LABEL_FILE_NONE,
                                                     QStringLiteral("選択…"),
                                                     [this] { _pick_sales_resubmit_file(); });
    // Both parts of the picker row are kept: choosing a file rewrites the label, and changing the
    // type resets the label and enables or disables the button.
    _sales_resubmit_file_label = picker.name;
    _sales_resubmit_file_label->setObjectName(QStringLiteral("resubmit_file_label"));
    _sales_resubmit_file_pick_btn = picker.pick;
    _sales_resubmit_file_pick_btn->setObjectName(QStringLiteral("resubmit_pick"));
    col->addWidget(picker.row, row++, 1);

    _sales_resubmit_file_hint_label = styled(S::SALES_RESUBMIT_FILE_DISABLED_HINT, QStringLiteral("gray"));
    _sales_resubmit_file_hint_label->setObjectName(QStringLiteral("resubmit_file_hint"));
    col->addWidget(_sales_resubmit_file_hint_label, row++, 1);

    // Starts empty because its wording depends on the type; the call at the end of this method
    // fills it in.
    _sales_resubmit_comment_label = plain(QString());
    _sales_resubmit_comment_label->setObjectName(QStringLiteral("resubmit_comment_label"));
    col->addWidget(_sales_resubmit_comment_label, row++, 0, 1, 2);
    _sales_resubmit_comment_text = new QPlainTextEdit;
    _sales_resubmit_comment_text->setObjectName(QStringLiteral("resubmit_comment"));
    // Tab moves on to the urgent box instead of putting a tab character into the comment.
    _sales_resubmit_comment_text->setTabChangesFocus(true);
    const int line_h = _sales_resubmit_comment_text->fontMetrics().lineSpacing();
    // Room for three lines of the current font plus 12 pixels for frame and margins: a line
    // spacing of 16 gives 16 * 3 + 12 = 60 pixels. Longer comments scroll.
    _sales_resubmit_comment_text->setFixedHeight(line_h * 3 + 12);
    col->addWidget(_sales_resubmit_comment_text, row++, 0, 1, 2);

    _sales_resubmit_urgent_var = new QCheckBox(S::SALES_RESUBMIT_LABEL_URGENT);
    _sales_resubmit_urgent_var->setObjectName(QStringLiteral("resubmit_urgent"));
    col->addWidget(_sales_resubmit_urgent_var, row++, 0, 1, 2);
    auto* send = make_primary_button(_left_inner, S::SALES_BTN_RESUBMIT, [this] { _on_sales_resubmit(); });
    send->setObjectName(QStringLiteral("resubmit_submit"));
    col->addWidget(send, row++, 0, 1, 2, Qt::AlignLeft);
    // Brings the new widgets in line with the default type. Without it the comment's caption would
    // stay blank and the hint about the disabled picker would show beside an enabled one.
    _on_sales_resubmit_type_change();
    return row;
}

QString DetailFrame::_sales_resubmit_type_var() const {
    // Empty when there is no group or nothing is checked, which is why both callers pass the
    // result through `normalize_type` before comparing it.
    return detail_labels::checked_code(resubmit_type_group_);
}

void DetailFrame::_pick_sales_resubmit_file() {
    if (!_sales_resubmit_file_label) return;
    const QString path = prompter().pick_open_file(this, SalesViewModel::PICK_TITLE, QString());
    // A cancelled dialog gives an empty path and leaves an earlier choice standing.
    if (path.isEmpty()) return;
    // The full path is kept for the copy, while the label shows only the file name. The file
    // itself is checked when the form is sent, not here, as it may change or vanish in between.
    sales_resubmit_file_path_ = path;
    _sales_resubmit_file_label->setText(QFileInfo(path).fileName());
    set_text_colour(_sales_resubmit_file_label, QStringLiteral("black"));
}

void DetailFrame::_on_sales_resubmit_type_change() {
    // The picker button stands for the whole form here: without it there is nothing to update.
    if (!_sales_resubmit_file_pick_btn) return;
    const QString type = SalesViewModel::normalize_type(_sales_resubmit_type_var());
    const bool explanation = type == ResubmissionType::EXPLANATION_ONLY;
    _sales_resubmit_file_pick_btn->setEnabled(!explanation);
    // Choosing "explanation only" forgets the picked file rather than hiding it. Pick a file,
    // switch to the explanation and back again, and the label reads "none" and a file has to be
    // picked anew.
    if (explanation) {
        sales_resubmit_file_path_.clear();
        _sales_resubmit_file_label->setText(S::SALES_RESUBMIT_LABEL_FILE_NONE);
        set_text_colour(_sales_resubmit_file_label, QStringLiteral("gray"));
    }
    _sales_resubmit_file_hint_label->setVisible(explanation);
    _sales_resubmit_comment_label->setText(SalesViewModel::comment_label(type));
}

// Selects a type from code instead of by a click. Returns false and leaves the form as it was when
// there is no group or no button carries that code.
bool DetailFrame::set_resubmit_type(const QString& type_value) {
    auto* b = detail_labels::button_with_code(resubmit_type_group_, type_value);
    if (!b) return false;
    b->setChecked(true);
    // Checking a button that is already checked emits no signal, so the handler is called directly
    // as well. After a real change it runs twice, which ends in the same state.
    _on_sales_resubmit_type_change();
    return true;
}

// ---------------------------------------------------------------- the resubmission

void DetailFrame::_on_sales_resubmit() {
    // Runs in a fixed order: role, input, attachment, file copy, one transaction, then the
    // follow-up steps that may fail without undoing the resubmission. Every refusal before the
    // overlay returns with nothing written and the form still filled in.
    if (!req_) return;
    auto& cfg = app_.cfg();
    try {
        // Checked at the moment of sending, whatever the screen offered when it was built; a
        // refusal arrives as an exception and ends the attempt.
        access::require_role(access::RoleCode::REQUESTER, &cfg, QStringLiteral("sales_resubmit"));
    } catch (const access::PermissionDenied& e) {
        show_error(this, util::error_text(e));
        return;
    }
    const QString type = SalesViewModel::normalize_type(_sales_resubmit_type_var());
    const QString comment =
        _sales_resubmit_comment_text ? _sales_resubmit_comment_text->toPlainText().trimmed() : QString();
    const bool urgent = _sales_resubmit_urgent_var && _sales_resubmit_urgent_var->isChecked();
    const bool with_file = type == ResubmissionType::REVISED_FILE;
    // Left empty for an explanation, so a path can take part only with the revised-file type. The
    // original name derived from it below is then empty too, and so is the kind.
    const QString src = with_file ? sales_resubmit_file_path_ : QString();
    // The view model decides from the type, whether a file is chosen and the trimmed comment; a
    // comment of spaces alone therefore counts as empty.
    if (const auto err = SalesViewModel::input_error(type, !src.isEmpty(), comment)) {
        show_error(this, *err);
        return;
    }
    QString kind;
    if (with_file) {
        kind = SalesViewModel::normalize_kind(detail_labels::checked_code(resubmit_kind_group_));
        try {
            intake::check_attachment(cfg, src);  // D24; also a file gone since it was picked
        } catch (const intake::AttachmentRejected& e) {
            show_error(this, util::error_text(e));
            return;
        }
    }

    SavingOverlay overlay(&app_);
    overlay.show();
    const QString actor = operator_name();
    // The status this screen was showing, kept as a copy. The transaction compares the database
    // with it, and the history entry and transition log name it as the old status.
    const QString loaded = req_->status;
    // Only a case waiting for the requester moves back to review. In any other status the
    // resubmission is still recorded, with its file, audit entry and unread mark, but the status
    // stays as it is.
    const bool unblocks = loaded == Status::REQUESTER_WAITING;
    const QString history_comment = SalesViewModel::history_comment(type, comment);
    const QString original_name = QFileInfo(src).fileName();
    // Copied once before the transaction, so a lock retry reuses the copy; recorded as pending
    // until its row commits.
    std::optional<intake::PendingCopy> pending;
    // Points into `pending`, so that object has to outlive the last use of `copy` after the
    // commit. Null means there is no file, and the code below tests it for that.
    const intake::CopyResult* copy = nullptr;
    try {
        if (with_file) {
            // The copy goes to the request area of the case folder, which is created first if it
            // is not there yet.
            const QString dest = intake::get_area_path(req_->folder_path, intake::AREA_REQUEST);
            QDir().mkpath(dest);
            pending.emplace(cfg, request_id_, src, dest, cfg.path_max_length);
            copy = &pending->copy();
        }
        // Worked out before the transaction, so every retry writes the same value. It is used only
        // if the status changes.
        const intake::EtaUpdate eta = StatusChangeModel::eta_update(
            loaded, Status::IN_REVIEW, cfg, clock().now_local().date(), clock().now_local());
        // The lambda can run more than once when the database is locked. It should therefore write
        // only through `db` and leave the captured values alone; files, dialogs and logs belong
        // outside it.
        intake::with_retry(cfg, [&](intake::Connection& db) {
            // Comes before all the writes: if someone else changed the case after this screen
            // loaded it, the exception leaves the transaction before anything is recorded.
            StatusChangeModel::require_unchanged(db, request_id_, loaded);  // D4
            if (copy) {
                intake::FileRepo::insert(db, copied_file_row(request_id_, original_name, *copy,
                                                             intake::AREA_REQUEST, kind, actor));
                // Confirmed on the same connection as the file row, so the two take effect
                // together or not at all.
                pending->confirm(db);
            }
            // Written for every resubmission, whether or not the status moves. This entry is also
            // the only place in this method where the urgent mark goes.
            intake::AuditRepo::log(db, request_id_, SalesViewModel::AUDIT_ACTION, actor,
                                   SalesViewModel::audit_detail(type, original_name, kind, comment,
                                                                urgent));
            if (unblocks) {
                intake::RequestRepo::update_status(db, request_id_, Status::IN_REVIEW, eta);
                intake::StatusEntry h = StatusChangeModel::history_entry(
                    request_id_, loaded, Status::IN_REVIEW, actor, history_comment);
                // The history entry holds the composed `history_comment`, while the type and the
                // requester's own words are also stored in fields of their own.
                h.resubmission_type = type;
                h.resubmission_comment = comment;
                intake::StatusRepo::insert(db, h);
                intake::AuditRepo::log(db, request_id_, QStringLiteral("STATUS_CHANGE"), actor,
                                       SalesViewModel::status_audit_detail(type));
            }
            // Set inside the transaction for explanations as well as files, so the mark and the
            // resubmission appear together.
            intake::RequestRepo::set_unread_upload(db, request_id_, true);
        });
    } catch (const StaleRequestError& e) {
        // The copy has no committed row, so it is given up before the message. The screen is then
        // rebuilt because what it shows is out of date.
        if (pending) pending->discard();
        overlay.hide();
        show_info(this, StatusChangeModel::TITLE_STALE, util::error_text(e));
        rebuild();
        return;
    } catch (const std::exception& e) {
        // Also covers a copy that fails before the transaction, in which case `pending` may still
        // be empty. There is no rebuild here: the form keeps its input and can be sent again.
        if (pending) pending->discard();
        overlay.hide();
        qCWarning(lcDetail).noquote() << "resubmission failed: " << util::error_text(e);
        show_error(this, SalesViewModel::failed_message(util::error_text(e)));
        return;
    }
    // Reached only after `with_retry` has returned without an exception. From here on no path
    // discards the copy, and later failures do not undo the resubmission.
    if (pending) pending->settle();
    qCInfo(lcDetail).noquote() << QStringLiteral("sales resubmit: %1 (%2) by %3")
                                      .arg(request_id_, type, actor);
    // After the commit, best-effort: the engine ledger only lists what intake holds (D60).
    std::vector<intake::KnownHash> known;
    if (copy) {
        _sync_contract_file(request_id_, original_name, copy->stored_path, QStringLiteral("sales"),
                            QStringLiteral("resubmit"), actor);
        // Passes on the hash known from the copy for the snapshot rewrite below. For an
        // explanation the list stays empty and the snapshot is still rewritten.
        known.push_back(known_hash_of(*copy));
    }
    if (unblocks)
        _sync_transition_log(request_id_, loaded, Status::IN_REVIEW,
                             SalesViewModel::transition_action(type), actor, history_comment);
    // The resubmission stands; a snapshot that cannot be written is reported beside it (D61).
    QStringList warnings;
    if (const auto w = rewrite_files_snapshot(req_->folder_path, known)) warnings << *w;
    if (unblocks) case_after_status_change(cfg, req_->id, loaded, Status::IN_REVIEW);
    // Only a new file makes the decision memo stale; an explanation leaves it alone. A failure
    // goes to the debug log and not to the user, because the resubmission is already committed.
    if (with_file) {
        try {
            engine::mark_decision_memo_stale(request_id_, SalesViewModel::STALE_REASON);
        } catch (const std::exception& e) {
            qCDebug(lcDetail).noquote() << "memo not marked stale: " << util::error_text(e);
        }
    }
    overlay.hide();
    show_info(this, QStringLiteral("完了"),
              StatusChangeModel::with_warnings(S::SALES_MSG_RESUBMIT_OK, warnings));
    // Last, because the steps above still work from the request as it was loaded before the
    // resubmission.
    rebuild();
}

}  // namespace varrow::ui
