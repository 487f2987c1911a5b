/*
 * Draws the three-pane editor for approval flow templates: a palette of step types, a canvas of
 * step cards and a form for the selected step, with a template picker above and a status footer
 * below. The state lives in model_; a user action runs through guarded, changes the model, then
 * redraws the parts it touched. Cards and forms are thrown away and rebuilt instead of updated, so
 * handlers hold a step's index or position, not a pointer, and old widgets are freed later because
 * their own handlers may still be running. after_step_change redraws after step edits,
 * after_template_change after the template list or the loaded template has changed. _build_ui must
 * come first, as the drawing methods write into the widgets it makes.
 */
#include "ui/admin/workflow_builder_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/admin/admin_guard.h"
#include "ui/shell/app.h"
#include "ui/shell/app_wheel_binding.h"
#include "ui/shell/give_way_controls.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "ui/shell/widgets.h"

namespace varrow::ui {

using workflow::AssigneeType;
using workflow::StepType;

namespace {

const QString ARROW_COLOUR = QStringLiteral("#4c5872");
constexpr int PALETTE_W = 190;
constexpr int DETAIL_W = 340;
// A card has this fixed width, so a long step or assignee name is cut short inside it and cannot
// widen the canvas column.
constexpr int CARD_W = 360;
// Becomes the scroll bar's single step, so a wheel turn worth three units moves a column by 60
// pixels.
constexpr int WHEEL_UNIT_PX = 20;

// The tones come from the model, which names no colours itself. The return after the switch gives
// a value outside the listed tones the normal text colour.
QString colour_of(Tone t) {
    switch (t) {
        case Tone::Text:
            return theme::CLR_TEXT;
        case Tone::Muted:
            return theme::CLR_MUTED;
        case Tone::Ok:
            return theme::CLR_STATUS_OK;
        case Tone::Warn:
            return theme::CLR_STATUS_WARN;
        case Tone::Danger:
            return theme::CLR_STATUS_DANGER;
    }
    return theme::CLR_TEXT;
}

// Replaces the label's whole style sheet, so a border or background given to the label earlier is
// lost. A label that needs more than a colour gets its own sheet after this call, as the card
// badge does.
void set_colour(QLabel* l, const QString& colour) {
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
}

// Stored and typed text is always plain.
QLabel* text_label(QWidget* parent, const QString& text, const QString& colour, int points = 10,
                   bool bold = false, bool gives_way = false) {
    // With gives_way the label shortens its text with an ellipsis at the right when space runs
    // out; otherwise a plain QLabel asks for its full width.
    QLabel* l = gives_way ? new GiveWayLabel(Qt::ElideRight, parent) : new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(theme::default_font(points, bold));
    set_colour(l, colour);
    return l;
}

// Used for footer labels that stay alive while their content changes: text and colour are set
// together, so a message never keeps the colour of the one before it.
void show_tone(QLabel* l, const ToneText& t) {
    l->setText(t.text);
    set_colour(l, colour_of(t.tone));
}

// Takes a widget out of the screen now and frees it once its own handlers have returned.
void discard(QWidget* w) {
    // clear_layout passes null here for spacers and nested layouts, which carry no widget.
    if (!w) return;
    w->hide();
    // Without a parent the widget is no longer found among the children of the screen, even though
    // it lives until the event loop gets to the deferred delete.
    w->setParent(nullptr);
    w->deleteLater();
}

// Empties the layout but keeps the layout object itself for refilling, as the banner holder and
// the value holder need. takeAt(0) returns null once nothing is left, which ends the loop.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        // Widgets inside a nested layout are children of the surrounding widget, not of that
        // layout, so deleting the layout alone would leave them on the screen. The recursion
        // discards them first.
        if (QLayout* inner = item->layout()) clear_layout(inner);
        // takeAt hands over ownership of the item. For a widget this frees just the wrapper, since
        // the widget has its own deferred delete; for a nested layout the item is the layout
        // itself.
        delete item;
    }
}

// The pointer-over rule: the lines of the application-wide binding, taken only by this area.
class WheelUnits : public QObject {
  public:
    // The area is the parent, so the filter lives as long as the area it scrolls and needs no
    // separate cleanup.
    explicit WheelUnits(QScrollArea* area) : QObject(area), area_(area) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0) return false;  // sideways
        QScrollBar* bar = area_->verticalScrollBar();
        // The step is read from the bar at each turn, so a later change of the single step takes
        // effect. setValue limits the result to the bar's range, so turning past either end stops
        // there.
        bar->setValue(bar->value() + AppWheelBinding::units_for_delta(delta) * bar->singleStep());
        // True ends the event here. Passing it on would let the scroll area add its own scrolling
        // to the same turn.
        return true;
    }

  private:
    QScrollArea* area_;
};

QScrollArea* scroll_column(QWidget* parent, const char* name, const QString& background) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QString::fromLatin1(name));
    // The content follows the width of the viewport, which lets wrapped labels break their lines
    // there; with the horizontal bar off there would be no other way to reach the cut-off part.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(background));
    scroll_by_wheel_units(area, WHEEL_UNIT_PX);
    return area;
}

// Replaces the area's content with a new column and returns its layout.
// The canvas keeps its scroll place across re-draws; the form starts at its top.
QVBoxLayout* fresh_column(QScrollArea* area, const QString& background, int margin,
                          bool keep_place) {
    // Must be read before the old content is taken out, since the bar's range and value change
    // with the content.
    const int keep = keep_place ? area->verticalScrollBar()->value() : 0;
    auto* inner = new QWidget();
    inner->setObjectName(area->objectName() + QStringLiteral("_inner"));
    paint_background(inner, background);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(6);
    // takeWidget releases the old column without deleting it. Calling setWidget over it would
    // delete it at once, and with it the card or button whose click handler may have started this
    // redraw.
    discard(area->takeWidget());
    area->setWidget(inner);
    // an unfocused list hands its wheel turn to this column
    if (auto* units = area->property("wheel_units").value<QObject*>())
        inner->installEventFilter(units);
    // the old content's scroll place, once the new content has its size
    QPointer<QScrollArea> guard(area);
    // A zero timer runs after the caller has filled the column and control is back in the event
    // loop. With 400 kept and a new range of 0 to 250 the bar ends at 250; without keep_place the
    // value is 0, the top.
    QTimer::singleShot(0, area, [guard, keep] {
        if (guard) guard->verticalScrollBar()->setValue(keep);
    });
    // The layout belongs to the new content widget. Callers fetch that widget through
    // area->widget() to use it as the parent of what they add.
    return col;
}

