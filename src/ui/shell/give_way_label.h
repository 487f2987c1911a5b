#pragma once
// The one rule for a row whose text may be longer than its pane: the text gives way, the row's
// fixed fields and buttons stay in view. A text that does not fit is elided (in the middle for
// file names, at the end for titles) and its whole text goes to the tooltip.
#include <QFontMetrics>
#include <QLabel>

namespace varrow::ui {

namespace give_way {
// The least width a giving text keeps: the ellipsis and a few characters either side.
int least_width(const QFontMetrics& fm);
// The text as shown in `width` pixels: whole when it fits, else elided by `mode`.
QString shown(const QFontMetrics& fm, const QString& text, int width, Qt::TextElideMode mode);
// A tooltip that shows the text as written, even when it looks like markup.
QString tooltip_text(const QString& text);
// The widget's tooltip: the whole text while it is cut, shown as plain text even when it looks
// like markup; none while it shows whole.
void set_tooltip(QWidget* w, const QString& text, bool cut);
}  // namespace give_way

// A single-line label that asks for its whole text but can be laid out down to the least
// width; narrower than its text it draws the text elided and shows the whole in its tooltip.
// text() stays the whole text.
class GiveWayLabel : public QLabel {
    Q_OBJECT
  public:
    explicit GiveWayLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString shown_text() const;
    bool is_elided() const { return shown_text() != text(); }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect text_rect() const;

    Qt::TextElideMode mode_;
};

}  // namespace varrow::ui
