/*
 * Measures and paints plain text with its own text layout, so that a word wider than the line can
 * be broken. Size hints, height for width and painting share one layout routine, which keeps the
 * reserved room in step with what is drawn; pixmaps, rich text and empty labels are left to
 * QLabel. The wrap length lives in a dynamic property on the label, so the free functions work on
 * an ordinary QLabel too, and the tree walk changes it through the same setter the constructor
 * uses.
 */
#include "ui/shell/wrap_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>

namespace varrow::ui {

namespace {
constexpr const char* WRAP_PROPERTY = "wrap_length";
constexpr const char* CHARS_PROPERTY = "width_chars";
// An entry of exactly 35 characters stays as it is; one of 36 becomes 30, which a second walk
// leaves alone.
constexpr int NARROW_ABOVE = 35;
constexpr int NARROW_TO = 30;

int digit_width(const QWidget* w) {
    return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0'));
}

// The text laid out in lines of `width`: broken at word boundaries, or anywhere in a word wider
// than the line. Answers the height of the lines; `widest` gets the widest line.
qreal lay_out(QTextLayout& layout, int width, Qt::Alignment align, qreal* widest = nullptr) {
    // Only the horizontal part is passed on; paintEvent does the vertical placing.
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal wide = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width can reach zero or below once the frame is taken off, so at least one pixel is
        // kept.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
        wide = std::max(wide, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest) *widest = wide;
    return y;
}

// Line breaks in the text become the layout's own line separators.
QString layout_text(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

}  // namespace

WrapLabel::WrapLabel(QWidget* parent, int wrap_length) : QLabel(parent) {
    set_wrap_length(this, wrap_length);
}

// Automatic format counts as plain unless Qt would guess rich text, matching how QLabel itself
// decides.
bool WrapLabel::draws_itself() const {
    if (!pixmap().isNull() || text().isEmpty()) return false;
    return textFormat() == Qt::PlainText ||
           (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

int WrapLabel::frame_width() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

int WrapLabel::frame_height() const {
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + 2 * margin();
}

QSize WrapLabel::text_size(int width) const {
    // Remembers only the last measurement, keyed by width and text. The font is not part of the
    // key, so changeEvent has to drop the entry.
    if (measured_width_ == width && measured_text_ == text()) return measured_;
    QTextLayout layout(layout_text(text()), font());
    qreal widest = 0;
    const qreal h = lay_out(layout, width, alignment(), &widest);
    measured_text_ = text();
    measured_width_ = width;
    // Rounded up, so a height of 40.2 reserves 41 pixels and the last line is not cut.
    measured_ = QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(h)));
    return measured_;
}

QSize WrapLabel::sizeHint() const {
    if (!draws_itself()) {
        QSize s = QLabel::sizeHint();
        const int wrap = wrap_length_of(this);
        s.setWidth(wrap);
        s.setHeight(QLabel::heightForWidth(wrap));
        return s;
    }
    // The text on one line, or the wrap length when it is longer.
    const int wrap = wrap_length_of(this);
    // With a wrap length of 300 and a frame of 10, a widest line of 120 asks for 130, and one of
    // 400 asks for 300.
    int one_line = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        one_line = std::max(one_line, fontMetrics().horizontalAdvance(line));
    one_line += frame_width();
    const int w = std::min(one_line, wrap);
    return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const {
    if (!draws_itself()) return QLabel::minimumSizeHint();
    // A few characters wide; the lines it then needs come from heightForWidth.
    const int least = fontMetrics().horizontalAdvance(QString(4, QChar(0x3042))) + frame_width();
    // A text shorter than those few characters keeps its own width, so the minimum does not exceed
    // the hint.
    const int w = std::min(least, sizeHint().width());
    return {w, fontMetrics().height() + frame_height()};
}

int WrapLabel::heightForWidth(int w) const {
    // In a 500-pixel column with a wrap length of 300 the lines are counted at 300, the width the
    // label is held to.
    const int width = std::min(w, wrap_length_of(this));
    if (!draws_itself()) return QLabel::heightForWidth(width);
    return text_size(width - frame_width()).height() + frame_height();
}

void WrapLabel::paintEvent(QPaintEvent* event) {
    if (!draws_itself()) {
        QLabel::paintEvent(event);
        return;
    }
    // Skips QLabel's painting, which would draw the text a second time.
    QFrame::paintEvent(event);  // the frame and a style sheet's background
    const int m = margin();
    const QRect room = contentsRect().adjusted(m, m, -m, -m);
    QTextLayout layout(layout_text(text()), font());
    const qreal h = lay_out(layout, room.width(), alignment());
    qreal y = room.top();
    // In a room 50 high, a text of 30 starts 10 down when centred and 20 down at the bottom; a
    // text taller than the room starts at the top.
    if (alignment() & Qt::AlignVCenter)
        y += std::max<qreal>(0, (room.height() - h) / 2);
    else if (alignment() & Qt::AlignBottom)
        y += std::max<qreal>(0, room.height() - h);
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&p, QPointF(room.left(), y));
}

void WrapLabel::changeEvent(QEvent* event) {
    // No real width matches -1, so the next text_size lays the text out again. Cleared before the
    // base class reacts, in case it asks for sizes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measured_width_ = -1;
    QLabel::changeEvent(event);
}

int wrap_length_of(const QLabel* label) {
    if (!label) return 0;
    const QVariant v = label->property(WRAP_PROPERTY);
    // The kept value wins over the word wrap flag.
    if (v.isValid()) return v.toInt();
    return label->wordWrap() ? INT_MAX : 0;
}

void set_wrap_length(QLabel* label, int pixels) {
    if (!label) return;
    label->setProperty(WRAP_PROPERTY, pixels);
    label->setWordWrap(true);
    label->setMaximumWidth(pixels);
    // Changing a dynamic property does not make a layout ask again for sizes, so it is told here.
    label->updateGeometry();
}

int entry_width_chars(const QLineEdit* entry) {
    if (!entry) return 0;
    const QVariant v = entry->property(CHARS_PROPERTY);
    if (v.isValid()) return v.toInt();
    const int d = digit_width(entry);
    // The division drops the remainder: 100 pixels with digits of 7 count as 14 characters.
    return d > 0 ? entry->width() / d : 0;
}

void set_entry_width_chars(QLineEdit* entry, int chars) {
    if (!entry) return;
    // The count is kept because the extra pixels would distort it: 30 digits of 7 make 220 pixels,
    // which would read back as 31.
    entry->setProperty(CHARS_PROPERTY, chars);
    entry->setFixedWidth(digit_width(entry) * chars + 10);
}

int adjust_widget_tree(QWidget* root, int target, int threshold, bool narrow_entries) {
    if (!root) return 0;
    int changed = 0;
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A word-wrapping label without a kept length counts as INT_MAX and so passes any
            // threshold; from then on it has a kept length. A target below the threshold takes the
            // label out of later walks with that threshold.
            if (wrap_length_of(l) >= threshold) {
                set_wrap_length(l, target);
                ++changed;
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && narrow_entries) {
            if (entry_width_chars(e) > NARROW_ABOVE) set_entry_width_chars(e, NARROW_TO);
        }
        // Goes below labels and entries as well; narrowed entries are not part of the count.
        changed += adjust_widget_tree(w, target, threshold, narrow_entries);
    }
    return changed;
}

}  // namespace varrow::ui