QFrame* bar(QWidget* parent, const QString& colour, int width) {
    auto* b = new QFrame(parent);
    b->setFixedWidth(width);
    b->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour));
    return b;
}

}  // namespace

// Sets up an area for wheel scrolling in fixed units. It is meant to run once per area: a second
// call would install a second filter, while the property would name just the newer one.
void scroll_by_wheel_units(QScrollArea* area, int unit_pixels) {
    area->verticalScrollBar()->setSingleStep(unit_pixels);
    auto* units = new WheelUnits(area);
    // Wheel events over empty parts of the area arrive at the viewport, not at the QScrollArea, so
    // the filter sits there. It is needed once, because the viewport stays when the content is
    // replaced.
    area->viewport()->installEventFilter(units);
    // fresh_column looks the filter up under this name to put it on each new content widget. The
    // cast to QObject* must match the type asked for there, or the lookup gives null and the new
    // content gets no filter.
    area->setProperty("wheel_units", QVariant::fromValue<QObject*>(units));
}

// A frame that acts as one large button. Plain labels inside it leave mouse presses unhandled, so
// a click on a card's text arrives here too.
ClickFrame::ClickFrame(QWidget* parent, std::function<void()> on_click)
    : QFrame(parent), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
}

void ClickFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click_) {
        // Accepted before the handler runs, and nothing of this frame is used afterwards, because
        // the handler may already have taken the frame off the screen. The deferred delete keeps
        // on_click_ itself alive until the call returns.
        event->accept();
        // the handler may re-draw the container this frame lives in
        on_click_();
        return;
    }
    QFrame::mousePressEvent(event);
}

// The widgets are built empty first; the first load of the template list then fills the picker,
// banner, canvas, form and footer. It runs guarded, like the user's actions, under its own
// operation name.
WorkflowBuilderFrame::WorkflowBuilderFrame(QWidget* parent, App& app)
    : QWidget(parent), app_(app), model_(app.cfg()) {
    setObjectName(QStringLiteral("workflow_builder"));
    _build_ui();
    guarded(QStringLiteral("テンプレート一覧の読込"), [this] { _reload_template_list(); });
}

// The common entry for handlers: what names the operation and fn does the work. Signal handlers
// and click callbacks in this class go through here instead of calling the model directly.
void WorkflowBuilderFrame::guarded(const QString& what, const std::function<void()>& fn) {
    run_guarded(this, what, fn);
}

bool WorkflowBuilderFrame::confirm(const QString& title, const QString& text) {
    return prompter().ask_ok_cancel(this, title, text);
}

// An outcome without box text needs no message. Otherwise the kind is chosen in order: info first,
// then a warning for a failed load, then an error for the rest, so an outcome with both flags set
// shows as information.
void WorkflowBuilderFrame::show_outcome(const OpOutcome& out) {
    if (out.box_text.isEmpty()) return;
    if (out.info)
        prompter().show_info(this, out.box_title, out.box_text);
    else if (out.load_failed)
        prompter().show_warning(this, out.box_title, out.box_text);
    else
        prompter().show_error(this, out.box_title, out.box_text);
}

// ---- layout

void WorkflowBuilderFrame::_build_ui() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 6);
    col->setSpacing(6);
    _build_header(col);

    // The holder keeps its place between header and body and stays empty while there is no banner.
    // Its layout has no margins, so an empty holder adds no padding of its own.
    banner_holder_ = new QWidget(this);
    banner_holder_->setObjectName(QStringLiteral("wf_banner_holder"));
    auto* banner_col = new QVBoxLayout(banner_holder_);
    banner_col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(banner_holder_);

    auto* body = new QHBoxLayout();
    body->setSpacing(8);
    body->addWidget(_build_palette());
    // The only pane with a stretch factor: the palette keeps 190 pixels, the detail pane 340, and
    // the canvas takes the rest of the width.
    body->addWidget(_build_canvas(), 1);
    body->addWidget(_build_detail());
    col->addLayout(body, 1);
    _build_footer(col);
}

void WorkflowBuilderFrame::_build_header(QVBoxLayout* col) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    // The subtitle sits under the title, so the picker and the six buttons fit 1100 pixels.
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(
        text_label(this, QStringLiteral("承認フロー設定"), theme::CLR_TEXT, 12, true));
    titles->addWidget(text_label(this, QStringLiteral("会社の承認経路を可視的に組み立てます"),
                                 theme::CLR_MUTED, 9));
    row->addLayout(titles);
    row->addStretch(1);
    // "name  (key)": a long name gives way in the middle, so the key stays in view.
    picker_ = new GiveWayComboBox(this, Qt::ElideMiddle);
    picker_->setObjectName(QStringLiteral("wf_template_picker"));
    picker_->setMinimumContentsLength(28);
    // The width comes from the 28 characters set above and not from the longest entry, so a
    // template with a long name cannot push the buttons out of the row.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ignore_wheel_unless_focused(picker_);
    // activated fires when the user picks an entry, not on setCurrentIndex. That lets
    // after_template_change refill the picker, and _on_template_changed put an entry back, without
    // starting another switch.
    connect(picker_, &QComboBox::activated, this, [this](int i) {
        guarded(QStringLiteral("テンプレートの切替"), [this, i] { _on_template_changed(i); });
    });
    row->addWidget(picker_);
    auto button = [&](const QString& text, const char* name, void (WorkflowBuilderFrame::*fn)(),
                      bool primary = false) {
        // text and fn are captured by value because the button calls run long after this method
        // has returned. The button's text doubles as the operation name given to guarded.
        auto run = [this, text, fn] { guarded(text, [this, fn] { (this->*fn)(); }); };
        QPushButton* b =
            primary ? make_primary_button(this, text, run) : make_secondary_button(this, text, run);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
    };
    button(QStringLiteral("新規"), "wf_new", &WorkflowBuilderFrame::_on_new_template);
    button(QStringLiteral("複製"), "wf_duplicate", &WorkflowBuilderFrame::_on_duplicate_template);
    button(QStringLiteral("名前変更"), "wf_rename", &WorkflowBuilderFrame::_on_rename_template);
    button(QStringLiteral("既定にする"), "wf_set_default", &WorkflowBuilderFrame::_on_set_default);
    button(QStringLiteral("削除"), "wf_delete", &WorkflowBuilderFrame::_on_delete_template);
    row->addSpacing(14);
    button(QStringLiteral("保存"), "wf_save", &WorkflowBuilderFrame::_on_save, true);
    col->addLayout(row);
}

