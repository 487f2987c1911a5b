#pragma once
// Labels of the reason categories an approver picks with a decision, flattened over all
// decisions; "other" reads the same under every decision.
#include <QString>
#include <utility>
#include <vector>

namespace varrow::audit {

inline const std::vector<std::pair<QString, QString>> APPROVAL_REASON_CATEGORY_LABELS = {
    // approved
    {QStringLiteral("all_conditions_met"), QStringLiteral("すべての条件を充足")},
    {QStringLiteral("risk_acceptable"), QStringLiteral("リスクは許容範囲内")},
    {QStringLiteral("standard_contract"), QStringLiteral("標準契約条件")},
    {QStringLiteral("other"), QStringLiteral("その他")},
    // conditional
    {QStringLiteral("price_negotiation"), QStringLiteral("価格条件の調整が必要")},
    {QStringLiteral("liability_clause"), QStringLiteral("免責・損害賠償条項の修正が必要")},
    {QStringLiteral("term_adjustment"), QStringLiteral("契約期間・更新条件の調整が必要")},
    {QStringLiteral("compliance_check"), QStringLiteral("社内規定への適合確認が必要")},
    // rejected
    {QStringLiteral("risk_too_high"), QStringLiteral("リスクが許容限度を超える")},
    {QStringLiteral("contract_mismatch"), QStringLiteral("契約条件が社内基準に不整合")},
    {QStringLiteral("compliance_violation"), QStringLiteral("社内規定・法令違反の懸念")},
    {QStringLiteral("information_insufficient"), QStringLiteral("判断に必要な情報が不足")},
    // pending
    {QStringLiteral("awaiting_legal_review"), QStringLiteral("法務レビュー待ち")},
    {QStringLiteral("awaiting_info"), QStringLiteral("情報収集中")},
    {QStringLiteral("escalated"), QStringLiteral("上位決裁にエスカレーション")},
};

// The label of a reason-category key; an unknown key shows as itself.
QString approval_reason_category_label(const QString& key);

}  // namespace varrow::audit
