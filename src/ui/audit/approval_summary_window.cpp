/*
 * Builds the approval window around its model: summary on top, the decision form in the middle,
 * the history table below. User actions go to the model first, and the widgets are then refilled
 * from what it returns, so the model stays the one source for decision, category and template.
 * Some refresh methods run during construction before their widgets exist, and checks at their
 * start make those calls harmless. Saving shows the notice, reloads history and summary and then
 * lets the model finish. The audit pack window is a child, and its end updates the button text.
 */
#include "ui/audit/approval_summary_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/layer1_intake/apps/styles.h"
#include "ui/audit/audit_look.h"
#include "ui/audit/audit_pack_window.h"
#include "ui/shell/clock.h"
#include "ui/shell/prompter.h"
#include "ui/shell/wheel_guard.h"
#include "util/errors.h"

namespace varrow::ui::audit_windows {

using engine::COLORS;

namespace {

// Measures by the digit 0, so the result suits Latin text; Japanese characters are usually wider,
// which is why the label widths are also compared with the size hint.
int char_width(const QFont& f, int chars) {
    return QFontMetrics(f).horizontalAdvance(QLatin1Char('0')) * chars;
}

// The left label of a decision-frame row: 6 characters wide, left-aligned.
QLabel* row_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour) {
    QLabel* l = make_label(parent, text, font, colour);
    // The larger width wins: if a digit is 7 pixels wide, the minimum is 42, but a label that
    // needs 60 gets 60 and is not cut off.
    l->setFixedWidth(qMax(char_width(font, 6), l->sizeHint().width()));
    return l;
}

FlatButtonLook small_look() {
    FlatButtonLook look;
    look.background = COLORS.surface;
    look.foreground = COLORS.text;
    look.points = 8;
    look.pad_x = 8;
    look.pad_y = 1;
    return look;
}

// The order of these five columns has to match the order of the cells that load_history() puts in
// a row.
const std::vector<ColumnSpec> HISTORY_COLUMNS = {
    {QStringLiteral("日時"), 140, false, Qt::AlignLeft, 120},
    {QStringLiteral("ユーザー"), 100, false, Qt::AlignLeft, 80},
    {QStringLiteral("判断"), 110, false, Qt::AlignLeft, 90},
    {QStringLiteral("理由区分"), 200, false, Qt::AlignLeft, 150},
    {QStringLiteral("補足理由"), 300, true, Qt::AlignLeft, 150},
};

}  // namespace

ApprovalSummaryWindow::ApprovalSummaryWindow(QWidget* parent, const QString& case_id,
                                             std::function<void()> on_decision_saved)
    : QWidget(parent, Qt::Window), model_(case_id), on_saved_(std::move(on_decision_saved)) {
    setObjectName(QStringLiteral("approvalSummaryWindow"));
    // Closing deletes the object, and the model and child windows with it. Code that keeps a
    // pointer to this window has to expect it to vanish.
    setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the colour set below would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowTitle(QStringLiteral("承認判断ログ \u2014 ") + case_id);
    resize(960, 740);
    setStyleSheet(QStringLiteral("QWidget#approvalSummaryWindow { background: %1; }")
                      .arg(COLORS.background));
    // Created before the form, since show_notice() starts it without checking.
    notice_timer_ = clock().make_timer();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);

    QGroupBox* summary_frame =
        titled_frame(this, QStringLiteral("レビューサマリー"), QStringLiteral("summaryFrame"));
    auto* sv = new QVBoxLayout(summary_frame);
    summary_ = make_label(summary_frame, approval_text::LOADING, fixed_font(8), COLORS.text_muted,
                          0, QStringLiteral("summaryLabel"));
    sv->addWidget(summary_, 0, Qt::AlignLeft);
    outer->addWidget(summary_frame);
    outer->addSpacing(6);
    // Runs before the form is built, so that the model already has its figures when the guidance
    // is first filled. The guidance refresh inside this call returns at once, as the label does
    // not exist yet.
    load_summary();

    QGroupBox* decision_frame =
        titled_frame(this, QStringLiteral("承認判断"), QStringLiteral("decisionFrame"));
    build_decision_frame(decision_frame);
    outer->addWidget(decision_frame);
    outer->addSpacing(6);

    QGroupBox* history_frame =
        titled_frame(this, QStringLiteral("承認判断履歴"), QStringLiteral("historyFrame"));
    auto* hv = new QVBoxLayout(history_frame);
    history_ = make_table(history_frame, HISTORY_COLUMNS, 10, QStringLiteral("historyTable"));
    // Lets the table shrink to a third of the height it was given, for example from 240 to 80
    // pixels. With the upper limit lifted as well, the stretch factor below can hand it the spare
    // height of the window.
    history_->setMinimumHeight(history_->height() / 3);
    history_->setMaximumHeight(QWIDGETSIZE_MAX);
    history_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    history_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    hv->addWidget(history_);
    outer->addWidget(history_frame, 1);
    load_history();
}

