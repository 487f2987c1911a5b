#pragma once
// The widget style of the whole program: the platform's own look, with one mend. At a
// fractional scale (125 %, 150 %) a text area's, list's or table's viewport rounds outwards
// over the one-pixel frame the style strokes around it, and the frame's right or bottom line
// is lost; the mended style fills the frame's four lines instead, in the colour the platform's
// style draws them, so that each shows at any scale.
#include <QColor>
#include <QProxyStyle>
#include <map>
#include <tuple>

namespace varrow::ui {

class WholeFrameStyle : public QProxyStyle {
    Q_OBJECT
  public:
    explicit WholeFrameStyle(QStyle* base);
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

  private:
    // The colour of the platform's frame line for a palette, state and kind of widget (invalid
    // where it draws none), read once rather than at every paint.
    QColor frame_line(const QStyleOption* option, const QWidget* widget) const;

    using FrameKey = std::tuple<qint64, int, const QMetaObject*>;
    mutable std::map<FrameKey, QColor> frame_lines_;
};

// Sets the application's style: the platform's native one (Fusion where there is none),
// mended as above; a style that is not installed leaves the current one.
void use_widget_style();

}  // namespace varrow::ui
