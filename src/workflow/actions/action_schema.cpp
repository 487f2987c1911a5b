/*
 * Turns a target role code into the Japanese wording a user reads, by scanning a small table in
 * order.
 */
#include "workflow/actions/action_schema.h"

#include <utility>

namespace varrow::workflow::actions {

QString TargetRole::label(const QString& code) {
    // Built on the first call and reused by later ones.
    static const std::vector<std::pair<QString, QString>> labels = {
        {SALES, QStringLiteral("営業担当者")},
        {LEGAL, QStringLiteral("法務担当者")},
        {LEGAL_MANAGER, QStringLiteral("法務責任者")},
        {APPROVER, QStringLiteral("決裁者")},
        {PREV_STEP, QStringLiteral("直前ステップ担当者")},
    };
    for (const auto& [c, l] : labels)
        if (c == code) return l;
    return code;
}

}  // namespace varrow::workflow::actions
