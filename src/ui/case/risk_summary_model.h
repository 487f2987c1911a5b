#pragma once
// The risk summary "リスク概要" of the case detail screen: the band's colours and text for a
// risk level, the tag line, the action-status row and the improvement projection of the
// declared and adopted checks. No widgets.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/core/gateway_actions.h"
#include "util/json_text.h"

namespace varrow::ui {

class RiskSummaryModel {
  public:
    static inline const QString HEADING = QStringLiteral("リスク概要");
    static inline const QString NO_RESULT = QStringLiteral(
        "リスク診断データがまだありません。\nHarnox でリスク評価を実施すると、ここに診断結果が表示されます。");
    static inline const QString BTN_OPEN_CARD = QStringLiteral(" 診断カードを開く ");
    static constexpr int TAGS_SHOWN = 3;

    struct LevelStyle {
        QString bg;
        QString fg;  // text and border
        QString label;
    };
    // green, yellow, orange, red; any other level: the green colours and its own text in capitals.
    static LevelStyle level_style(const QString& level);
    // " GREEN  42点 ".
    static QString band_text(const QString& short_label, int score);
    // The first three tags (a tag object by its label, anything else by its text form) joined by
    // " / ", then " 他<n>件" for the rest; empty without tags.
    static QString tags_line(const util::Json& tags);
    // The keys of the tags that are objects with a key.
    static QStringList tag_keys(const util::Json& tags);

    struct ActionStatusStyle {
        QString text;
        QString fg;
        QString bg;
    };
    // legal_confirmed, sales_declared, none; any other status: the row of none.
    static ActionStatusStyle action_status_style(const QString& status);
    // "  対応状況: " and the status text and two blanks.
    static QString action_status_text(const QString& status);

    // "→ 営業<n>点", "→ 営業<n> / 法務<m>点", or empty when no check is declared or adopted
    // (or the projection fails).
    static QString improvement_text(int score, const util::Json& tags,
                                    const std::vector<engine::GatewayCheckRecord>& actions,
                                    const QStringList& adopted_check_ids);
};

}  // namespace varrow::ui