QWidget* WorkflowBuilderFrame::_build_palette() {
    auto* pane = new QFrame(this);
    pane->setObjectName(QStringLiteral("wf_palette"));
    pane->setFixedWidth(PALETTE_W);
    paint_background(pane, theme::CLR_SUB_BG);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(4);
    col->addWidget(text_label(pane, QStringLiteral("ステップパレット"), theme::CLR_TEXT, 11, true));
    col->addWidget(text_label(pane, QStringLiteral("クリックで末尾に追加"), theme::CLR_MUTED, 9));
    // The cards follow the order of StepType::ALL, and each carries its type code, so a type added
    // to that list gets a palette card without a change here.
    for (const QString& type : StepType::ALL) col->addWidget(_build_palette_card(pane, type));
    col->addStretch(1);
    return pane;
}

QWidget* WorkflowBuilderFrame::_build_palette_card(QWidget* parent, const QString& type) {
    // type is a copy, since the click comes after the loop over the types is over. The guard wraps
    // the whole addition, including the redraw.
    auto* card = new ClickFrame(parent, [this, type] {
        guarded(QStringLiteral("ステップの追加"), [this, type] { _add_step_from_palette(type); });
    });
    const QString name = QStringLiteral("palette_card_") + type;
    card->setObjectName(name);
    // The rule names this one object on purpose. QLabel derives from QFrame, so a bare QFrame rule
    // would draw the border around each label inside the card as well.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; }")
                            .arg(name, theme::CLR_CARD, theme::CLR_BORDER));
    const StepTypeLook look = step_type_look(type);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(1, 1, 2, 1);
    row->setSpacing(5);
    row->addWidget(bar(card, look.accent, 4));
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 2, 0, 2);
    texts->setSpacing(0);
    texts->addWidget(text_label(card, look.label, theme::CLR_TEXT, 10, true));
    // the pane keeps its width: a description a font draws wider wraps
    auto* description = text_label(card, look.palette_description, theme::CLR_MUTED, 8);
    description->setWordWrap(true);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    return card;
}

QWidget* WorkflowBuilderFrame::_build_canvas() {
    auto* pane = new QWidget(this);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(text_label(pane, QStringLiteral("フローキャンバス"), theme::CLR_TEXT, 11, true));
    auto* hint = text_label(
        pane,
        QStringLiteral("上から下へ案件が進みます。カードを選択すると右側で詳細を編集できます。"),
        theme::CLR_MUTED, 9);
    hint->setWordWrap(true);
    col->addWidget(hint);
    // Only the scroll area is made here. Its content is put in by _render_canvas, which replaces
    // the whole column each time.
    canvas_ = scroll_column(pane, "wf_canvas", theme::CLR_BG);
    col->addWidget(canvas_, 1);
    return pane;
}

QWidget* WorkflowBuilderFrame::_build_detail() {
    auto* pane = new QFrame(this);
    pane->setObjectName(QStringLiteral("wf_detail"));
    pane->setFixedWidth(DETAIL_W);
    // The border is limited to this object by name, as on the cards; the layout's margin of 1 at
    // the sides and bottom keeps the scroll area from covering it.
    pane->setStyleSheet(QStringLiteral("QFrame#wf_detail { background: %1; border: 1px solid %2; }")
                            .arg(theme::CLR_CARD, theme::CLR_BORDER));
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(1, 6, 1, 1);
    col->setSpacing(2);
    auto* heading = text_label(pane, QStringLiteral("ステップ詳細"), theme::CLR_TEXT, 11, true);
    heading->setContentsMargins(8, 0, 0, 0);
    col->addWidget(heading);
    detail_area_ = scroll_column(pane, "wf_detail_area", theme::CLR_CARD);
    col->addWidget(detail_area_, 1);
    return pane;
}

void WorkflowBuilderFrame::_build_footer(QVBoxLayout* col) {
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::CLR_DIVIDER));
    col->addWidget(line);
    auto* row = new QHBoxLayout();
    // These texts are placeholders until the first _update_footer, which replaces both text and
    // colour.
    err_label_ = text_label(this, QStringLiteral("エラー: 0"), theme::CLR_STATUS_OK, 10, true);
    err_label_->setObjectName(QStringLiteral("wf_err"));
    warn_label_ = text_label(this, QStringLiteral("  警告: 0"), theme::CLR_MUTED);
    warn_label_->setObjectName(QStringLiteral("wf_warn"));
    save_msg_ = text_label(this, QString(), theme::CLR_MUTED);
    save_msg_->setObjectName(QStringLiteral("wf_save_msg"));
    row->addWidget(err_label_);
    row->addWidget(warn_label_);
    row->addStretch(1);
    row->addWidget(save_msg_);
    col->addLayout(row);
    preview_label_ = text_label(this, QString(), theme::CLR_TEXT);
    preview_label_->setObjectName(QStringLiteral("wf_preview"));
    preview_label_->setWordWrap(true);
    preview_label_->setMaximumWidth(900);
    preview_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // as wide as 900 pixels allow, the rest of the row left empty
    auto* preview_row = new QHBoxLayout();
    preview_row->addWidget(preview_label_, 10);
    preview_row->addStretch(1);
    col->addLayout(preview_row);
}

// ---- drawing

void WorkflowBuilderFrame::show_save_msg() { show_tone(save_msg_, model_.save_msg); }

// The counts and the preview are asked from the model anew each time, so this must run after the
// change it should show.
void WorkflowBuilderFrame::_update_footer() {
    const FooterView f = model_.footer();
    show_tone(err_label_, f.status);
    show_tone(warn_label_, f.warnings);
    show_tone(preview_label_, f.preview);
    // the panes above give way to every line of the preview
    const int width = preview_label_->width() > 100 ? preview_label_->width() : 900;
    preview_label_->setMinimumHeight(preview_label_->heightForWidth(std::min(width, 900)));
}

