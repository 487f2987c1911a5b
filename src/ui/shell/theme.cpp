#include "ui/shell/theme.h"

#include <QApplication>

namespace varrow::ui::theme {

const QString& font_family() {
#ifdef Q_OS_WIN
    static const QString family = QStringLiteral("Yu Gothic UI");
#else
    static const QString family;
#endif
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
