/*
 * Builds the pieces that screens share: the header bar, a hidden footer, the summary cards and
 * three kinds of button, all coloured from the theme tokens. The button makers fill a ButtonStyle
 * and leave the construction to styled_button; the header is made of bar_label pieces and put into
 * its screen by place_at_top. A SummaryCard watches its own parts through an event filter, turns
 * pointer events into a CardLook and repaints itself in apply_look. paint_background stores a
 * colour in the widget's palette, which is where background_of finds it for a ghost button.
 */
#include "ui/shell/widgets.h"

#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "intake/strings.h"
#include "ui/shell/app.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

namespace {

// The style sheet names the bar's background as well as the text colour, so the label blends into
// the bar. With gives_way the label can shorten, cutting at its right end, when the row is too
// narrow.
QLabel* bar_label(QWidget* parent, const QString& text, const QString& colour, const QFont& font,
                  const char* name, bool gives_way = false) {
    QLabel* l = gives_way ? new GiveWayLabel(Qt::ElideRight, parent) : new QLabel(parent);
    l->setText(text);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(colour, theme::CLR_HDR_BG));
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return l;
}

// Handles three kinds of parent. A box layout gets the bar at index 0, before what it already
// holds; a parent without a layout gets a new column; any other layout, such as a grid, places the
// bar by its own rule for added widgets.
void place_at_top(QWidget* parent, QWidget* bar) {
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
        box->insertWidget(0, bar);
        return;
    }
    if (!parent->layout()) {
        auto* col = new QVBoxLayout(parent);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(bar);
        // The stretch takes the spare height, so the bar stays at the top instead of being
        // centred.
        col->addStretch(1);
        return;
    }
    parent->layout()->addWidget(bar);
}

// The border is a complete style sheet value, such as "none" or "1px solid #dce0e8". The font is a
// pointer to a token and is read only while the button is being built.
struct ButtonStyle {
    QString background;
    QString foreground;
    QString hover;
    QString border;
    theme::Padding padding;
    const theme::FontToken* font;
};

QPushButton* styled_button(QWidget* parent, const QString& text, std::function<void()> command,
                           const ButtonStyle& s) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(theme::qfont(*s.font));
    // Each arg call fills the lowest-numbered markers still open, so the order of the calls
    // matters: three strings for %1 to %3, the paddings for %4 and %5, then %6 and %7. Vertical
    // padding goes first, as style sheets expect: {20, 6} becomes "padding: 6px 20px".
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; padding: %4px %5px; }"
                       "QPushButton:hover, QPushButton:pressed { background: %6; }"
                       "QPushButton:disabled { color: %7; }")
            .arg(s.background, s.foreground, s.border)
            .arg(s.padding.vertical)
            .arg(s.padding.horizontal)
            .arg(s.hover, theme::CLR_SUBTLE));
    // An empty command is not connected, since calling an empty std::function throws. With the
    // button as context, the connection ends when the button is destroyed.
    if (command) QObject::connect(b, &QPushButton::clicked, b, [command] { command(); });
    return b;
}

}  // namespace

// "1.0.5" with edition "X" gives "v1.0.5 X"; without an edition there is no trailing space.
QString header_build_text(const QString& version, const QString& edition) {
    QString text = QStringLiteral("v") + version;
    if (!edition.isEmpty()) text += QStringLiteral(" ") + edition;
    return text;
}

// Fills the row from left to right: brand, dot, subtitle, build text, a stretch, then the user's
// name. The finished bar is placed in the parent as the last step.
QFrame* build_app_header(QWidget* parent, const QString& subtitle) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("app_header"));
    bar->setFixedHeight(theme::HDR_HEIGHT);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    paint_background(bar, theme::CLR_HDR_BG);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(theme::PAD_WIN, 0, theme::PAD_WIN, 0);
    row->setSpacing(0);
    row->addWidget(bar_label(bar, QStringLiteral("Varrow"), theme::CLR_HDR_FG,
                             theme::qfont(theme::FONT_HDR_BRAND), "header_brand"));
    row->addSpacing(6);
    row->addWidget(bar_label(bar, QStringLiteral("·"), theme::CLR_HDR_SUB, theme::default_font(11),
                             "header_dot"));
    row->addSpacing(6);
    row->addWidget(bar_label(bar, subtitle, theme::CLR_HDR_SUB, theme::qfont(theme::FONT_HDR_SUB),
                             "header_subtitle"));
    const QString build = header_build_text(intake::S::APP_VERSION, intake::S::APP_EDITION);
    if (!build.isEmpty()) {
        row->addSpacing(12);
        row->addWidget(
            bar_label(bar, build, theme::CLR_HDR_SUB, theme::default_font(9), "header_build"));
    }
    // Takes the spare width, which pushes the name to the right end and keeps the rest at the
    // left.
    row->addStretch(1);

    // The name as it is now; the bar is rebuilt with its screen, not updated. A name longer
    // than the room left gives way (elided, whole in its tooltip) and keeps a gap before the
    // build text.
    const App* app = find_app(parent);
    // The name is shown only when an App is found from the parent and it has a user; otherwise the
    // bar ends with the stretch.
    if (app && !app->current_user().isEmpty()) {
        row->addSpacing(HDR_NAME_GAP);
        row->addWidget(bar_label(bar, app->current_user(), theme::CLR_HDR_SUB,
                                 theme::qfont(theme::FONT_HDR_USER), "header_user", true));
    }

    place_at_top(parent, bar);
    return bar;
}