// Child widgets are deleted by the base class after this body and the members are gone, so the
// connection has to be cut here.
ApprovalSummaryWindow::~ApprovalSummaryWindow() {
    // The audit pack window is our child and goes with us: its end must not reach back here.
    QObject::disconnect(pack_closed_);
}

// Builds the form from top to bottom, and the order matters in places: the category box must exist
// before refill_categories(), and the conditions block comes last because set_conditions() does
// nothing until it is there.
void ApprovalSummaryWindow::build_decision_frame(QGroupBox* frame) {
    const QFont body = look_font(9);
    auto* v = new QVBoxLayout(frame);
    v->setSpacing(0);

    auto* decision_row = new QHBoxLayout;
    decision_row->setSpacing(12);
    decision_row->addWidget(row_label(frame, QStringLiteral("判断:"), body, COLORS.text));
    decisions_ = new QButtonGroup(frame);
    for (const DecisionOption& o : _DECISION_OPTIONS) {
        auto* r = new QRadioButton(o.label, frame);
        r->setObjectName(QStringLiteral("decision_") + o.code);
        r->setFont(body);
        r->setStyleSheet(QStringLiteral("QRadioButton { color: %1; }").arg(COLORS.text));
        // Takes the starting decision from the model. A code that matches no option leaves all the
        // buttons unchecked.
        r->setChecked(o.code == model_.decision());
        decisions_->addButton(r);
        decision_row->addWidget(r);
        const QString code = o.code;
        // clicked comes from the user, not from setChecked(), so the check above and the one in
        // on_quick() do not run on_decision().
        connect(r, &QRadioButton::clicked, this, [this, code] { on_decision(code); });
    }
    decision_row->addStretch(1);
    v->addLayout(decision_row);
    v->addSpacing(4);

    guidance_holder_ = new QWidget(frame);
    guidance_holder_->setObjectName(QStringLiteral("guidanceHolder"));
    auto* gv = new QVBoxLayout(guidance_holder_);
    gv->setContentsMargins(0, 0, 0, 0);
    guidance_ = make_label(guidance_holder_, QString(), look_font(8), COLORS.text_muted, 560,
                           QStringLiteral("guidanceLabel"));
    gv->addWidget(guidance_);
    gv->addSpacing(4);
    v->addWidget(guidance_holder_);
    // Needs both the label and its holder, so it comes after they are made. An empty text hides
    // the holder right away, and the form opens without a gap.
    refresh_guidance();

    auto* category_row = new QHBoxLayout;
    category_row->addWidget(row_label(frame, QStringLiteral("理由区分:"), body, COLORS.text));
    category_ = new QComboBox(frame);
    category_->setObjectName(QStringLiteral("categoryCombo"));
    category_->setEditable(false);
    category_->setFont(body);
    category_->setFixedWidth(char_width(body, 32));
    ignore_wheel_unless_focused(category_);
    category_row->addWidget(category_);
    category_row->addStretch(1);
    v->addLayout(category_row);
    v->addSpacing(4);
    // activated is sent when the user picks an entry, even the current one, and not when code sets
    // the index. Refilling the list therefore does not come back through on_category().
    connect(category_, &QComboBox::activated, this, [this](int index) { on_category(index); });
    // Only the list and the guidance: the reason area and the conditions block come later.
    model_.change_decision(model_.decision());
    // The model's constructor leaves the category list empty, so the box can be filled just after
    // the change_decision() call above has made the labels for the starting decision.
    refill_categories();
    refresh_guidance();

    auto* quick_row = new QHBoxLayout;
    quick_row->setSpacing(6);
    quick_row->addWidget(row_label(frame, QStringLiteral("クイック:"), look_font(8), COLORS.text_muted));
    for (std::size_t i = 0; i < QUICK_PRESETS.size(); ++i) {
        const QuickPreset& p = QUICK_PRESETS[i];
        QPushButton* b = flat_button(frame, p.button, small_look(),
                                     QStringLiteral("quick_") + p.category);
        // Captures the index by value; the presets are a constant table, so the entry is still
        // there when the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, i] { on_quick(QUICK_PRESETS[i]); });
        quick_row->addWidget(b);
    }
    quick_row->addStretch(1);
    v->addLayout(quick_row);
    v->addSpacing(4);

    auto* name_row = new QHBoxLayout;
    name_row->addWidget(row_label(frame, QStringLiteral("担当者:"), body, COLORS.text));
    user_ = new QLineEdit(frame);
    user_->setObjectName(QStringLiteral("userEntry"));
    user_->setFont(body);
    user_->setFrame(false);
    user_->setFixedWidth(char_width(body, 20));
    user_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; padding: 2px; }")
                             .arg(COLORS.surface, COLORS.text));
    // Without a session the field stays editable and starts with "system", the same name that the
    // model writes when the field is left empty.
    if (access::current_session_ptr()) {
        // Decisions carry the session's name: it is shown, not asked for.
        user_->setText(access::get_current_user());
        user_->setReadOnly(true);
    } else {
        user_->setText(QStringLiteral("system"));
    }
    name_row->addWidget(user_);
    name_row->addStretch(1);
    v->addLayout(name_row);
    v->addSpacing(4);

    v->addWidget(make_label(frame, QStringLiteral("理由:"), body, COLORS.text));
    reason_ = new QPlainTextEdit(frame);
    reason_->setObjectName(QStringLiteral("reasonEdit"));
    reason_->setFont(body);
    reason_->setFrameShape(QFrame::NoFrame);
    reason_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    reason_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; padding: 2px 4px; }")
                               .arg(COLORS.surface, COLORS.text));
    // Room for four lines plus 12 pixels for padding and margins: a line spacing of 15 gives 72.
    // Longer reasons scroll.
    reason_->setFixedHeight(QFontMetrics(body).lineSpacing() * 4 + 12);
    v->addWidget(reason_);
    v->addSpacing(4);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    FlatButtonLook save_look;
    save_look.background = COLORS.primary;
    save_look.bold = true;
    save_look.pad_x = 12;
    save_look.pad_y = 2;
    QPushButton* save_button =
        flat_button(frame, QStringLiteral("承認判断保存"), save_look, QStringLiteral("saveButton"));
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    button_row->addWidget(save_button);
    v->addLayout(button_row);
    v->addSpacing(4);

    auto* pack_row = new QHBoxLayout;
    QLabel* pack_label = make_label(frame, QStringLiteral("Audit Pack:"), look_font(8), COLORS.text_muted);
    pack_label->setFixedWidth(qMax(char_width(look_font(8), 8), pack_label->sizeHint().width()));
    pack_row->addWidget(pack_label);
    // The text depends on whether the case already has a saved pack. It is worked out here and
    // again when the pack window is destroyed.
    pack_button_ = flat_button(frame, model_.audit_pack_button_text(), small_look(),
                               QStringLiteral("auditPackButton"));
    connect(pack_button_, &QPushButton::clicked, this, [this] { open_audit_pack(); });
    pack_row->addWidget(pack_button_);
    pack_row->addStretch(1);
    v->addLayout(pack_row);
    v->addSpacing(2);

    notice_ = make_label(frame, QString(), body, COLORS.text, 600, QStringLiteral("noticeLabel"));
    v->addWidget(notice_);
    v->addSpacing(2);

    previous_ = make_label(frame, QString(), look_font(8), COLORS.warning, 0,
                           QStringLiteral("previousConditionsLabel"));
    // Filled once at opening. An empty optional hides the label, so the space is used just when an
    // older conditional decision lies below a newer one of another kind.
    const auto previous = model_.previous_conditions_text();
    previous_->setText(previous.value_or(QString()));
    previous_->setVisible(previous.has_value());
    v->addWidget(previous_);

    conditions_ = titled_frame(frame, approval_text::CONDITIONS_TITLE, QStringLiteral("conditionsBlock"),
                               COLORS.warning, 9);
    auto* cv = new QVBoxLayout(conditions_);
    conditions_label_ = make_label(conditions_, QString(), body, COLORS.text, 560,
                                   QStringLiteral("conditionsLabel"));
    cv->addWidget(conditions_label_);
    v->addSpacing(4);
    v->addWidget(conditions_);
    // Shows the conditions of the newest saved decision, not those of the choice preselected in
    // the form, which may come from another case.
    set_conditions(model_.initial_conditions());
}

