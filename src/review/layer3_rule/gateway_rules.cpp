/*
 * Judges a set of answers with a tag evaluator and a scoring engine that are both built from one
 * snapshot of the rule file, so they cannot disagree about its content. The constructor turns an
 * unreadable or empty file into an empty mapping before it builds either of them. evaluate() then
 * works in a fixed order: tags, score, and last the level, which needs both.
 */
#include "review/layer3_rule/gateway_rules.h"

#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/scoring_engine.h"
#include "engine/layer3_rules/tag_evaluator.h"
#include "review/layer5_execution/document_inputs.h"

namespace varrow::review {

using util::Json;

QString default_gateway_rules_path() { return layer3_rule_path(QStringLiteral("rules.yaml")); }

GatewayRuleEvaluator::GatewayRuleEvaluator(const QString& rules_path)
    : rules_path_(rules_path.isEmpty() ? default_gateway_rules_path() : rules_path) {
    auto snapshot = engine::load_rule_file(rules_path_);
    if (!snapshot->readable()) {
        engine::print_console_line(
            QStringLiteral("[WARN] Failed to load %1: %2").arg(rules_path_, snapshot->error()));
        snapshot = engine::RuleFileSnapshot::parsed(Json::object());
    } else if (snapshot->document().is_null()) {
        // An empty file holds no rules; it is no error.
        snapshot = engine::RuleFileSnapshot::parsed(Json::object());
    }
    tags_ = std::make_unique<engine::TagEvaluator>(snapshot, engine::UnreadablePart::IS_FALSE);
    scoring_ = std::make_unique<engine::ScoringEngine>(snapshot, engine::CriticalDefaults::NONE);
}

// Defined here because the header only forward-declares the two engine classes, and unique_ptr
// must see the complete type to delete it.
GatewayRuleEvaluator::~GatewayRuleEvaluator() = default;
GatewayRuleEvaluator::GatewayRuleEvaluator(GatewayRuleEvaluator&&) noexcept = default;

engine::GatewayResult GatewayRuleEvaluator::evaluate(const Json& answers,
                                                     const QStringList& unknown_items,
                                                     const QStringList& uncertain_items) const {
    engine::GatewayResult result;
    auto [tags, trace] = tags_->evaluate_tags(answers);
    result.score = scoring_->calculate_score(answers, unknown_items, uncertain_items);
    // The keys are gathered before the tags are moved into the result; after that move the list
    // must not be read.
    QStringList keys;
    for (const auto& tag : tags) keys << tag.key;
    result.level = scoring_->determine_level(result.score, keys).first;
    result.active_tags = std::move(tags);
    result.rule_trace = std::move(trace);
    result.unknown_items = unknown_items;
    result.uncertain_items = uncertain_items;
    return result;
}

}  // namespace varrow::review
