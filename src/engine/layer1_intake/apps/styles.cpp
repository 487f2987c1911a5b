/*
 * Maps colour names and risk level codes to the colours the engine windows draw with. Both lookups
 * keep their data in function statics built on the first call, so later calls only search or
 * compare. An unknown colour name yields an empty string, while an unknown level still yields a
 * usable style.
 */
#include "engine/layer1_intake/apps/styles.h"

#include <QHash>

namespace varrow::engine {

QString ColorTable::value(const QString& name) const {
    // Holds pointers to members, not colours, so one shared map serves every ColorTable and the
    // value comes from the instance asked. A field added to the struct stays unknown to this
    // lookup until it is listed here too.
    static const QHash<QString, QString ColorTable::*> members = {
        {QStringLiteral("primary"), &ColorTable::primary},
        {QStringLiteral("primary_hover"), &ColorTable::primary_hover},
        {QStringLiteral("secondary"), &ColorTable::secondary},
        {QStringLiteral("success"), &ColorTable::success},
        {QStringLiteral("warning"), &ColorTable::warning},
        {QStringLiteral("danger"), &ColorTable::danger},
        {QStringLiteral("background"), &ColorTable::background},
        {QStringLiteral("surface"), &ColorTable::surface},
        {QStringLiteral("text"), &ColorTable::text},
        {QStringLiteral("text_muted"), &ColorTable::text_muted},
        {QStringLiteral("border"), &ColorTable::border},
        {QStringLiteral("green"), &ColorTable::green},
        {QStringLiteral("yellow"), &ColorTable::yellow},
        {QStringLiteral("orange"), &ColorTable::orange},
        {QStringLiteral("red"), &ColorTable::red},
    };
    const auto it = members.constFind(name);
    return it == members.constEnd() ? QString() : this->*(it.value());
}

const LevelStyle& level_style(const QString& level) {
    static const LevelStyle green{QStringLiteral("#dcfce7"), QStringLiteral("#166534"),
                                  QStringLiteral("#86efac")};
    static const LevelStyle yellow{QStringLiteral("#fef3c7"), QStringLiteral("#92400e"),
                                   QStringLiteral("#fcd34d")};
    static const LevelStyle orange{QStringLiteral("#ffedd5"), QStringLiteral("#9a3412"),
                                   QStringLiteral("#fdba74")};
    static const LevelStyle red{QStringLiteral("#fee2e2"), QStringLiteral("#991b1b"),
                                QStringLiteral("#fca5a5")};
    // The references point at statics, so callers may keep them. "green", an empty code and a
    // differently cased "RED" all fall through to green.
    if (level == QLatin1String("yellow")) return yellow;
    if (level == QLatin1String("orange")) return orange;
    if (level == QLatin1String("red")) return red;
    return green;
}

}  // namespace varrow::engine
