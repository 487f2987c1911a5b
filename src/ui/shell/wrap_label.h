#pragma once
// Wrap lengths kept on labels, as a desktop toolkit's labels keep theirs: a label wraps its text
// at a width in pixels that the screen can change later (when a pane is resized), and a walk
// over a widget tree re-wraps the labels at or above a threshold. Entries keep a width in
// characters the same way.
#include <QLabel>

class QLineEdit;

namespace varrow::ui {

// A label that wraps at its kept wrap length. It asks for no more than its text needs on one
// line, and never more than its wrap length, and it can be laid out down to a few characters'
// width: the width its layout gives it decides how many lines it takes. A plain text breaks
// between words, and inside a word only where the word is wider than the line (a pasted
// address), so nothing it shows runs past its edge.
class WrapLabel : public QLabel {
  public:
    WrapLabel(QWidget* parent, int wrap_length);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Layouts ask for the height at their column's width, which may be wider than the wrap.
    int heightForWidth(int w) const override;
    // The size of the text as the label draws it in lines of `width` pixels (its widest line
    // and the height of all its lines), without the label's frame and margins.
    QSize text_size(int width) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool draws_itself() const;
    int frame_width() const;   // what the frame and margins take from the width
    int frame_height() const;

    mutable QString measured_text_;
    mutable int measured_width_ = -1;
    mutable QSize measured_;
};

// The label's wrap length in pixels: the one kept on it; a word-wrapping label without one
// counts as unbounded (it follows every re-wrap); 0 for a label that does not wrap.
int wrap_length_of(const QLabel* label);
// Keeps the wrap length on the label (word wrap on, at most that wide).
void set_wrap_length(QLabel* label, int pixels);

// An entry's width in characters: the one kept on it, else its width in its font's digits.
int entry_width_chars(const QLineEdit* entry);
void set_entry_width_chars(QLineEdit* entry, int chars);

// Visits every descendant of root, depth first: a label whose wrap length is at or above the
// threshold takes the target; with entries narrowed, an entry wider than 35 characters becomes
// 30 wide. Answers how many labels changed.
int adjust_widget_tree(QWidget* root, int target, int threshold = 400, bool narrow_entries = false);

}  // namespace varrow::ui
