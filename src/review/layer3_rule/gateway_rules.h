#pragma once
// The first-generation rule evaluator: tags by the rule file's conditions, a 0-100 score from
// its points and bonuses, and a level from its bands, raised by the tags' critical levels.
// It reads the same language and the same scoring as the live gateway; what differs is the file
// (rules.yaml of layer3_rule), that an unreadable file counts as empty instead of bringing in
// built-in rules, and that only the file's own critical levels apply.
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/core/domain_models.h"
#include "util/json_text.h"

namespace varrow::engine {
class TagEvaluator;
class ScoringEngine;
}  // namespace varrow::engine

namespace varrow::review {

// rules.yaml of layer3_rule among the program's data files.
QString default_gateway_rules_path();

class GatewayRuleEvaluator {
  public:
    // Reads the rule file (the default one when empty). A file that cannot be opened or parsed
    // prints "[WARN] Failed to load <path>: <reason>" and counts as empty; a top level that is
    // not a mapping throws util::Error.
    explicit GatewayRuleEvaluator(const QString& rules_path = QString());
    ~GatewayRuleEvaluator();
    GatewayRuleEvaluator(GatewayRuleEvaluator&&) noexcept;

    // Throws util::Error for a band without min or max, a matched band without name, a priority
    // that is no whole number or points that are no numbers. A condition that cannot be read
    // is false.
    engine::GatewayResult evaluate(const util::Json& answers, const QStringList& unknown_items = {},
                                   const QStringList& uncertain_items = {}) const;

    const QString& rules_path() const { return rules_path_; }

  private:
    QString rules_path_;
    std::unique_ptr<engine::TagEvaluator> tags_;
    std::unique_ptr<engine::ScoringEngine> scoring_;
};

}  // namespace varrow::review