void WorkflowBuilderFrame::_refresh_in_use_banner() {
    // Clearing comes before the check, so switching from a template with a banner to one without
    // removes the old banner.
    clear_layout(banner_holder_->layout());
    const BannerView b = model_.banner();
    if (!b.shown) return;
    auto* banner = new QFrame(banner_holder_);
    banner->setObjectName(QStringLiteral("wf_banner"));
    banner->setStyleSheet(
        QStringLiteral("QFrame#wf_banner { background: %1; border: 1px solid %2; }")
            .arg(theme::CLR_STATUS_WARN_BG, theme::CLR_GOLD));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(1, 1, 8, 1);
    row->addWidget(bar(banner, theme::CLR_GOLD, 4));
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(4, 4, 4, 4);
    auto* headline = text_label(banner, b.headline, theme::CLR_TEXT, 10, true);
    headline->setObjectName(QStringLiteral("wf_banner_headline"));
    headline->setWordWrap(true);
    texts->addWidget(headline);
    if (!b.steps_line.isEmpty()) {
        auto* steps = text_label(banner, b.steps_line, theme::CLR_MUTED, 9);
        steps->setObjectName(QStringLiteral("wf_banner_steps"));
        steps->setWordWrap(true);
        texts->addWidget(steps);
    }
    row->addLayout(texts, 1);
    // A click here may end in after_template_change, which rebuilds the banner and discards this
    // very button. The deferred delete in discard lets its handler finish.
    auto* dup = make_secondary_button(banner, QStringLiteral("複製して編集 →"), [this] {
        guarded(QStringLiteral("複製"), [this] { _on_duplicate_template(); });
    });
    dup->setObjectName(QStringLiteral("wf_banner_duplicate"));
    row->addWidget(dup, 0, Qt::AlignVCenter);
    banner_holder_->layout()->addWidget(banner);
}

// Rebuilds the canvas for one of three cases: no template, a template without steps, or the cards
// with arrows between them. It reads the selection from the model, so a change of selection must
// reach the model before this call.
void WorkflowBuilderFrame::_render_canvas() {
    QVBoxLayout* col = fresh_column(canvas_, theme::CLR_BG, 10, true);
    QWidget* inner = canvas_->widget();
    if (!model_._bundle) {
        col->addWidget(text_label(inner, QStringLiteral("テンプレートを選択してください。"),
                                  theme::CLR_MUTED));
    } else if (model_._bundle->steps.empty()) {
        col->addWidget(text_label(inner,
                                  QStringLiteral("ステップがありません。左パレットから追加してくだ"
                                                 "さい。"),
                                  theme::CLR_MUTED));
    } else {
        // Two numberings meet here. A position is the place from top to bottom, an index the place
        // in the bundle's steps. If the order is 2, 0, 1, the top card has position 0 and index 2.
        // Moving, copying and deleting take positions; selecting and editing take indexes.
        const std::vector<int> order = model_.ordered_indexes();
        const int selected = model_.selected_index();
        QWidget* selected_card = nullptr;
        for (size_t p = 0; p < order.size(); ++p) {
            // An arrow goes before each card but the first, so three cards get two arrows and none
            // hangs below the last.
            if (p > 0) col->addWidget(_render_arrow(inner), 0, Qt::AlignHCenter);
            QWidget* card = _render_step_card(inner, static_cast<int>(p), order[p]);
            // With nothing selected the index is negative and matches no card, so the view is not
            // scrolled to one.
            if (order[p] == selected) selected_card = card;
            col->addWidget(card, 0, Qt::AlignHCenter);
        }
        // after the scroll place is restored: a step added, copied or moved out of sight
        // comes into view
        if (selected_card) {
            // Another redraw may destroy this card before the timer runs. The guarded pointers
            // then turn null and the callback returns without touching it.
            QPointer<QWidget> target(selected_card);
            QPointer<QScrollArea> area(canvas_);
            QTimer::singleShot(0, this, [target, area] {
                if (!target || !area || !target->parentWidget()) return;
                // the new column must have its geometry first
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // Scrolls just far enough to show the card with 10 pixels above or below it; a
                // card already in view stays where it is.
                area->ensureWidgetVisible(target, 0, 10);
            });
        }
    }
    col->addStretch(1);
}

QWidget* WorkflowBuilderFrame::_render_arrow(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("step_arrow"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* stem = new QFrame(w);
    stem->setFixedSize(2, 8);
    stem->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::CLR_BORDER));
    col->addWidget(stem, 0, Qt::AlignHCenter);
    col->addWidget(text_label(w, QStringLiteral("▼"), ARROW_COLOUR, 9), 0, Qt::AlignHCenter);
    return w;
}

