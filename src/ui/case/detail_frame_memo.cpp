// The case detail screen's risk summary "リスク概要" and its decision-memo section "稟議書": the
// widgets; the rules and actions are in RiskSummaryModel and MemoSectionModel.
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/auth_service.h"
#include "audit/audit_service.h"
#include "engine/core/database.h"
#include "engine/core/gateway_actions.h"
#include "engine/layer1_intake/apps/risk_card_service.h"
#include "intake/strings.h"
#include "ui/case/detail_frame.h"
#include "ui/case/detail_frame_sections.h"
#include "ui/case/detail_labels.h"
#include "ui/case/risk_summary_model.h"
#include "ui/shell/app.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

// Draws two sections of the case detail screen and answers their buttons. Each section builder
// takes the next free grid row and returns the row after its last widget, so sections can be
// chained. Widgets that change after drawing are kept in memo_, where refresh methods and handlers
// find them; these test for null, since a section may have been skipped or cut short. The memo
// handlers pass the work to memo_->model, show the message it returns and, on success, set the
// button states again. The background field's grey hint is ordinary editor text, so a flag in
// memo_ tells it apart from what the user typed.
Q_LOGGING_CATEGORY(lcMemoUi, "ui.detail_frame.memo_ui")

namespace varrow::ui {

using detail_labels::plain;
using detail_labels::separator;
using detail_labels::styled;
using R = RiskSummaryModel;
using MS = MemoSectionModel;

namespace {

// Sets two text roles because a label draws with WindowText and a text editor with Text; with one
// of them missing, one kind of widget would keep its old colour. An empty bg leaves the background
// untouched, including one set by an earlier call.
void set_colours(QWidget* w, const QString& fg, const QString& bg = {}) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(fg));
    p.setColor(QPalette::Text, QColor(fg));
    if (!bg.isEmpty()) {
        p.setColor(QPalette::Window, QColor(bg));
        // A plain label does not paint its Window colour unless auto-fill is on, so without this
        // the badge colours would not appear.
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

// Runs fn(true) when focus enters the watched widget and fn(false) when it leaves.
class FocusHook : public QObject {
  public:
    // The parent owns the hook. Passing the watched widget as parent makes both end together, so
    // no separate delete is needed; installEventFilter must still be called.
    FocusHook(QObject* parent, std::function<void(bool)> fn) : QObject(parent), fn_(std::move(fn)) {}
    // Returns false so the event goes on to the widget, which still needs it to show its cursor
    // and take keys.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) fn_(true);
        if (e->type() == QEvent::FocusOut) fn_(false);
        return false;
    }

  private:
    std::function<void(bool)> fn_;
};

// Spans both grid columns and moves the caller's row on: called with row 5, it fills row 5 and
// leaves row at 6.
void add_row(QGridLayout* col, int& row, QWidget* w) { col->addWidget(w, row++, 0, 1, 2); }

// A row of the column holding the widgets at its left.
QWidget* left_row(std::initializer_list<QWidget*> widgets) {
    // The holder starts without a parent and gets one when add_row puts it in the grid. The
    // trailing stretch takes the spare width, so the widgets stay at the left instead of
    // spreading.
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) h->addWidget(w);
    h->addStretch();
    return holder;
}

}  // namespace

// ---------------------------------------------------------------- risk summary

std::optional<util::Json> DetailFrame::_fetch_gateway_result() const {
    // Absent text, blank text, an empty object and a failed read or parse all come back as
    // nullopt, so the caller draws the same "no result" note for each; a failure differs just by
    // its warning in the log. The text is trimmed before the comparison, so " {}\n" counts as
    // empty too.
    try {
        auto session = engine::SessionLocal();
        const auto text = engine::live_gateway_result_text(*session, request_id_);
        if (!text || text->trimmed().isEmpty() || text->trimmed() == QLatin1String("{}"))
            return std::nullopt;
        return util::json_parse(*text);
    } catch (const std::exception& e) {
        qCWarning(lcMemoUi).noquote()
            << QStringLiteral("gateway result unavailable for %1: %2")
                   .arg(request_id_, util::error_text(e));
        return std::nullopt;
    }
}

