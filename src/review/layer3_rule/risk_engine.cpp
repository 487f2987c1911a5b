/*
 * Sums the weights of the rules whose answer equals their value and turns the sum into a level,
 * label and colour. The constructor loads the weight file once, and evaluate() reads that snapshot
 * without changing it. Bands are tried in file order and the first that holds the sum wins;
 * without one, the result is the built-in high-risk level. The keyword lookup at the end stands
 * apart from the engine and loads the file by itself.
 */
#include "review/layer3_rule/risk_engine.h"

#include <QLoggingCategory>

#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/tag_evaluator.h"
#include "review/layer5_execution/document_inputs.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRiskEngine, "review.layer3_rule.risk_engine")

namespace varrow::review {

using util::Json;

namespace {

// One shared null, so that member_of can return a reference even when it finds nothing.
const Json& no_value() {
    static const Json none;
    return none;
}

// A missing key and a map that is no object both give null, so lookups can be chained without
// checks in between. The result refers into the map, which must therefore outlive it.
const Json& member_of(const Json& map, const std::string& key) {
    if (!map.is_object()) return no_value();
    auto it = map.find(key);
    return it == map.end() ? no_value() : *it;
}

// A band bound; a missing one counts as 0.
double bound(const Json& band, const char* key) {
    const Json& v = member_of(band, key);
    // With {"min": 0} and no max, both bounds are 0 and the band holds only the score 0.
    if (v.is_null()) return 0.0;
    if (!engine::json_is_number(v))
        throw util::Error(QStringLiteral("a risk band's %1 is not a number: %2")
                              .arg(QLatin1String(key), engine::json_text_form(v)));
    return v.get<double>();
}

// Unlike a bound, a missing text is an error. It is called only for the band that matched, so a
// band without a label goes unnoticed until a score falls into it.
QString band_text(const Json& band, const char* key) {
    const Json& v = member_of(band, key);
    if (v.is_null())
        throw util::Error(QStringLiteral("the matched risk band lacks %1").arg(QLatin1String(key)));
    return engine::json_text_form(v);
}

}  // namespace

QString default_weight_rules_path() {
    return layer3_rule_path(QStringLiteral("risk_weight_rules.yaml"));
}

RiskEngine::RiskEngine(const QString& weights_path) {
    snapshot_ =
        engine::load_rule_file(weights_path.isEmpty() ? default_weight_rules_path() : weights_path);
    if (!snapshot_->readable()) {
        qCCritical(lcRiskEngine).noquote()
            << QStringLiteral("risk_weight_rules.yaml の読み込みに失敗: %1")
                   .arg(snapshot_->error());
        // With no rules and no bands, evaluate() gives score 0 and the high-risk fallback, so a
        // file that failed to load does not look like a low risk.
        snapshot_ = engine::RuleFileSnapshot::parsed(Json::object());
    }
}

RiskEngine::~RiskEngine() = default;

RiskResult RiskEngine::evaluate(const Json& answers) const {
    const Json& doc = snapshot_->document();
    // A null document is an empty file and passes: the lookups below then give null, and both the
    // rules and the bands are skipped.
    if (!doc.is_null() && !doc.is_object())
        throw util::Error(QStringLiteral("the weight rule file is not a mapping"));
    const Json& rules = member_of(doc, "rules");
    if (!rules.is_null() && !rules.is_object())
        throw util::Error(QStringLiteral("rules of the weight rule file must be a mapping"));

    RiskResult result;
    if (rules.is_object()) {
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            const Json& rule = it.value();
            const QString key = QString::fromStdString(it.key());
            if (!rule.is_null() && !rule.is_object())
                throw util::Error(QStringLiteral("weight rule %1 is not a mapping").arg(key));
            // The weight is read before the answer is looked up, so a bad weight fails the
            // evaluation even when its rule would not match.
            const int weight = engine::rule_whole_number(
                member_of(rule, "weight"), QStringLiteral("weight of rule %1").arg(key));
            const Json& field = member_of(rule, "field");
            // Answers are keyed by strings, so a field name the file gives as another type is
            // looked up by its text form.
            const std::string field_name = field.is_string()
                                               ? field.get<std::string>()
                                               : engine::json_text_form(field).toStdString();
            // An absent answer is not the same as a null one: without this test a rule whose value
            // is null could match a question that was not answered.
            if (!answers.is_object() || !answers.contains(field_name)) continue;
            // Same type and value: the text "true" is not the boolean, 3 is not "3".
            if (answers[field_name] != member_of(rule, "value")) continue;
            // Weights of 30 and 20 give 50, which bands of 0 to 39 and 40 to 100 place in the
            // second.
            result.risk_score += weight;
            result.matched_rules.push_back(
                MatchedRule{key, weight, engine::json_text_form(member_of(rule, "description")),
                            engine::json_text_form(member_of(rule, "reason_template"))});
        }
    }

    const Json& levels = member_of(doc, "levels");
    if (!levels.is_null() && !levels.is_array())
        throw util::Error(QStringLiteral("levels of the weight rule file must be a list"));
    if (levels.is_array()) {
        for (const Json& band : levels) {
            if (!band.is_object())
                throw util::Error(QStringLiteral("a risk band is not a mapping"));
            // Both ends belong to the band. With 0 to 40 followed by 40 to 70, a score of 40 takes
            // the first, so the order in the file matters.
            if (bound(band, "min") <= result.risk_score &&
                result.risk_score <= bound(band, "max")) {
                result.risk_level = band_text(band, "name");
                result.risk_label = band_text(band, "label");
                result.risk_color = band_text(band, "color");
                return result;
            }
        }
    }
    // Reached when there are no bands or the sum lies outside them all; such a score is reported
    // as high risk.
    result.risk_level = QStringLiteral("RED");
    result.risk_label = QStringLiteral("高リスク");
    result.risk_color = QStringLiteral("#ef4444");
    return result;
}

Json RiskEngine::to_dict(const RiskResult& r) {
    Json rules = Json::array();
    for (const auto& m : r.matched_rules) {
        Json entry = Json::object();
        entry["key"] = m.key.toStdString();
        entry["weight"] = m.weight;
        entry["description"] = m.description.toStdString();
        entry["reason"] = m.reason.toStdString();
        rules.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["risk_score"] = r.risk_score;
    out["risk_level"] = r.risk_level.toStdString();
    out["risk_label"] = r.risk_label.toStdString();
    out["risk_color"] = r.risk_color.toStdString();
    out["matched_rules"] = std::move(rules);
    return out;
}

QStringList weight_rule_keywords(const QString& rule_key, const QString& weights_path) {
    const auto snapshot =
        engine::load_rule_file(weights_path.isEmpty() ? default_weight_rules_path() : weights_path);
    if (!snapshot->readable()) return {};
    // The references point into the document that the local snapshot keeps alive, so the keywords
    // are copied out before it goes.
    const Json& rule = member_of(member_of(snapshot->document(), "rules"), rule_key.toStdString());
    const Json& list = member_of(rule, "keywords");
    if (!list.is_array()) return {};
    QStringList out;
    // Entries that are not strings are skipped, and so are empty ones, since an empty string is
    // found in any text.
    for (const Json& k : list)
        if (k.is_string() && !k.get<std::string>().empty())
            out << QString::fromStdString(k.get<std::string>());
    return out;
}

}  // namespace varrow::review
