/*
 * Wraps a base style and takes over one case of its drawing, the frame of a scroll area at a
 * fractional scale; everything else is passed on unchanged. The line colour for that case comes
 * from frame_line, which lets the base style draw a small sample and remembers the result.
 * use_widget_style installs the wrapper for the application.
 */
#include "ui/shell/whole_frame_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPaintDevice>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

#include "platform/desktop.h"

Q_LOGGING_CATEGORY(lcStyle, "ui.style")

namespace varrow::ui {

WholeFrameStyle::WholeFrameStyle(QStyle* base) : QProxyStyle(base) {}

void WholeFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At 1.25 the floor is 1 and the frame is drawn here; at 1.0 or 2.0 the scale equals its floor
    // and the base style draws it. A side under 2 pixels has no room for two opposite lines.
    if (element != PE_Frame || !qobject_cast<const QAbstractScrollArea*>(widget) ||
        scale == std::floor(scale) || option->rect.width() < 2 || option->rect.height() < 2) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor line = frame_line(option, widget);
    if (!line.isValid()) {  // a style that draws no frame here
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect r = option->rect;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), line);
    // QRect::bottom() is the last row inside: a height of 100 from top 0 fills row 99. right()
    // works alike.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), line);
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), line);
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), line);
}

QColor WholeFrameStyle::frame_line(const QStyleOption* option, const QWidget* widget) const {
    // Keyed by the widget's class, not the widget, so tables of one class with the same palette
    // and state share an entry.
    const FrameKey key(option->palette.cacheKey(), static_cast<int>(option->state),
                       widget ? widget->metaObject() : nullptr);
    if (const auto found = frame_lines_.find(key); found != frame_lines_.end())
        return found->second;
    // Read from a small drawing of the frame at 100 %.
    QImage probe(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A transparent start lets an undrawn pixel be told apart by its zero alpha.
    probe.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read.
        QPainter p(&probe);
        QStyleOption small(*option);
        small.rect = probe.rect();
        QProxyStyle::drawPrimitive(PE_Frame, &small, &p, widget);
    }
    // The middle of the top edge, pixel (8, 0), keeps clear of rounded corners.
    QColor line = probe.pixelColor(probe.width() / 2, 0);
    if (line.alpha() == 0) line = QColor();
    if (frame_lines_.size() > 256) frame_lines_.clear();  // palettes come and go with widgets
    // An invalid colour is stored too, so a style without a frame is not sampled again.
    frame_lines_.emplace(key, line);
    return line;
}

void use_widget_style() {
    const QString wanted = platform::native_widget_style();
    // Leaves the style alone when the wanted one is already wrapped, so repeated calls do not
    // replace it.
    if (auto* now = qobject_cast<WholeFrameStyle*>(QApplication::style());
        now && now->baseStyle()->name().compare(wanted, Qt::CaseInsensitive) == 0)
        return;
    QStyle* base = QStyleFactory::create(wanted);
    if (!base) {
        qCDebug(lcStyle).noquote() << QStringLiteral("ウィジェットテーマ %1 は使えません").arg(wanted);
        return;
    }
    // The application takes ownership of the wrapper, and the wrapper of its base.
    QApplication::setStyle(new WholeFrameStyle(base));
}

}  // namespace varrow::ui