QWidget* WorkflowBuilderFrame::_render_step_card(QWidget* parent, int position, int index) {
    // A copy for drawing only. The index must name an existing step, as the result is dereferenced
    // without a check; _render_canvas takes it from ordered_indexes.
    const WorkflowStep s = *model_.step(index);
    const bool selected = model_.selected_index() == index;
    auto* card = new ClickFrame(parent, [this, index] {
        guarded(QStringLiteral("ステップの選択"), [this, index] { _select_step(index); });
    });
    card->setObjectName(QStringLiteral("step_card"));
    card->setProperty("step_key", s.step_key);
    card->setProperty("selected", selected);
    card->setFixedWidth(CARD_W);
    // The border is 2 pixels wide in both states and only its colour tells the selection, so
    // selecting a card does not shift its content.
    card->setStyleSheet(
        QStringLiteral("QFrame#step_card { background: %1; border: 2px solid %2; }")
            .arg(theme::CLR_CARD, selected ? theme::CLR_BORDER_ACTIVE : theme::CLR_BORDER));
    const StepTypeLook look = step_type_look(s.step_type);

    auto* outer = new QHBoxLayout(card);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);
    outer->addWidget(bar(card, look.accent, 5));
    auto* col = new QVBoxLayout();
    col->setContentsMargins(10, 6, 8, 6);
    col->setSpacing(4);
    outer->addLayout(col, 1);

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->addWidget(
        text_label(card, QStringLiteral("#%1").arg(s.step_order), theme::CLR_MUTED, 9, true));
    // The names written by users give way in the card; the type, badge and buttons stay.
    auto* name =
        text_label(card,
                   QStringLiteral("  ") +
                       (s.step_name.isEmpty() ? QStringLiteral("(名称未設定)") : s.step_name),
                   theme::CLR_TEXT, 12, true, true);
    name->setObjectName(QStringLiteral("card_name"));
    top->addWidget(name);
    if (!look.badge.isEmpty()) {
        auto* badge = text_label(card, look.badge, look.accent, 8, true);
        badge->setObjectName(QStringLiteral("card_badge"));
        // Set after text_label, whose sheet has a transparent background; this one replaces it
        // whole and therefore repeats the text colour.
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: %3;")
                                 .arg(look.accent, look.badge_bg,
                                      look.badge_framed ? QStringLiteral("1px solid ") + look.accent
                                                        : QStringLiteral("none")));
        top->addSpacing(6);
        top->addWidget(badge, 0, Qt::AlignVCenter);
    }
    top->addStretch(1);
    top->addSpacing(6);
    top->addWidget(text_label(card, look.label, look.accent, 9, true));
    col->addLayout(top);

    auto* middle = new QHBoxLayout();
    auto* who =
        text_label(card, QStringLiteral("担当: ") + model_._format_assignee(s), theme::CLR_TEXT, 9,
                   false, true);
    who->setObjectName(QStringLiteral("card_assignee"));
    middle->addWidget(who);
    middle->addStretch(1);
    middle->addSpacing(6);
    auto* rules = text_label(card, model_.card_rules_text(s), theme::CLR_MUTED, 9);
    rules->setObjectName(QStringLiteral("card_rules"));
    middle->addWidget(rules);
    col->addLayout(middle);

    auto* ops = new QHBoxLayout();
    ops->setSpacing(2);
    // fn is copied into the button's callback because the callers pass temporary lambdas. The
    // button sits on a clickable frame but handles its own left click, so deleting a step does not
    // first select the card.
    auto op = [&](const QString& text, const char* object, std::function<void()> fn) {
        QPushButton* b = make_ghost_button(card, text, [this, text, fn] { guarded(text, fn); });
        b->setObjectName(QString::fromLatin1(object));
        b->setFont(theme::default_font(9));
        return b;
    };
    // -1 moves towards the top and +1 towards the bottom. The buttons stay enabled on the first
    // and last card too; the model decides whether a move is possible, and a refused one causes no
    // redraw.
    ops->addWidget(
        op(QStringLiteral("▲"), "card_up", [this, position] { _move_step(position, -1); }));
    ops->addWidget(
        op(QStringLiteral("▼"), "card_down", [this, position] { _move_step(position, +1); }));
    ops->addWidget(op(QStringLiteral("複製"), "card_duplicate",
                      [this, position] { _duplicate_step(position); }));
    ops->addWidget(
        op(QStringLiteral("削除"), "card_delete", [this, position] { _delete_step(position); }));
    ops->addStretch(1);
    ops->addWidget(
        op(QStringLiteral("編集 →"), "card_edit", [this, index] { _select_step(index); }));
    col->addLayout(ops);
    return card;
}

namespace {

QLabel* field_label(QWidget* parent, const QString& text) {
    auto* l = text_label(parent, text, theme::CLR_TEXT, 10, true);
    l->setContentsMargins(0, 6, 0, 0);
    return l;
}

// The text is set before the caller connects textChanged, so filling the form from the model does
// not count as an edit.
QLineEdit* line_edit(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setText(text);
    return e;
}

// The user picks from the entries but cannot type. current is a row number, and -1 leaves the list
// without a chosen entry. Wheel turns are ignored until the list has the focus, so scrolling the
// form past it changes no value.
QComboBox* read_only_list(QWidget* parent, const char* name, const QStringList& labels,
                          int current) {
    auto* c = new GiveWayComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(labels);
    c->setCurrentIndex(current);
    ignore_wheel_unless_focused(c);
    return c;
}

// Keeps the table's order. Callers use the chosen row as an index into the matching ALL list, so
// LABELS and ALL must list their codes in the same order; otherwise a pick would store a different
// code from the one shown.
QStringList labels_of(const std::vector<std::pair<QString, QString>>& table) {
    QStringList out;
    for (const auto& [code, label] : table) out << label;
    return out;
}

}  // namespace

void WorkflowBuilderFrame::_render_step_type_guidance(QVBoxLayout* col, QWidget* parent,
                                                      const WorkflowStep& s) {
    const StepTypeLook look = step_type_look(s.step_type);
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("wf_guidance"));
    card->setStyleSheet(
        QStringLiteral("QFrame#wf_guidance { background: %1; border: 1px solid %2; }")
            .arg(theme::CLR_SUB_BG, theme::CLR_BORDER));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(1, 1, 6, 1);
    row->addWidget(bar(card, look.accent, 4));
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(4, 4, 0, 4);
    auto* title = text_label(card, look.guidance_title, look.accent, 10, true);
    title->setObjectName(QStringLiteral("wf_guidance_title"));
    texts->addWidget(title);
    // The text block is optional; without it the card holds the title alone.
    if (!look.guidance_body.isEmpty()) {
        auto* body = text_label(card, look.guidance_body, theme::CLR_TEXT, 9);
        body->setWordWrap(true);
        texts->addWidget(body);
    }
    row->addLayout(texts, 1);
    col->addWidget(card);
}