// Safe to call early: without the label it returns. Callers are the form, a decision change and
// each summary load, because the text depends on both the decision and the loaded figures.
void ApprovalSummaryWindow::refresh_guidance() {
    if (!guidance_) return;
    try {
        const QString text = model_.guidance_text();
        guidance_->setText(text);
        // The holder keeps the row's place; hidden, it takes no height.
        guidance_holder_->setVisible(!text.isEmpty());
    } catch (const std::exception&) {
        // The guidance keeps what it showed.
    }
}

// Signals are blocked because clear() and addItems() move the current index themselves. The
// model's index is set last to override the entry Qt selects on its own; -1, for an empty list,
// leaves nothing selected.
void ApprovalSummaryWindow::refill_categories() {
    const QSignalBlocker block(category_);
    category_->clear();
    category_->addItems(model_.category_labels());
    category_->setCurrentIndex(model_.category_index());
}

// The model decides whether the area may be overwritten. No value leaves the user's text and
// cursor alone; an empty value clears the old template; any other value replaces it and leaves the
// cursor at the end.
void ApprovalSummaryWindow::apply_template() {
    if (!reason_) return;
    try {
        if (const auto text = model_.apply_template(reason_->toPlainText())) {
            reason_->clear();
            if (!text->isEmpty()) reason_->insertPlainText(*text);
        }
    } catch (const std::exception&) {
    }
}