// Ends in one of three ways: without a result it adds a heading and a muted note, with a result
// that cannot be interpreted it adds nothing and returns the row it was given, and otherwise it
// draws the full summary. In the first two cases the score, tags and labels in memo_ are not set
// here, and the refresh methods do nothing for those that are null.
int DetailFrame::_build_risk_card_section(QGridLayout* col, int row) {
    const std::optional<util::Json> gw = _fetch_gateway_result();
    if (!gw) {
        qCInfo(lcMemoUi).noquote() << "no gateway result for " << request_id_;
        add_row(col, row, separator());
        add_row(col, row, styled(R::HEADING, theme::CLR_TEXT, true));
        QLabel* l = styled(R::NO_RESULT, theme::CLR_MUTED);
        l->setWordWrap(true);
        l->setObjectName(QStringLiteral("risk_no_result"));
        add_row(col, row, l);
        return row;
    }
    // Parsed before the separator and heading are added, so an unreadable result does not leave a
    // heading with nothing under it.
    const auto summary = engine::parse_gateway_result(*gw);
    if (!summary) {
        qCWarning(lcMemoUi).noquote() << "gateway result not readable for " << request_id_;
        return row;
    }
    add_row(col, row, separator());
    QLabel* heading = styled(R::HEADING, theme::CLR_TEXT, true);
    heading->setObjectName(QStringLiteral("risk_heading"));
    add_row(col, row, heading);

    const auto level = R::level_style(summary->level);
    auto* band_row = new QWidget;
    auto* bh = new QHBoxLayout(band_row);
    bh->setContentsMargins(0, 0, 0, 0);
    QLabel* band = plain(R::band_text(level.label, summary->score));
    band->setObjectName(QStringLiteral("risk_band"));
    QFont bf = band->font();
    bf.setBold(true);
    band->setFont(bf);
    // The first argument fills both places marked %1, giving the border the same colour as the
    // text.
    band->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %1;padding:2px;}")
                            .arg(level.fg, level.bg));
    bh->addWidget(band);
    // Score and tags are kept because the improvement text is worked out again after each saved
    // action, when the parsed summary is gone.
    memo_->_risk_score = summary->score;
    memo_->_risk_tags = summary->active_tags;
    memo_->_improvement_label = styled(QString(), theme::CLR_STATUS_INFO, true);
    memo_->_improvement_label->setObjectName(QStringLiteral("risk_improvement"));
    // Hidden until there is text, so an empty label takes no space beside the band.
    memo_->_improvement_label->setVisible(false);
    bh->addWidget(memo_->_improvement_label);
    bh->addStretch();
    add_row(col, row, band_row);
    // Must follow the lines above: without the score, tags and label it returns at once. The label
    // already sits inside the row by now, so making it visible cannot open it as a window of its
    // own.
    _refresh_improvement_label();

    const QString tags = R::tags_line(summary->active_tags);
    if (!tags.isEmpty()) {
        QLabel* t = styled(tags, level.fg);
        t->setWordWrap(true);
        t->setObjectName(QStringLiteral("risk_tags"));
        add_row(col, row, t);
    }
    // The status is read before the label is created. If the read throws, no row is added and
    // _action_status_label is not assigned, while the rest of the section is still drawn.
    try {
        const QString status = audit::get_action_status_for_case(request_id_);
        const auto st = R::action_status_style(status);
        QLabel* a = plain(R::action_status_text(status));
        a->setObjectName(QStringLiteral("risk_action_status"));
        set_colours(a, st.fg, st.bg);
        memo_->_action_status_label = a;
        add_row(col, row, left_row({a}));
    } catch (const std::exception& e) {
        qCDebug(lcMemoUi).noquote() << "action status unreadable: " << util::error_text(e);
    }
    // The button's callback runs long after gw has gone out of scope, so it captures its own copy
    // of the JSON.
    const util::Json shown = *gw;
    auto* open = make_primary_button(_left_inner, R::BTN_OPEN_CARD,
                                     [this, shown] { _show_diagnostic_in_context(shown); });
    open->setObjectName(QStringLiteral("risk_open_card"));
    add_row(col, row, left_row({open}));
    return row;
}

