#pragma once
// The case detail screen's small widget makers, shared by its section files: plain-text labels
// (D54), labels coloured through the palette, and the gold section separator.
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace varrow::ui::detail_widgets {

// Text from the databases, the configuration or the user is always plain (D54).
QLabel* plain(const QString& text, QWidget* parent = nullptr);

// Colour and font through the palette: a style sheet per label costs a polish each, which
// hundreds of file rows would feel.
QLabel* styled(const QString& text, const QString& colour, bool bold = false, int pt = 0);

// A coloured label that wraps at the given wrap length, kept on it (ui/shell/wrap_label.h).
QLabel* wrapped(const QString& text, const QString& colour, int wrap, bool bold = false,
                int pt = 0);

QFrame* separator();

}  // namespace varrow::ui::detail_widgets
