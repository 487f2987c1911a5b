/*
 * Paints splitter handles as plain filled rectangles. QSplitter calls createHandle() when it needs
 * a handle, and each FlatHandle gets its own copy of the splitter's colour.
 */
#include "ui/shell/flat_splitter.h"

#include <QPainter>
#include <QSplitterHandle>

namespace varrow::ui {

namespace {
class FlatHandle : public QSplitterHandle {
  public:
    FlatHandle(Qt::Orientation orientation, QSplitter* parent, const QColor& colour)
        : QSplitterHandle(orientation, parent), colour_(colour) {}

  protected:
    // The base paintEvent() is not called, so the style's own grip is not drawn.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

  private:
    QColor colour_;
};
}  // namespace

FlatSplitter::FlatSplitter(Qt::Orientation orientation, const QColor& handle_colour, QWidget* parent)
    : QSplitter(orientation, parent), colour_(handle_colour) {}

QSplitterHandle* FlatSplitter::createHandle() { return new FlatHandle(orientation(), this, colour_); }

}  // namespace varrow::ui
