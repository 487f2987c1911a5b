/*
 * Places items from left to right and wraps them onto further lines. arrange() serves two callers:
 * heightForWidth() measures without moving anything and setGeometry() applies the positions, so
 * both follow the same wrapping rules. Items that report isEmpty(), such as hidden widgets, take
 * no space. The layout owns its items and deletes them when it is destroyed.
 */
#include "ui/shell/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace varrow::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered and not asserted.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The widest single item: narrower than that, nothing can keep its width.
QSize FlowLayout::minimumSize() const {
    QSize s;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Everything on one line.
QSize FlowLayout::sizeHint() const {
    int w = 0, h = 0;
    bool first = true;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += s.width() + (first ? 0 : spacing());
        h = std::max(h, s.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x(), y = area.y(), line_h = 0;
    // Items of one line share its height and are centred on it.
    QList<QPair<QLayoutItem*, QRect>> line;
    const auto flush = [&] {
        if (apply)
            for (auto& [item, r] : line)
                item->setGeometry(QRect(r.x(), r.y() + (line_h - r.height()) / 2, r.width(),
                                        r.height()));
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize s = item->sizeHint();
        s.setWidth(std::min(s.width(), area.width()));
        // QRect::right() is x + width - 1, hence the + 1.
        const int room = area.right() + 1 - x;
        // With a width of 200 and spacing 6, an item of 120 puts x at 126 and leaves 74. A next
        // item asking for 100 is narrowed to 74 if its minimum is 40, but wraps if its minimum is
        // 90. The first item of a line skips this test, so a line is never left empty.
        if (!line.isEmpty() && s.width() > room) {
            // A text that gives way takes what is left of the line when its least fits there;
            // anything else starts the next line.
            if (item->minimumSize().width() < s.width() && item->minimumSize().width() <= room) {
                s.setWidth(room);
            } else {
                flush();
                x = area.x();
                y += line_h + spacing();
                line_h = 0;
            }
        }
        line.append({item, QRect(QPoint(x, y), s)});
        x += s.width() + spacing();
        line_h = std::max(line_h, s.height());
    }
    // The loop flushes only when a line wraps, so the last line is still pending here.
    flush();
    // y starts below the top margin, so subtracting rect.y() keeps that margin in the height; only
    // the bottom one is added.
    return y + line_h - rect.y() + m.bottom();
}

}  // namespace varrow::ui