void WorkflowBuilderFrame::_render_detail() {
    // The old holder goes away with the old form, so the pointer is cleared before that. When no
    // step is selected it stays null, and _build_assignee_value_widget then returns at once.
    value_holder_ = nullptr;
    QVBoxLayout* col = fresh_column(detail_area_, theme::CLR_CARD, 8, false);
    QWidget* form = detail_area_->widget();
    const int idx = model_.selected_index();
    if (idx < 0) {
        auto* l =
            text_label(form, QStringLiteral("左の中央キャンバスでステップを選択してください。"),
                       theme::CLR_MUTED);
        l->setObjectName(QStringLiteral("wf_detail_empty"));
        l->setWordWrap(true);
        col->addWidget(l);
        col->addStretch(1);
        return;
    }
    // Used to fill the fields only. The handlers below fetch the step from the model each time,
    // because this copy would not show later edits.
    const WorkflowStep s = *model_.step(idx);
    _render_step_type_guidance(col, form, s);

    // Each handler finds its step again by its place in the bundle: the form is rebuilt
    // whenever steps are added, removed or re-ordered.
    auto on_text = [this, idx](QLineEdit* e, StepField f) {
        // The connection ends with the line edit, so fields of a discarded form stop reporting
        // once they are deleted.
        connect(e, &QLineEdit::textChanged, this, [this, idx, f](const QString& text) {
            guarded(QStringLiteral("ステップの編集"), [this, idx, f, text] {
                WorkflowStep* st = model_.step(idx);
                if (!st) return;
                // The model's answer decides whether the canvas is redrawn. The form is never
                // rebuilt here, since that would replace the field under the user's cursor and
                // lose the focus after each typed character.
                after_step_change(model_._update_step_field(*st, f, text), false);
            });
        });
    };
    col->addWidget(field_label(form, QStringLiteral("ステップ名 *")));
    auto* name = line_edit(form, "field_step_name", s.step_name);
    on_text(name, StepField::Name);
    col->addWidget(name);
    col->addWidget(field_label(form, QStringLiteral("ステップ識別子 *")));
    auto* key = line_edit(form, "field_step_key", s.step_key);
    on_text(key, StepField::Key);
    col->addWidget(key);

    col->addWidget(field_label(form, QStringLiteral("ステップ種別 *")));
    // indexOf gives -1 for a type not in the list, and max turns that into row 0. This only sets
    // what the list shows; the step's own type changes when the user picks an entry.
    auto* type =
        read_only_list(form, "field_step_type", labels_of(StepType::LABELS),
                       std::max<int>(0, static_cast<int>(StepType::ALL.indexOf(s.step_type))));
    connect(type, &QComboBox::activated, this, [this, idx](int i) {
        guarded(QStringLiteral("ステップ種別の変更"), [this, idx, i] {
            WorkflowStep* st = model_.step(idx);
            if (!st || i < 0 || i >= StepType::ALL.size()) return;
            after_step_change(model_._update_step_field(*st, StepField::Type, StepType::ALL[i]),
                              false);
        });
    });
    col->addWidget(type);

    col->addWidget(field_label(form, QStringLiteral("担当者種別 *")));
    auto* kind = read_only_list(
        form, "field_assignee_type", labels_of(AssigneeType::LABELS),
        std::max<int>(0, static_cast<int>(AssigneeType::ALL.indexOf(s.assignee_type))));
    connect(kind, &QComboBox::activated, this, [this, idx](int i) {
        guarded(QStringLiteral("担当者種別の変更"), [this, idx, i] {
            WorkflowStep* st = model_.step(idx);
            if (!st || i < 0 || i >= AssigneeType::ALL.size()) return;
            // The new kind must be in the model before the value widget is rebuilt, because that
            // method reads the kind from the step to choose between a note and a list.
            model_.choose_assignee_kind(*st, AssigneeType::ALL[i]);
            // Replaces the value part alone. The kind list sending this signal sits outside the
            // holder, so it stays in place and keeps the focus.
            _build_assignee_value_widget(idx);
            after_step_change(true, false);
        });
    });
    col->addWidget(kind);

    col->addWidget(field_label(form, QStringLiteral("担当者")));
    // The holder keeps the value part's place in the form, so its content can be exchanged later
    // without rebuilding the fields around it.
    value_holder_ = new QWidget(form);
    value_holder_->setObjectName(QStringLiteral("wf_value_holder"));
    auto* value_col = new QVBoxLayout(value_holder_);
    value_col->setContentsMargins(0, 0, 0, 0);
    value_col->setSpacing(2);
    col->addWidget(value_holder_);
    _build_assignee_value_widget(idx);

    col->addWidget(field_label(form, QStringLiteral("オプション")));
    // The state is set before the signal is connected, so drawing a ticked box writes nothing to
    // the model. Text, name, value and field are what the four boxes differ in.
    auto flag = [&](const QString& text, const char* name, bool on, StepField f) {
        auto* box = new QCheckBox(text, form);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [this, idx, f](bool v) {
            guarded(QStringLiteral("オプションの変更"), [this, idx, f, v] {
                WorkflowStep* st = model_.step(idx);
                if (!st) return;
                model_._update_step_field(*st, f, v);
                // the card shows the flags
                after_step_change(true, false);
            });
        });
        col->addWidget(box);
    };
    flag(QStringLiteral("必須ステップ"), "flag_required", s.required_flag, StepField::Required);
    flag(QStringLiteral("このステップで差戻可能"), "flag_returnable", s.returnable_flag,
         StepField::Returnable);
    flag(QStringLiteral("コメント必須"), "flag_comment", s.comment_required_flag,
         StepField::CommentRequired);
    flag(QStringLiteral("添付必須"), "flag_attachment", s.attachment_required_flag,
         StepField::AttachmentRequired);
    // Being final is read from the step type alone, which is why it appears as a note and not as a
    // fifth box among the options.
    const bool final = s.step_type == StepType::FINAL_APPROVAL;
    auto* final_note = text_label(
        form,
        final ? QStringLiteral("最終決裁ステップです（種別が「最終決裁」のため自動設定）")
              : QStringLiteral(
                    "途中承認 / "
                    "通常ステップです（種別を「最終決裁」に変更すると最終扱いになります）"),
        final ? step_type_look(StepType::FINAL_APPROVAL).accent : theme::CLR_MUTED, 9);
    final_note->setObjectName(QStringLiteral("wf_final_note"));
    final_note->setWordWrap(true);
    col->addWidget(final_note);

    col->addWidget(field_label(form, QStringLiteral("差戻し可能先")));
    // Targets are known by step key, so a box is ticked when the key of its step is in this set.
    const QSet<QString> targets = model_._current_return_targets_keys(s);
    bool any = false;
    for (int j : model_.ordered_indexes()) {
        const WorkflowStep& t = *model_.step(j);
        // Only steps with a smaller order number can be returned to. For a step of order 3 among 1
        // to 4, boxes appear for 1 and 2; the step itself and later ones are skipped. The first
        // step gets the note below instead.
        if (t.step_order >= s.step_order) continue;
        any = true;
        auto* box =
            new GiveWayCheckBox(QStringLiteral("#%1 %2").arg(t.step_order).arg(t.step_name), form);
        box->setObjectName(QStringLiteral("return_target"));
        box->setProperty("step_key", t.step_key);
        box->setChecked(targets.contains(t.step_key));
        // Both ends of the rule are kept as indexes and looked up again on the click; if either is
        // gone, nothing is changed.
        connect(box, &QCheckBox::toggled, this, [this, idx, j](bool on) {
            guarded(QStringLiteral("差戻し先の変更"), [this, idx, j, on] {
                WorkflowStep* from = model_.step(idx);
                WorkflowStep* to = model_.step(j);
                if (!from || !to) return;
                model_._toggle_return_rule(*from, *to, on);
                after_step_change(true, false);
            });
        });
        col->addWidget(box);
    }
    if (!any)
        col->addWidget(text_label(form,
                                  QStringLiteral("（このステップより上位のステップがありません）"),
                                  theme::CLR_MUTED, 9));

    col->addWidget(field_label(form, QStringLiteral("補助説明")));
    auto* desc = line_edit(form, "field_description", s.description);
    on_text(desc, StepField::Description);
    col->addWidget(desc);
    col->addStretch(1);
}

