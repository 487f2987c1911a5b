#pragma once
// The label and separator makers every section of the case detail screen draws with.
#include <QString>
#include <Qt>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace varrow::ui::detail_labels {

// Text from the databases, the configuration or the user is always plain (D54).
QLabel* plain(const QString& text, QWidget* parent = nullptr);

// Colour and font through the palette: a style sheet per label costs a polish each, which
// hundreds of file rows would feel.
QLabel* styled(const QString& text, const QString& colour, bool bold = false, int pt = 0);

// Sets a label's text colour through its palette.
void set_text_colour(QLabel* label, const QString& colour);

// The thin rule between sections.
QFrame* separator();

// The storage badge of a file row, added only when the stored file is missing.
void add_badge_if_missing(QHBoxLayout* h, const QString& stored_path);

// A styled one-line label that gives way in its row (ui/shell/give_way_label.h): file names
// elide in the middle, titles and other texts at the end, the whole text in the tooltip.
QLabel* giving(const QString& text, const QString& colour, bool bold = false, int pt = 0,
               Qt::TextElideMode mode = Qt::ElideRight);
inline QLabel* giving_name(const QString& text, const QString& colour, bool bold = false,
                           int pt = 0) {
    return giving(text, colour, bold, pt, Qt::ElideMiddle);
}

// The row of a form's chosen file: the name (at first `none_text`, grey) gives way, elided in
// the middle and at most 34 characters wide where the pane has them, so the picker button
// beside it always stays in view.
struct FilePickRow {
    QWidget* row = nullptr;
    QLabel* name = nullptr;
    QPushButton* pick = nullptr;
};
FilePickRow file_pick_row(const QString& none_text, const QString& button_text,
                          std::function<void()> on_pick);

// A styled label that wraps at the given wrap length, kept on it (ui/shell/wrap_label.h).
QLabel* wrapped(const QString& text, const QString& colour, int wrap, bool bold = false,
                int pt = 0);

// The screen's radio groups carry their value in each button's "code" property: the checked
// button's code (empty for none), and the button of a code (none when the group lacks it).
QString checked_code(const QButtonGroup* group);
QAbstractButton* button_with_code(const QButtonGroup* group, const QString& code);

}  // namespace varrow::ui::detail_labels
