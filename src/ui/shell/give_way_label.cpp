#include "ui/shell/give_way_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace varrow::ui {

namespace give_way {

int least_width(const QFontMetrics& fm) {
    // Two wide characters (four narrow ones) on each side of the ellipsis.
    return fm.horizontalAdvance(QStringLiteral("…")) + 4 * fm.horizontalAdvance(QChar(0x3042));
}

QString shown(const QFontMetrics& fm, const QString& text, int width, Qt::TextElideMode mode) {
    if (fm.horizontalAdvance(text) <= width) return text;
    return fm.elidedText(text, mode, std::max(width, 0));
}

QString tooltip_text(const QString& text) {
    // A tooltip that looks like markup would be read as markup: such a text goes escaped.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void set_tooltip(QWidget* w, const QString& text, bool cut) {
    const QString tip = cut ? tooltip_text(text) : QString();
    if (tip != w->toolTip()) w->setToolTip(tip);  // each change is an event of its own
}

}  // namespace give_way

GiveWayLabel::GiveWayLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize GiveWayLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    const QFontMetrics fm = fontMetrics();
    const int frame = s.width() - fm.horizontalAdvance(text());
    s.setWidth(std::min(s.width(), frame + give_way::least_width(fm)));
    return s;
}

QRect GiveWayLabel::text_rect() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString GiveWayLabel::shown_text() const {
    return give_way::shown(fontMetrics(), text(), text_rect().width(), mode_);
}

bool GiveWayLabel::event(QEvent* event) {
    // Asked for its tooltip, the label answers for the text it has now.
    if (event->type() == QEvent::ToolTip) give_way::set_tooltip(this, text(), is_elided());
    return QLabel::event(event);
}

void GiveWayLabel::paintEvent(QPaintEvent* event) {
    const QString s = shown_text();
    // A new text at the same width comes with a paint, not a resize: the tooltip follows here too.
    give_way::set_tooltip(this, text(), s != text());
    if (s == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event);  // the frame and a style sheet's background
    QPainter p(this);
    style()->drawItemText(&p, text_rect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()) |
                              Qt::TextSingleLine,
                          palette(), isEnabled(), s, foregroundRole());
}

void GiveWayLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    give_way::set_tooltip(this, text(), is_elided());  // the tooltip is ours to set
}

}  // namespace varrow::ui
