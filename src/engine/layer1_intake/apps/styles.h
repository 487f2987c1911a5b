#pragma once
// The engine windows' colours: the named colour table shared by the risk card and the audit
// windows, and the colours of each risk level.
#include <QString>

namespace varrow::engine {

struct ColorTable {
    QString primary = QStringLiteral("#2563eb");
    QString primary_hover = QStringLiteral("#1d4ed8");
    QString secondary = QStringLiteral("#64748b");
    QString success = QStringLiteral("#10b981");
    QString warning = QStringLiteral("#f59e0b");
    QString danger = QStringLiteral("#ef4444");
    QString background = QStringLiteral("#f8fafc");
    QString surface = QStringLiteral("#ffffff");
    QString text = QStringLiteral("#1e293b");
    QString text_muted = QStringLiteral("#64748b");
    QString border = QStringLiteral("#e2e8f0");
    QString green = QStringLiteral("#10b981");
    QString yellow = QStringLiteral("#f59e0b");
    QString orange = QStringLiteral("#f97316");
    QString red = QStringLiteral("#ef4444");

    // A colour by its name; empty for a name the table does not hold.
    QString value(const QString& name) const;
};

inline const ColorTable COLORS{};

// Background, text and border colour of a level.
struct LevelStyle {
    QString bg;
    QString fg;
    QString border;
};

// The style of a level code; any code other than the four levels takes the green style.
const LevelStyle& level_style(const QString& level);

}  // namespace varrow::engine