// Fills the holder to suit the step's current assignee kind. It runs while the form is built and
// again when the kind changes, so it clears the old content first.
void WorkflowBuilderFrame::_build_assignee_value_widget(int index) {
    if (!value_holder_) return;
    auto* col = static_cast<QVBoxLayout*>(value_holder_->layout());
    clear_layout(col);
    const WorkflowStep* s = model_.step(index);
    if (!s) return;
    // A dynamic assignee has no value to choose here, so a fixed text takes the place of the list.
    if (s->assignee_type == AssigneeType::DYNAMIC) {
        auto* l = text_label(value_holder_, DYNAMIC_ASSIGNEE_TEXT, theme::CLR_MUTED, 9);
        l->setObjectName(QStringLiteral("wf_value_dynamic"));
        l->setWordWrap(true);
        col->addWidget(l);
        return;
    }
    _build_assignee_combobox(col, value_holder_, index, model_.choices_for(s->assignee_type),
                             assignee_kind_look(s->assignee_type));
}

void WorkflowBuilderFrame::_build_assignee_combobox(QVBoxLayout* col, QWidget* parent, int index,
                                                    const std::vector<Choice>& choices,
                                                    const AssigneeKindLook& look) {
    // With nothing to choose from, the kind's own hint in the danger colour replaces the list, and
    // the step's stored value is left untouched.
    if (choices.empty()) {
        auto* l = text_label(parent, look.empty_hint, theme::CLR_STATUS_DANGER, 9);
        l->setObjectName(QStringLiteral("wf_value_empty"));
        l->setWordWrap(true);
        col->addWidget(l);
        return;
    }
    // The step must exist here, which the caller has checked. The list brings its entries, the row
    // to show and a marker; the marker decides which note appears under the box.
    const ValueList list = value_list(choices, model_.step(index)->assignee_value);
    QStringList labels;
    for (const Choice& c : list.entries) labels << c.second;
    auto* box = read_only_list(parent, "field_assignee_value", labels, list.current);
    // The stored codes run parallel to the labels, so row i of the box stands for values[i]. The
    // handler keeps its own copy, as list ends with this method.
    std::vector<QString> values;
    for (const Choice& c : list.entries) values.push_back(c.first);
    connect(box, &QComboBox::activated, this, [this, index, values](int i) {
        guarded(QStringLiteral("担当者の変更"), [this, index, values, i] {
            WorkflowStep* st = model_.step(index);
            if (!st || i < 0 || i >= static_cast<int>(values.size())) return;
            model_._update_step_field(*st, StepField::AssigneeValue,
                                      values[static_cast<size_t>(i)]);
            // The card names the assignee, so the canvas is redrawn; the form stays, because
            // rebuilding it would discard the box that is just reporting the choice.
            after_step_change(true, false);
        });
    });
    col->addWidget(box);
    auto* note = list.marker ? text_label(parent, MISSING_VALUE_NOTE, theme::CLR_STATUS_DANGER, 9)
                             : text_label(parent, look.note, theme::CLR_MUTED, 9);
    note->setObjectName(QStringLiteral("wf_value_note"));
    note->setWordWrap(true);
    col->addWidget(note);
}

// The common end of a step edit. canvas and form say what to rebuild; footer and save message are
// refreshed each time. Edits made inside the form pass false for form, while actions that add,
// move or remove steps pass true, because the indexes held by the form's handlers may no longer
// fit.
void WorkflowBuilderFrame::after_step_change(bool canvas, bool form) {
    if (canvas) _render_canvas();
    if (form) _render_detail();
    _update_footer();
    show_save_msg();
}

// ---- steps

void WorkflowBuilderFrame::_select_step(int index) {
    // The selection is stored first, since both redraws read it: the canvas for the highlighted
    // border, the form for the step to show.
    model_._set_selected_step(model_.step(index));
    _render_canvas();
    _render_detail();
}

void WorkflowBuilderFrame::_add_step_from_palette(const QString& type) {
    // False means there is no template to add to, and the user is told so. On success the form is
    // rebuilt as well.
    if (!model_._add_step_from_palette(type)) {
        prompter().show_info(this, BUILDER_BOX_TITLE,
                             QStringLiteral("先にテンプレートを選択 / 作成してください。"));
        return;
    }
    after_step_change(true, true);
}

void WorkflowBuilderFrame::_move_step(int position, int delta) {
    if (model_._move_step(position, delta)) after_step_change(true, true);
}

void WorkflowBuilderFrame::_duplicate_step(int position) {
    if (model_._duplicate_step(position)) after_step_change(true, true);
}

void WorkflowBuilderFrame::_delete_step(int position) {
    // The step is needed for the name in the question. After the answer only the position is used,
    // not this pointer, as the dialog has run in between.
    const WorkflowStep* s = model_.step_at(position);
    if (!s) return;
    if (!confirm(QStringLiteral("ステップ削除"),
                 QStringLiteral("ステップ「%1」を削除しますか？").arg(s->step_name)))
        return;
    if (model_._delete_step(position)) after_step_change(true, true);
}

// ---- templates