// The model comes first, as the later steps read from it: the box takes the new labels, the
// template follows the newly selected category, and the conditions and guidance follow the new
// decision.
void ApprovalSummaryWindow::on_decision(const QString& code) {
    model_.change_decision(code);
    refill_categories();
    apply_template();
    set_conditions(model_.conditions_for_current_decision());
    refresh_guidance();
}

// The index is that of the box, which matches the model's labels because refill_categories()
// copies them in order.
void ApprovalSummaryWindow::on_category(int index) {
    model_.select_category(index);
    apply_template();
}

// A preset sets decision and category together. For "差戻し(リスク)" the button named decision_rejected
// is checked and the category risk_too_high selected, if the list has it, before the template rule
// runs.
void ApprovalSummaryWindow::on_quick(const QuickPreset& preset) {
    model_.apply_quick(preset);
    for (QAbstractButton* b : decisions_->buttons())
        if (b->objectName() == QStringLiteral("decision_") + preset.decision) b->setChecked(true);
    refill_categories();
    apply_template();
}

// Hides the whole titled block when there is no text, and also empties the label so that no old
// conditions remain in it.
void ApprovalSummaryWindow::set_conditions(const std::optional<QString>& text) {
    if (!conditions_) return;
    conditions_label_->setText(text.value_or(QString()));
    conditions_->setVisible(text.has_value());
}

// The guidance is refreshed afterwards because it counts open HIGH clauses from the figures this
// load has just stored.
void ApprovalSummaryWindow::load_summary() {
    const ColouredText t = model_.load_summary();
    summary_->setText(t.text);
    set_label_colour(summary_, t.colour);
    refresh_guidance();
}

// All rows are collected before the table is touched, so if reading the history throws, the table
// keeps what it showed.
void ApprovalSummaryWindow::load_history() {
    std::vector<QStringList> rows;
    for (const DecisionHistoryRow& r : model_.history_rows())
        rows.push_back({r.time, r.user, r.decision, r.category, r.reason});
    fill_table(history_, HISTORY_COLUMNS, rows);
}