// Compares the score and tags stored when the section was drawn with the actions and adopted
// checks as they are now, both loaded again on each call. A failure to load them is logged and
// treated as no improvement text.
void DetailFrame::_refresh_improvement_label() {
    QLabel* label = memo_->_improvement_label;
    if (!label || !memo_->_risk_score || !memo_->_risk_tags) return;
    QString text;
    try {
        text = R::improvement_text(*memo_->_risk_score, *memo_->_risk_tags,
                                   engine::load_actions(request_id_),
                                   engine::get_adopted_check_ids(request_id_));
    } catch (const std::exception& e) {
        qCDebug(lcMemoUi).noquote() << "improvement text failed: " << util::error_text(e);
        text.clear();
    }
    label->setText(text);
    // Turns the label on but does not turn it off: an empty text leaves the visibility as it was.
    if (!text.isEmpty()) label->setVisible(true);
}

// Updates the existing labels in place, without rebuilding the screen. The two refreshes have
// separate try blocks, so a status that cannot be read does not stop the improvement text from
// being updated.
void DetailFrame::_on_action_saved_callback(const QString& action_type) {
    qCInfo(lcMemoUi).noquote() << QStringLiteral("action saved: %1 request_id=%2")
                                      .arg(action_type, request_id_);
    try {
        const QString status = audit::get_action_status_for_case(request_id_);
        if (QLabel* a = memo_->_action_status_label) {
            const auto st = R::action_status_style(status);
            a->setText(R::action_status_text(status));
            set_colours(a, st.fg, st.bg);
        }
    } catch (const std::exception& e) {
        qCDebug(lcMemoUi).noquote() << "action status not refreshed: " << util::error_text(e);
    }
    try {
        _refresh_improvement_label();
    } catch (const std::exception& e) {
        qCDebug(lcMemoUi).noquote() << "improvement not refreshed: " << util::error_text(e);
    }
}

// ---------------------------------------------------------------- decision memo

QString DetailFrame::_resolve_decision_memo_mode() const { return MS::resolve_mode(role_); }

// Joins two sources: the mode, which comes from the role_ this screen holds, and the requester
// role of the current user, looked up on each call. The rule that combines them is in the model.
bool DetailFrame::_can_edit_decision_memo() const {
    return MS::edit_permitted(_resolve_decision_memo_mode(),
                              access::current_user_has_role(QStringLiteral("requester")));
}

QString DetailFrame::_extract_ringi_summary(const QString& preview_text) {
    return MS::extract_summary(preview_text);
}

