/*
 * Resolves font tokens into QFont objects that start from the application's font, so whatever a
 * token does not set is inherited.
 */
#include "ui/shell/theme.h"

#include <QApplication>

#include "platform/desktop.h"

namespace varrow::ui::theme {

// Looked up on the first call and kept; the local static also makes the call valid while the
// header's tokens are being initialised.
const QString& font_family() {
    static const QString family = platform::ui_font_family();
    return family;
}

QFont qfont(const FontToken& token) {
    QFont f = QApplication::font();
    if (!token.family.isEmpty()) f.setFamily(token.family);
    f.setPointSize(token.size);
    f.setBold(token.bold);
    return f;
}

QFont default_font(int points, bool bold) { return qfont(FontToken{QString(), points, bold}); }

}  // namespace varrow::ui::theme
