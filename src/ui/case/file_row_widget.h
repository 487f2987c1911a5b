#pragma once
// One row of the file history: coloured text fields drawn side by side, then the row's "開く"
// button at the right. The name (the first field) and any field marked as giving — a person's
// name — give way when the pane is narrow; the other fields and the button always show whole.
// When even then the row does not fit its pane, the fields from the one marked as starting the
// second line go on to a second line, with the button at its right end. A case with hundreds of files would otherwise build a layout and half a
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
        bool gives = false;   // elided at its end when the row is short of room (the name always gives)
        bool second_line = false;  // where a row too narrow for one line breaks
    };

    FileRowWidget(std::vector<Field> fields, const QString& button_text, QWidget* parent = nullptr);

    QPushButton* open_button() const { return open_; }
    const std::vector<Field>& fields() const { return fields_; }
    // The fields as shown, two blanks apart.
    QString text() const;
    // The name as drawn at the row's present width: elided in the middle when the pane is
    // narrower than the row, the whole name then in the row's tooltip.
    QString shown_name() const { return shown(0); }
    // Field i as drawn at the row's present width. Every cut field's whole text is in the
    // row's tooltip, one a line.
    QString shown(size_t i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;
    // The row is laid out on two lines at its present width.
    bool on_two_lines() const { return two_lines_at(width()); }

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
        int least = 0;       // what the text keeps when it gives; its whole width when it does not
    };
    const std::vector<Placed>& placed() const;
    size_t break_at() const;  // the first field of the second line; the count when none
    int line_height() const;
    // What fields [from, to) ask for side by side, and the least they can give way to.
    int need(size_t from, size_t to) const;
    int least(size_t from, size_t to) const;
    int one_line_least() const;
    bool two_lines_at(int w) const;
    // Each field's width at the row's present width.
    std::vector<int> widths_now() const;
    // Fields [from, to) fitted into `room`: paddings first, then the giving texts.
    void fit(std::vector<int>& w, size_t from, size_t to, int room) const;

    std::vector<Field> fields_;
    QPushButton* open_;
    bool gives(size_t i) const { return i == 0 || fields_[i].gives; }

    mutable std::vector<Placed> placed_;  // measured on first need, again after a font change
    mutable std::vector<QString> elided_;    // each field as cut at elided_width_
    mutable std::vector<int> elided_width_;
};

}  // namespace varrow::ui