void ApprovalSummaryWindow::show_notice(const TimedNotice& notice) {
    notice_->setText(notice.text);
    // Set with the text each time, since the same label serves both success and failure notices.
    set_label_colour(notice_, notice.colour);
    // A later save restarts the timer, so an earlier one never clears a newer notice.
    QPointer<QLabel> label = notice_;
    // The time comes from the notice: 5000 ms for a save with a next action, 2000 ms for a plain
    // or failed one. The guarded pointer covers a label that is gone when the timer fires.
    // Clearing removes the text and keeps the label.
    notice_timer_->start(notice.clear_after_ms, [label] {
        if (label) label->clear();
    });
}

// Checks the session, asks if needed, writes, shows the result and reloads. The model's follow-up
// step comes after the reload, so a callback that closes this window finds that work done.
void ApprovalSummaryWindow::save() {
    if (!model_.session().holds_or_warn(this)) return;
    try {
        // The question belongs to a plain approval; the other decisions are written without
        // asking. When no check has anything to report, the approval is written directly too.
        if (model_.decision() == QLatin1String("approved")) {
            if (const auto question = model_.pre_approval_question()) {
                if (!prompter().ask_ok_cancel(this, approval_text::PRE_CHECK_TITLE, *question))
                    return;  // nothing written
            }
        }
        const auto result = model_.save(reason_->toPlainText(), user_->text(), on_saved_);
        // Shown before the test on saved, so that a refused or failed write also tells the user
        // why. In that case the form and the history stay as they are.
        show_notice(result.notice);
        if (!result.saved) return;
        // Takes the block from the saved result, so a decision that is not conditional hides it.
        set_conditions(result.conditions);
        // Reloaded from storage, so the new entry appears as it was recorded and the summary picks
        // up the new approval status.
        load_history();
        load_summary();
        model_.finish_save();  // may run the caller's callback: nothing of ours after it
    } catch (const std::exception& e) {
        qWarning().noquote() << "approval save:" << util::error_text(e);
        prompter().show_error(this, QStringLiteral("エラー"), util::error_text(e));
    }
}

void ApprovalSummaryWindow::open_audit_pack() {
    // One pack window at a time: a second click brings the open one to the front, without another
    // session check or build.
    if (pack_window_) {
        pack_window_->raise();
        pack_window_->activateWindow();
        return;
    }
    if (!model_.session().holds_or_warn(this)) return;
    try {
        // The trial build is made just when nothing is saved yet. Its error is shown here, and the
        // pack window is then not opened.
        if (!model_.has_saved_pack()) {
            if (const auto error = model_.test_build_pack()) {
                prompter().show_error(this, approval_text::BUILD_ERROR_TITLE,
                                      approval_text::BUILD_ERROR + *error);
                return;
            }
        }
    } catch (const std::exception& e) {
        // Catches a failing history lookup in has_saved_pack(), which does not handle its own
        // errors, and reports it like a failed build.
        prompter().show_error(this, approval_text::BUILD_ERROR_TITLE,
                              approval_text::BUILD_ERROR + util::error_text(e));
        return;
    }
    try {
        // With this window as parent, the pack window is destroyed along with it at the latest.
        pack_window_ = new AuditPackWindow(this, model_.case_id());
    } catch (const std::exception& e) {
        prompter().show_error(this, approval_text::OPEN_ERROR_TITLE,
                              approval_text::OPEN_ERROR + util::error_text(e));
        return;
    }
    // No waiting here: the button is told when the window has gone.
    QPointer<QPushButton> button = pack_button_;
    // Case id and session tie are copied, so the handler below needs nothing from this window or
    // its model when it runs.
    const QString case_id = model_.case_id();
    const SessionTie session = model_.session();
    // With the button as context, Qt drops the connection when the button goes. The session is
    // asked again at that moment: if it has ended meanwhile, no lookup is made and the text stays.
    pack_closed_ = connect(pack_window_, &QObject::destroyed, pack_button_, [=] {
        if (button && session.holds()) button->setText(audit_pack_button_text(case_id));
    });
    pack_window_->show();
}

}  // namespace varrow::ui::audit_windows
