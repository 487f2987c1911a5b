#pragma once
// One row of the file history: coloured text fields drawn side by side, then the row's "開く"
// button at the right. A case with hundreds of files would otherwise build a layout and half a
// dozen labels per row, and the screen would open slowly.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <vector>

class QPushButton;

namespace varrow::ui {

class FileRowWidget : public QWidget {
  public:
    struct Field {
        QString text;
        QColor colour;        // invalid: the palette's text colour
        bool bold = false;
        int point_size = 0;   // 0: the row's own size
        int min_chars = 0;    // a field this many characters (digits) wide at least
        bool align_right = false;
    };

    FileRowWidget(std::vector<Field> fields, const QString& button_text, QWidget* parent = nullptr);

    QPushButton* open_button() const { return open_; }
    const std::vector<Field>& fields() const { return fields_; }
    // The fields as shown, two blanks apart.
    QString text() const;
    // The name as drawn at the row's present width: elided in the middle when the pane is
    // narrower than the row, the whole name then in the row's tooltip.
    QString shown_name() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Placed {
        QFont font;
        int x = 0;
        int width = 0;
        int text_width = 0;  // the text alone, without the field's padding
    };
    const std::vector<Placed>& placed() const;
    int fields_width() const;
    int full_width() const;  // the fields and the button, as wide as they ask
    int can_give() const;
    // Each field's width at the row's present width.
    std::vector<int> widths_now() const;

    std::vector<Field> fields_;
    QPushButton* open_;
    mutable std::vector<Placed> placed_;  // measured on first need, again after a font change
    mutable int name_least_ = 0;          // the least the name's text keeps, measured with placed_
    mutable QString elided_;              // the name as cut at elided_width_
    mutable int elided_width_ = -1;
};

}  // namespace varrow::ui
