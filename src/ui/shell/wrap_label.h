#pragma once
// Wrap lengths kept on labels, as a desktop toolkit's labels keep theirs: a label wraps its text
// at a width in pixels that the screen can change later (when a pane is resized), and a walk
// over a widget tree re-wraps the labels at or above a threshold. Entries keep a width in
// characters the same way.
#include <QLabel>

class QLineEdit;

namespace varrow::ui {

// A label that wraps at its kept wrap length: it asks for that width, so a layout that aligns it
// to the left gives it the whole width (or less in a narrower pane) instead of a guess of its own.
class WrapLabel : public QLabel {
  public:
    WrapLabel(QWidget* parent, int wrap_length);
    QSize sizeHint() const override;
    // Layouts ask for the height at their column's width, which may be wider than the wrap.
    int heightForWidth(int w) const override;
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