// In HIDDEN mode it returns before a model is created, adding no rows. The other modes share the
// status line, the summary and the message label; the background field and the action buttons need
// EDITABLE, and the warning band needs APPROVER.
int DetailFrame::_build_decision_memo_section(QGridLayout* col, int row) {
    const QString mode = _resolve_decision_memo_mode();
    if (mode == MemoMode::HIDDEN) return row;
    memo_->model = std::make_unique<MemoSectionModel>(app_.cfg(), request_id_, role_);
    const MemoSectionModel& m = *memo_->model;
    add_row(col, row, separator());
    QLabel* heading = styled(MS::heading(mode), theme::CLR_TEXT, true);
    heading->setObjectName(QStringLiteral("memo_heading"));
    add_row(col, row, heading);

    // Read once, so the status line, the stale rows, the summary and the preview button all
    // describe the same memo.
    const std::optional<engine::LatestMemo> memo = m.latest();
    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("memo_status_line"));
    auto* sh = new QHBoxLayout(status);
    sh->setContentsMargins(0, 0, 0, 0);
    if (memo) {
        // A status without a badge is allowed; the line then starts with the version.
        if (const auto badge = MS::status_badge(memo->status)) {
            QLabel* b = plain(badge->text);
            b->setObjectName(QStringLiteral("memo_badge"));
            set_colours(b, badge->fg, badge->bg);
            sh->addWidget(b);
        }
        QLabel* v = styled(MS::version_text(memo->version_no), theme::CLR_MUTED);
        v->setObjectName(QStringLiteral("memo_version"));
        sh->addWidget(v);
        if (!memo->created_at.isEmpty())
            sh->addWidget(styled(MS::created_text(memo->created_at), theme::CLR_MUTED));
        if (memo->is_stale) {
            QLabel* s = styled(MS::STALE_MARK, theme::CLR_STATUS_WARN, true);
            s->setObjectName(QStringLiteral("memo_stale"));
            sh->addWidget(s);
        }
    } else {
        QLabel* n = styled(MS::NOT_CREATED, theme::CLR_SUBTLE);
        n->setObjectName(QStringLiteral("memo_not_created"));
        sh->addWidget(n);
    }
    sh->addStretch();
    add_row(col, row, status);

    // Needs a reason to show. The approver's band below does not, so an approver is warned about a
    // stale memo even when its reason is empty.
    if (memo && memo->is_stale && !memo->stale_reason.isEmpty()) {
        QLabel* r = styled(MS::stale_reason_line(memo->stale_reason), theme::CLR_STATUS_WARN);
        r->setWordWrap(true);
        r->setObjectName(QStringLiteral("memo_stale_reason"));
        add_row(col, row, r);
    }
    if (mode == MemoMode::APPROVER && memo && memo->is_stale) {
        QLabel* band = styled(MS::APPROVER_STALE_BAND, theme::CLR_STATUS_WARN, true);
        band->setWordWrap(true);
        band->setMargin(6);
        set_colours(band, theme::CLR_STATUS_WARN, theme::CLR_STATUS_WARN_BG);
        band->setObjectName(QStringLiteral("memo_approver_stale"));
        add_row(col, row, band);
    }
    // Decides two rows that lie apart: the summary here and the preview button under the message
    // label. Text that yields no summary still gets the button.
    const bool has_preview = memo && !memo->preview_text.isEmpty();
    if (has_preview) {
        const QString summary = MS::extract_summary(memo->preview_text);
        if (!summary.isEmpty()) {
            QLabel* s = plain(summary);
            s->setWordWrap(true);
            s->setObjectName(QStringLiteral("memo_summary"));
            add_row(col, row, s);
        }
    }

    if (mode == MemoMode::EDITABLE) {
        auto* group = new QGroupBox(MS::BG_GROUP_TITLE);
        group->setObjectName(QStringLiteral("memo_bg_group"));
        auto* gv = new QVBoxLayout(group);
        QLabel* hint = styled(MS::BG_HINT, theme::CLR_SUBTLE);
        hint->setWordWrap(true);
        gv->addWidget(hint);
        auto* text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("memo_bg_text"));
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Tab leaves the field instead of typing a tab character, and leaving is what triggers the
        // save below.
        text->setTabChangesFocus(true);
        const int line = text->fontMetrics().lineSpacing();
        // Room for three lines plus the frame and document margin on both sides and 2 spare
        // pixels. With a line of 16, a frame of 1 and a margin of 4 that is 48 + 2 + 8 + 2 = 60.
        text->setFixedHeight(line * 3 + 2 * text->frameWidth() +
                             static_cast<int>(text->document()->documentMargin() * 2) + 2);
        memo_->_ringi_bg_text = text;
        gv->addWidget(text);
        add_row(col, row, group);
        // Blank stored text is treated like none and gets the placeholder. Other text is shown as
        // stored, with its outer spaces; they are trimmed when the field is read back.
        const QString stored = req_ ? req_->ringi_background : QString();
        if (!stored.trimmed().isEmpty()) {
            text->setPlainText(stored);
            set_colours(text, theme::CLR_TEXT);
            memo_->_ringi_bg_placeholder_active = false;
        } else {
            _ringi_bg_show_placeholder();
        }
        // On leaving, the real text is read first, because once the placeholder is back the field
        // reads as empty. The save call also runs with an empty string, so the model hears about a
        // field the user has cleared.
        text->installEventFilter(new FocusHook(text, [this](bool in) {
            if (in) {
                _ringi_bg_clear_placeholder();
                return;
            }
            const QString real = _ringi_bg_get_real();
            if (real.isEmpty()) _ringi_bg_show_placeholder();
            if (memo_->model) memo_->model->save_background_on_leave(real);
        }));
    }

    // Created for approvers as well as editors, empty at first; _set_memo_message fills it later.
    memo_->message_label = styled(QString(), theme::CLR_TEXT);
    memo_->message_label->setWordWrap(true);
    memo_->message_label->setObjectName(QStringLiteral("memo_message"));
    add_row(col, row, memo_->message_label);

    if (has_preview) {
        auto* open = make_primary_button(_left_inner, MS::BTN_PREVIEW,
                                         [this] { _show_ringi_in_context(); });
        open->setObjectName(QStringLiteral("memo_open_preview"));
        add_row(col, row, left_row({open}));
    }

    if (mode == MemoMode::EDITABLE) {
        memo_->_btn_decision_memo_create =
            make_secondary_button(_left_inner, MS::BTN_CREATE, [this] { _on_decision_memo_generate(); });
        memo_->_btn_decision_memo_create->setObjectName(QStringLiteral("memo_create"));
        memo_->recreate_button = make_secondary_button(_left_inner, MS::BTN_RECREATE,
                                                       [this] { _on_decision_memo_recreate(); });
        memo_->recreate_button->setObjectName(QStringLiteral("memo_recreate"));
        add_row(col, row, left_row({memo_->_btn_decision_memo_create, memo_->recreate_button}));
        memo_->finalize_button = make_secondary_button(_left_inner, MS::BTN_FINALIZE,
                                                       [this] { _on_decision_memo_finalize(); });
        memo_->finalize_button->setObjectName(QStringLiteral("memo_finalize"));
        auto* bar = new QFrame;
        bar->setFixedWidth(1);
        paint_background(bar, theme::CLR_BORDER);
        memo_->export_button = make_secondary_button(_left_inner, MS::BTN_EXPORT,
                                                     [this] { _on_decision_memo_export(); });
        memo_->export_button->setObjectName(QStringLiteral("memo_export"));
        add_row(col, row, left_row({memo_->finalize_button, bar, memo_->export_button}));
        // Comes last because it skips buttons that do not exist yet; called earlier, it would
        // leave finalize and export in their default enabled state.
        _apply_memo_button_states();
    }
    return row;
}

