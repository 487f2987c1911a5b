#pragma once
// The weight engine of the first-generation rule layer: each rule of risk_weight_rules.yaml adds
// its weight when one answer equals its value, and the sum falls into a band. The rules'
// keyword lists locate the evidence of a clause review.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "util/json_text.h"

namespace varrow::engine {
class RuleFileSnapshot;
}

namespace varrow::review {

// risk_weight_rules.yaml of layer3_rule among the program's data files.
QString default_weight_rules_path();

struct MatchedRule {
    QString key;
    int weight = 0;
    QString description;
    QString reason;
};

struct RiskResult {
    int risk_score = 0;
    QString risk_level;
    QString risk_label;
    QString risk_color;
    std::vector<MatchedRule> matched_rules;
};

class RiskEngine {
  public:
    // Reads the weight file (the default one when empty). One that cannot be opened or parsed
    // logs "risk_weight_rules.yaml の読み込みに失敗: <reason>" and leaves no rules and no bands.
    explicit RiskEngine(const QString& weights_path = QString());
    ~RiskEngine();

    // Throws util::Error when the file's top level, `rules` or a rule is not a mapping, a weight
    // is no whole number, or the matched band lacks name, label or color.
    RiskResult evaluate(const util::Json& gateway_answers) const;

    // risk_score, risk_level, risk_label, risk_color, matched_rules (key, weight, description,
    // reason), in that order.
    static util::Json to_dict(const RiskResult& result);

  private:
    std::shared_ptr<const engine::RuleFileSnapshot> snapshot_;
};

// The `keywords` of the weight rule with that key, in file order; empty when the file, the
// rule or the list is missing or unreadable. Reads the file afresh (through the rule-file cache,
// which notices every change).
QStringList weight_rule_keywords(const QString& rule_key, const QString& weights_path = QString());

}  // namespace varrow::review
