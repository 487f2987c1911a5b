#pragma once
// A splitter whose handles are flat bands of one colour. A style sheet on the splitter would draw
// the same, but it puts every widget inside under the style-sheet style, and a screen of hundreds
// of widgets then builds and lays out markedly slower.
#include <QColor>
#include <QSplitter>

namespace varrow::ui {

class FlatSplitter : public QSplitter {
  public:
    FlatSplitter(Qt::Orientation orientation, const QColor& handle_colour, QWidget* parent = nullptr);
    QColor handle_colour() const { return colour_; }

  protected:
    QSplitterHandle* createHandle() override;

  private:
    QColor colour_;
};

}  // namespace varrow::ui