// Covers finalize and export. Create and recreate stay enabled and explain a refusal in the
// message label when clicked.
void DetailFrame::_apply_memo_button_states() {
    if (!memo_->model) return;
    const auto states = memo_->model->current_button_states();
    if (memo_->finalize_button) memo_->finalize_button->setEnabled(states.finalize);
    if (memo_->export_button) memo_->export_button->setEnabled(states.export_memo);
}

// Changes the text colour alone, so a later message replaces an earlier one completely. Does
// nothing when the section was not built.
void DetailFrame::_set_memo_message(const QString& text, const QString& colour) {
    if (!memo_->message_label) return;
    memo_->message_label->setText(text);
    set_colours(memo_->message_label, colour);
}

// Puts the hint into the document itself, so the flag has to be set along with it; otherwise the
// hint would be read as the user's background text.
void DetailFrame::_ringi_bg_show_placeholder() {
    QPlainTextEdit* t = memo_->_ringi_bg_text;
    if (!t) return;
    t->setPlainText(MS::RINGI_BG_PLACEHOLDER);
    set_colours(t, theme::CLR_SUBTLE);
    memo_->_ringi_bg_placeholder_active = true;
}

// The flag check protects typed text: focus returning to a field with real content must not empty
// it.
void DetailFrame::_ringi_bg_clear_placeholder() {
    QPlainTextEdit* t = memo_->_ringi_bg_text;
    if (!t || !memo_->_ringi_bg_placeholder_active) return;
    t->clear();
    set_colours(t, theme::CLR_TEXT);
    memo_->_ringi_bg_placeholder_active = false;
}