void WorkflowBuilderFrame::after_template_change() {
    // Refilling fires no activated signal, so this does not load a template again. An index of -1
    // from the model, for a template not in the list, leaves the picker without a chosen entry.
    picker_->clear();
    picker_->addItems(model_.picker_entries());
    picker_->setCurrentIndex(model_.picker_index());
    // Remembers the entry really shown, so that _on_template_changed can return to it. It is read
    // back from the picker because that is the value after the refill.
    picker_shown_ = picker_->currentIndex();
    _refresh_in_use_banner();
    _render_canvas();
    _render_detail();
    _update_footer();
    show_save_msg();
}

void WorkflowBuilderFrame::_reload_template_list(std::optional<qint64> choose) {
    const OpOutcome out = model_._reload_template_list(choose);
    // The screen is redrawn even when the load failed, and before the message box opens, so the
    // user reads the message over the model's current state.
    after_template_change();
    show_outcome(out);
}

void WorkflowBuilderFrame::_on_template_changed(int index) {
    // The picker's rows match the template cache one to one, so the row is used directly as an
    // index into it.
    if (index < 0 || index >= static_cast<int>(model_._templates_cache.size())) return;
    // The picker already shows the new entry at this point, so a refusal has to put the old one
    // back. Picking the entry already shown comes here too, since activated does not need a
    // change; with unsaved edits it asks the same question.
    if (model_._dirty &&
        !confirm(BUILDER_BOX_TITLE,
                 QStringLiteral("未保存の変更があります。破棄して切り替えますか？"))) {
        // back to the template being edited; a new one is not listed, so the entry shown before
        picker_->setCurrentIndex(model_.picker_index() >= 0 ? model_.picker_index()
                                                            : picker_shown_);
        return;
    }
    if (!model_._load_template(model_._templates_cache[static_cast<size_t>(index)].id)) {
        picker_->setCurrentIndex(picker_shown_);
        prompter().show_warning(this, BUILDER_BOX_TITLE,
                                QStringLiteral("テンプレートが見つかりません。"));
        return;
    }
    // Set only after the load has succeeded, so a failed switch still knows the entry to return
    // to. The list itself has not changed and the picker is not refilled.
    picker_shown_ = index;
    _refresh_in_use_banner();
    _render_canvas();
    _render_detail();
    _update_footer();
}

void WorkflowBuilderFrame::_on_new_template() {
    // The question comes before the name prompt, so nobody types a name only to be asked about
    // unsaved changes afterwards. Cancelling either one leaves the current template as it is.
    if (model_._dirty &&
        !confirm(BUILDER_BOX_TITLE,
                 QStringLiteral("未保存の変更があります。破棄して新規作成しますか？")))
        return;
    const std::optional<QString> name = prompter().ask_text(
        this, QStringLiteral("新規テンプレート"), QStringLiteral("テンプレート名:"));
    if (!name || name->isEmpty()) return;
    model_._on_new_template(*name);
    // Banner, canvas, form and footer are redrawn for the new template, but not the picker, which
    // lists saved templates only.
    _refresh_in_use_banner();
    _render_canvas();
    _render_detail();
    _update_footer();
    show_save_msg();
}

// The common course for duplicating, setting the default and deleting: the check for a saved
// template, the question, the operation, the redraw on success and last the message. An empty
// question skips the confirmation; a failed operation leaves the screen as it was.
void WorkflowBuilderFrame::saved_template_op(const QString& needs_saved_text, const QString& title,
                                             const QString& question,
                                             OpOutcome (BuilderModel::*op)()) {
    if (const auto n = model_.needs_saved(needs_saved_text)) return show_outcome(*n);
    if (!question.isEmpty() && !confirm(title, question)) return;
    const OpOutcome out = (model_.*op)();
    if (out.ok) after_template_change();
    show_outcome(out);
}

void WorkflowBuilderFrame::_on_duplicate_template() {
    // The question is put only when there are unsaved edits, because the copy is made from the
    // last saved state and would not contain them. Without edits the copy is made at once.
    saved_template_op(
        DUPLICATE_NEEDS_SAVED, BUILDER_BOX_TITLE,
        model_._dirty
            ? QStringLiteral(
                  "未保存の変更があります。最後に保存した状態を複製します。続行しますか？")
            : QString(),
        &BuilderModel::_on_duplicate_template);
}

void WorkflowBuilderFrame::_on_rename_template() {
    if (!model_._bundle) return;
    const std::optional<QString> name = prompter().ask_text(this, QStringLiteral("名前変更"),
                                                            QStringLiteral("新しいテンプレート名:"),
                                                            model_._bundle->template_.name);
    if (!name || name->isEmpty()) return;
    // Changes the name in the loaded template, so unlike the operations through saved_template_op
    // it has no check for a saved one.
    model_._on_rename_template(*name);
    _update_footer();
    show_save_msg();
}

void WorkflowBuilderFrame::_on_set_default() {
    // The question is put together before saved_template_op checks anything, so the name must also
    // be readable with no template loaded; it is empty then.
    const QString name = model_._bundle ? model_._bundle->template_.name : QString();
    saved_template_op(DEFAULT_NEEDS_SAVED, QStringLiteral("既定に設定"),
                      QStringLiteral("「%1」を既定テンプレートにしますか？").arg(name),
                      &BuilderModel::_on_set_default);
}

void WorkflowBuilderFrame::_on_delete_template() {
    const QString name = model_._bundle ? model_._bundle->template_.name : QString();
    // Unlike duplicating, this asks each time a saved template is to be deleted, with the name in
    // the question. After success after_template_change redraws from whatever the model then
    // holds.
    saved_template_op(
        DELETE_NEEDS_SAVED, QStringLiteral("削除確認"),
        QStringLiteral(
            "テンプレート「%1」を削除しますか？\nステップ・差戻ルールも同時に削除されます。")
            .arg(name),
        &BuilderModel::_on_delete_template);
}

void WorkflowBuilderFrame::_on_save() {
    // A successful save refills the picker, as a new or renamed template changes the list, and
    // redraws the rest. A failed one refreshes just the save message, so the form and the user's
    // place in it stay for correcting the input. The message box comes last in both cases.
    const OpOutcome out = model_._on_save();
    if (out.ok)
        after_template_change();
    else
        show_save_msg();
    show_outcome(out);
}

}  // namespace varrow::ui