// Returns a real but hidden frame that is put in no layout, so it takes up no room on the screen.
// The text argument is ignored.
QFrame* build_app_footer(QWidget* parent, const QString&) {
    auto* footer = new QFrame(parent);
    footer->setObjectName(QStringLiteral("app_footer"));
    footer->setVisible(false);
    return footer;
}

// The values are in the order card, border, stripe. In the normal look the stripe gets the card's
// own colour: it cannot be seen but keeps its width, so nothing moves when hovering turns it to
// the accent colour.
CardColours card_colours(CardLook look, const QString& card_bg, const QString& accent) {
    switch (look) {
        case CardLook::Selected:
            return {theme::CLR_CARD_ACTIVE, theme::CLR_BORDER_ACTIVE, accent};
        case CardLook::Hover:
            return {theme::CLR_CARD_HOV, theme::CLR_BORDER_HOV, accent};
        case CardLook::Normal:
            break;
    }
    return {card_bg, theme::CLR_BORDER, card_bg};
}

// Nests the parts from the outside in: the card itself, the inner frame of the given size, the
// rule along its top, then the stripe beside the content with the count above the title. The
// filters and the first look come last because they need all these parts.
SummaryCard::SummaryCard(QWidget* parent, const QString& label, const QString& count,
                         const QString& card_bg, const QString& accent, int width, int height,
                         std::function<void()> on_click)
    : QFrame(parent), card_bg_(card_bg), accent_(accent), on_click_(std::move(on_click)) {
    setObjectName(QStringLiteral("summary_card"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pointer_position = []() -> std::optional<QPoint> { return QCursor::pos(); };

    auto* outer = new QVBoxLayout(this);
    // The card's own background shows through this one-pixel margin and serves as the border,
    // which is why apply_look paints the card itself in the border colour.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    inner_ = new QFrame(this);
    inner_->setObjectName(QStringLiteral("card_inner"));
    inner_->setFixedSize(width, height);
    outer->addWidget(inner_);

    auto* inner_col = new QVBoxLayout(inner_);
    inner_col->setContentsMargins(0, 0, 0, 0);
    inner_col->setSpacing(0);
    rule_ = new QFrame(inner_);
    rule_->setObjectName(QStringLiteral("card_rule"));
    rule_->setFixedHeight(2);
    // Painted once here; apply_look leaves it alone, so the rule keeps the accent colour in every
    // look.
    paint_background(rule_, accent_);
    inner_col->addWidget(rule_);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    inner_col->addLayout(body, 1);
    stripe_ = new QFrame(inner_);
    stripe_->setObjectName(QStringLiteral("card_stripe"));
    stripe_->setFixedWidth(theme::CARD_STRIPE_W);
    body->addWidget(stripe_);

    content_ = new QWidget(inner_);
    content_->setObjectName(QStringLiteral("card_content"));
    body->addWidget(content_, 1);
    auto* content_col = new QVBoxLayout(content_);
    content_col->setContentsMargins(0, 10, 0, 10);
    content_col->setSpacing(0);
    count_label_ = new QLabel(count, content_);
    count_label_->setObjectName(QStringLiteral("card_count"));
    count_label_->setFont(theme::qfont(theme::FONT_COUNT));
    count_label_->setAlignment(Qt::AlignCenter);
    content_col->addWidget(count_label_, 1);
    title_label_ = new QLabel(label, content_);
    title_label_->setObjectName(QStringLiteral("card_title"));
    title_label_->setFont(theme::qfont(theme::FONT_MUTED));
    title_label_->setAlignment(Qt::AlignCenter);
    content_col->addWidget(title_label_);

    // Child widgets receive their own enter, leave and press events, so the card listens to these
    // parts as well as to itself; hovering and clicking then work over the labels too.
    for (QObject* part : std::initializer_list<QObject*>{this, inner_, stripe_, content_,
                                                         count_label_, title_label_})
        part->installEventFilter(this);
    apply_look(CardLook::Normal);
}

void SummaryCard::set_count(const QString& count) { count_label_->setText(count); }

QString SummaryCard::count() const { return count_label_->text(); }

// Compares in global coordinates and leaves out the far edges: a card at x 100 with width 202
// covers 100 to 301. Without a pointer function, or when it returns no position, the pointer
// counts as outside.
bool SummaryCard::pointer_inside() const {
    const std::optional<QPoint> p = pointer_position ? pointer_position() : std::nullopt;
    if (!p) return false;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    return origin.x() <= p->x() && p->x() < origin.x() + width() && origin.y() <= p->y() &&
           p->y() < origin.y() + height();
}

// Under the pointer only the flag changes and the hover look stays; the Leave event later picks
// the selected or normal look from the flag.
void SummaryCard::set_active(bool active) {
    active_ = active;
    if (!pointer_inside()) apply_look(active_ ? CardLook::Selected : CardLook::Normal);
}

bool SummaryCard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            apply_look(CardLook::Hover);
            break;
        case QEvent::Leave:
            // Moving between the card's own parts keeps the hover look.
            if (!pointer_inside()) apply_look(active_ ? CardLook::Selected : CardLook::Normal);
            break;
        case QEvent::MouseButtonPress:
            // The click fires on the press, not on the release. A left press is consumed even when
            // there is no callback; other buttons go on to the default handling.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                if (on_click_) on_click_();
                // Consumed, so the press does not travel up to the parent parts as well.
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

// The one place where a look becomes colours. The frames are painted through their palettes; the
// labels need the card colour in their style sheets too, or their background would not follow the
// look. The count stays in the accent colour throughout.
void SummaryCard::apply_look(CardLook look) {
    look_ = look;
    const CardColours c = card_colours(look, card_bg_, accent_);
    paint_background(this, c.border);
    // The cast gives both entries the same type, which the braced list needs because inner_ is a
    // QFrame pointer and content_ a QWidget pointer.
    for (QWidget* w : {static_cast<QWidget*>(inner_), content_}) paint_background(w, c.card);
    paint_background(stripe_, c.stripe);
    count_label_->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(accent_, c.card));
    title_label_->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(theme::CLR_MUTED, c.card));
}