// Returns empty for a missing field, for an active placeholder and for text equal to the
// placeholder even when the flag is off. Otherwise the text comes back trimmed: "  abc \n" gives
// "abc".
QString DetailFrame::_ringi_bg_get_real() const {
    QPlainTextEdit* t = memo_->_ringi_bg_text;
    if (!t || memo_->_ringi_bg_placeholder_active) return {};
    const QString text = t->toPlainText().trimmed();
    return text == MS::RINGI_BG_PLACEHOLDER ? QString() : text;
}

// Checks the permission at the moment of the click, before any message or work, because the
// section was drawn from role_ without asking for the user's requester role.
void DetailFrame::_on_decision_memo_generate() {
    if (!memo_->model) return;
    if (!_can_edit_decision_memo()) {
        _set_memo_message(MS::MSG_NO_PERMISSION, theme::CLR_STATUS_DANGER);
        return;
    }
    // User input is held back while the message is painted, so a second click cannot enter this
    // handler again before the generation has started.
    _set_memo_message(MS::MSG_GENERATING, theme::CLR_STATUS_INFO);
    // Drawn now, so the message shows while the generation blocks.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The second argument lets the model tell a field left empty from a screen that has no field.
    const auto out = memo_->model->generate(_ringi_bg_get_real(), memo_->_ringi_bg_text != nullptr);
    _set_memo_message(out.message.text, out.message.colour);
    // A success can change which buttons apply, so their states are set before the preview opens.
    // After a failure both stay as they are and the message remains.
    if (out.ok) {
        _apply_memo_button_states();
        _show_ringi_in_context();
    }
}

// Adds one check in front of the normal generation; when it raises no objection, the same path
// runs, including its permission check.
void DetailFrame::_on_decision_memo_recreate() {
    if (!memo_->model) return;
    if (const auto refusal = memo_->model->recreate_refusal()) {
        _set_memo_message(refusal->text, refusal->colour);
        return;
    }
    _on_decision_memo_generate();
}

// The model's message is shown for success and failure alike; the button states change just on
// success.
void DetailFrame::_on_decision_memo_finalize() {
    if (!memo_->model) return;
    const auto out = memo_->model->finalize();
    _set_memo_message(out.message.text, out.message.colour);
    if (out.ok) _apply_memo_button_states();
}

// A non-empty folder, not the ok flag, decides whether something is opened. The case status goes
// along with the call, or an empty string when no request is loaded.
void DetailFrame::_on_decision_memo_export() {
    if (!memo_->model) return;
    const auto out = memo_->model->export_memo(req_ ? req_->status : QString());
    _set_memo_message(out.message.text, out.message.colour);
    if (out.folder.isEmpty()) return;
    // Failing to open the folder, by a false return or an exception, is logged and leaves the
    // export message on screen.
    try {
        if (!desktop_services().open_path(out.folder))
            qCWarning(lcMemoUi).noquote() << "export folder not opened: " << out.folder;
    } catch (const std::exception& e) {
        qCWarning(lcMemoUi).noquote() << "export folder not opened: " << util::error_text(e);
    }
}

}  // namespace varrow::ui
