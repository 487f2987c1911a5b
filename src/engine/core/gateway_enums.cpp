/*
 * Gives a risk level its display colour and its guidance sentence, either from the enum value or
 * from the text code kept in records. The by-code functions turn the text into a level with
 * from_code and then call the by-value ones, so the four colours and sentences are written in one
 * place.
 */
#include "engine/core/gateway_enums.h"

namespace varrow::engine {

QString color(RiskLevel level) {
    switch (level) {
        case RiskLevel::GREEN:
            return QStringLiteral("#1f9d55");
        case RiskLevel::YELLOW:
            return QStringLiteral("#b58900");
        case RiskLevel::ORANGE:
            return QStringLiteral("#d97706");
        case RiskLevel::RED:
            return QStringLiteral("#dc2626");
    }
    // Reached only by a value cast from outside the four members. The switches have no default, so
    // a compiler can warn when a new level lacks its case.
    return QStringLiteral("#666666");
}

QString description(RiskLevel level) {
    switch (level) {
        case RiskLevel::GREEN:
            return QStringLiteral(
                "原則として締結に進められる水準です。未確定事項があれば確認しつつ進めてください。");
        case RiskLevel::YELLOW:
            return QStringLiteral(
                "注意が必要です。重要条項の確認・追加情報の回収、必要に応じた条文修正を前提に進めて"
                "ください。");
        case RiskLevel::ORANGE:
            return QStringLiteral(
                "要注意です。交渉・条文修正または条件付き承認が必要になり得ます。稟議ではリスクと対"
                "策を明確化してください。");
        case RiskLevel::RED:
            return QStringLiteral(
                "高リスクです。締結前に必ず法務・決裁者と協議し、重大リスクの除去（条文修正・条件変"
                "更・停止）を検討してください。");
    }
    return {};
}

// A worked case: "red" becomes RiskLevel::RED and then #dc2626, while a text from_code does not
// know falls to the neutral grey.
QString risk_level_color(const QString& code) {
    const auto level = from_code<RiskLevel>(code);
    return level ? color(*level) : QStringLiteral("#666666");
}

QString risk_level_description(const QString& code) {
    const auto level = from_code<RiskLevel>(code);
    return level ? description(*level) : QString();
}

}  // namespace varrow::engine