SummaryCard* make_summary_card(QWidget* parent, const QString& label, const QString& count,
                               const QString& card_bg, const QString& accent, int width, int height,
                               std::function<void()> on_click) {
    return new SummaryCard(parent, label, count, card_bg, accent, width, height,
                           std::move(on_click));
}

// The button_kind property set by the three makers lets the kind be read from the finished button,
// which is otherwise a plain QPushButton.
QPushButton* make_primary_button(QWidget* parent, const QString& text,
                                 std::function<void()> command) {
    auto* b = styled_button(parent, text, std::move(command),
                            {theme::CLR_BTN_PRI_BG,
                             theme::CLR_BTN_PRI_FG,
                             theme::CLR_BTN_PRI_HOV,
                             QStringLiteral("none"),
                             {20, 6},
                             &theme::FONT_BTN_PRI});
    b->setProperty("button_kind", QStringLiteral("primary"));
    return b;
}

// The only kind of the three with a visible border; it adds one pixel on each side outside the
// padding.
QPushButton* make_secondary_button(QWidget* parent, const QString& text,
                                   std::function<void()> command) {
    auto* b = styled_button(parent, text, std::move(command),
                            {theme::CLR_BTN_SEC_BG,
                             theme::CLR_BTN_SEC_FG,
                             theme::CLR_BTN_SEC_HOV,
                             QStringLiteral("1px solid ") + theme::CLR_BTN_SEC_BORDER,
                             {16, 5},
                             &theme::FONT_BTN_SEC});
    b->setProperty("button_kind", QStringLiteral("secondary"));
    return b;
}

QPushButton* make_ghost_button(QWidget* parent, const QString& text,
                               std::function<void()> command) {
    // Read once, when the button is made: the parent must already have its background, and a later
    // change to it does not reach the button. White is used when there is no parent.
    const QString bg = background_of(parent).value_or(QStringLiteral("#FFFFFF"));
    auto* b = styled_button(parent, text, std::move(command),
                            {bg,
                             theme::CLR_BTN_GHOST_FG,
                             theme::CLR_BTN_GHOST_HOV,
                             QStringLiteral("none"),
                             {8, 4},
                             &theme::FONT_BTN_SEC});
    b->setProperty("button_kind", QStringLiteral("ghost"));
    // Keeps the colour taken from the parent, so it can be read back without parsing the style
    // sheet.
    b->setProperty("rest_background", bg);
    return b;
}

// Asks for the widget's own background role, which is inherited from the parent unless set. The
// result has the form "#rrggbb", without alpha; a null widget gives no value.
std::optional<QString> background_of(const QWidget* widget) {
    if (!widget) return std::nullopt;
    return widget->palette().color(widget->backgroundRole()).name();
}

// Without the auto-fill a child widget would let its parent show through and the colour would not
// be seen. Only the Window role changes in the copied palette, and children that do not set that
// role themselves inherit it.
void paint_background(QWidget* widget, const QString& colour) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(pal);
}

}  // namespace varrow::ui
