// The two rule files the first-generation layer ships: they load, their tags are the ones the
// guides, the tag dictionary and the memo know, and typical answers rate as intended.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/tag_condition.h"
#include "engine_rules/rules_fixture.h"
#include "review/layer3_rule/gateway_rules.h"
#include "review/layer3_rule/risk_engine.h"
#include "review/layer4_reasoning/contract_review_agent.h"
#include "review/layer5_execution/memo_generator.h"

using namespace varrow::review;
using varrow::engine::RiskLevel;
using varrow::testing::J;
using varrow::util::Json;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A set drops order and repeats, so the comparisons below ask which keys exist and not how the
// files sort them.
QSet<QString> keys_of(const Json& map) {
    QSet<QString> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(q(it.key()));
    return out;
}

class ShippedRuleLayerTest : public varrow::testing::RulesTest {};

// The tags are written in several places that nothing else here ties together. Adding or renaming
// one means changing the rule, the dictionary and the guide together, or this test fails.
TEST_F(ShippedRuleLayerTest, TagsMatchTheGuidesTheDictionaryAndTheMemo) {
    // Checked first so that a wrong path is reported as such, before the load error.
    EXPECT_TRUE(QFileInfo::exists(default_gateway_rules_path())) << default_gateway_rules_path();
    const auto rules = varrow::engine::load_rule_file(default_gateway_rules_path());
    ASSERT_TRUE(rules->readable()) << rules->error();
    // The guides are looked up beside the rule file, so the two must stay in one directory.
    const auto guides = varrow::engine::load_rule_file(
        QFileInfo(default_gateway_rules_path()).dir().filePath("check_guides.yaml"));
    ASSERT_TRUE(guides->readable()) << guides->error();

    QSet<QString> tags;
    for (const Json& rule : rules->document()["derived_flags"]["red_flag_rules"]) {
        const QString tag = q(rule["tag"].get<std::string>());
        tags.insert(tag);
        // The evaluator treats an unreadable condition as false without failing, so a typo in the
        // shipped file would just keep its tag from being set. Compiling each condition here
        // brings out the error text.
        const auto c = varrow::engine::compile_condition(q(rule["when"].get<std::string>()));
        EXPECT_TRUE(c.valid()) << tag.toStdString() << ": " << c.error().toStdString();
    }
    // Counts distinct tags, so a repeated one does not count twice. The number has to change when
    // a tag is added or removed.
    EXPECT_EQ(tags.size(), 12);
    EXPECT_EQ(keys_of(rules->document()["tag_dictionary"]), tags);
    QSet<QString> guide_tags = keys_of(guides->document()["check_guides"]);
    // "default" is a guide entry but not a tag, so it would break the comparison.
    guide_tags.remove("default");
    EXPECT_EQ(guide_tags, tags);
    // Checked one way: each tag the memo names must exist, but a tag may lack a memo name.
    for (auto it = TAG_NAME_MAP.begin(); it != TAG_NAME_MAP.end(); ++it)
        EXPECT_TRUE(tags.contains(it.key())) << it.key().toStdString();
}

TEST_F(ShippedRuleLayerTest, TypicalAnswersRateAsIntended) {
    // Built without a path, so it reads the shipped rules and not a file written by the fixture.
    const GatewayRuleEvaluator e;
    const auto calm = e.evaluate(J(R"({"contract_type": "nda", "template_source": "ours",
        "power_balance": "equal", "urgency": "normal", "amount_range": "lt_1m",
        "term_type": "one_off", "personal_data_included": "no",
        "counterparty_receivers": "only_entity"})"));
    EXPECT_EQ(calm.score, 6);
    EXPECT_EQ(calm.level, RiskLevel::GREEN);
    EXPECT_TRUE(calm.active_tags.empty());

    // Their template, a rush and an unclear acceptance: many points, tags in priority order,
    // and the acceptance tag alone would already mean orange.
    const auto rushed =
        e.evaluate(J(R"({"contract_type": "work_for_hire", "template_source": "theirs",
              "power_balance": "they_stronger", "urgency": "today", "amount_range": "ge_30m",
              "term_type": "ongoing", "acceptance": "no", "completion_condition": "unknown",
              "change_likelihood": "low", "unknown_items": ["completion_condition"]})"),
                   {"completion_condition"}, {});
    EXPECT_EQ(rushed.score, 100);  // 22 + 16 + 18 + 14 + 6 + 18 + 14 + 0 + 6 = 114, clamped
    EXPECT_EQ(rushed.level, RiskLevel::RED);
    // The expected order is by priority, highest first, so changing a priority in the shipped file
    // can break this list even when the same tags match.
    QStringList keys;
    for (const auto& t : rushed.active_tags) keys << t.key;
    EXPECT_EQ(keys, QStringList({"acceptance_definition", "template_theirs", "power_they_stronger",
                                 "large_amount", "scope_creep", "urgency_rush", "unknown_exists"}));

    const auto lifted = e.evaluate(J(R"({"contract_type": "work_for_hire",
        "template_source": "ours", "power_balance": "we_stronger", "urgency": "normal",
        "amount_range": "lt_1m", "term_type": "one_off", "acceptance": "no",
        "completion_condition": "spec_ok", "change_likelihood": "low"})"));
    // The points are low, but acceptance "no" sets a tag with a critical level, which lifts the
    // result to ORANGE. The score itself stays at 14.
    EXPECT_EQ(lifted.score, 14);
    EXPECT_EQ(lifted.level, RiskLevel::ORANGE);
}

TEST_F(ShippedRuleLayerTest, EveryFlagThePromptsOfferHasAWeightRuleWithKeywords) {
    EXPECT_TRUE(QFileInfo::exists(default_weight_rules_path())) << default_weight_rules_path();
    const auto weights = varrow::engine::load_rule_file(default_weight_rules_path());
    ASSERT_TRUE(weights->readable()) << weights->error();
    const Json& rules = weights->document()["rules"];
    // The evidence span looks a clause's flag up as a rule key; the derived answer it sets is
    // the rule's field.
    const QRegularExpression offered(QStringLiteral("^\\s*- ([a-z_]+): \"([a-z_0-9]+)\""),
                                     QRegularExpression::MultilineOption);
    // A prompt line such as - subcontract: "yes" gives the flag subcontract. Both prompts fill one
    // set, so a flag they share counts once.
    QSet<QString> flags;
    for (const char* file : {"clause_review.yaml", "clause_review_detail.yaml"}) {
        const auto prompt = varrow::engine::load_rule_file(
            QDir(ContractReviewAgent::default_prompts_dir()).filePath(file));
        ASSERT_TRUE(prompt->readable()) << file << prompt->error().toStdString();
        const QString text = q(prompt->document()["system_prompt"].get<std::string>());
        // next() in the body moves the iterator on, which is why the loop header has no step.
        for (auto it = offered.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            flags.insert(m.captured(1));
            const std::string flag = m.captured(1).toStdString();
            // ASSERT, because rules is const: the lookup on the next line cannot add a missing
            // key, so it must not run without one.
            ASSERT_TRUE(rules.contains(flag)) << file << ": " << flag;
            EXPECT_EQ(rules[flag]["field"], Json(flag)) << flag;
            EXPECT_FALSE(weight_rule_keywords(m.captured(1)).isEmpty()) << flag;
        }
    }
    // If the pattern stopped matching the prompts, the loop would check nothing and pass. This
    // lower bound turns that into a failure.
    EXPECT_GE(flags.size(), 8) << "the prompts' flag list was not found";

    const RiskEngine engine;
    const RiskResult none = engine.evaluate(J("{}"));
    // A score of 0 with GREEN also shows that the shipped bands were loaded, since an engine
    // without its file rates 0 as RED.
    EXPECT_EQ(none.risk_score, 0);
    EXPECT_EQ(none.risk_level, "GREEN");
    const RiskResult some = engine.evaluate(
        J(R"({"template_source": "theirs", "subcontract": "yes", "acceptance": "no"})"));
    // One weight for each answer, 43 in all, which falls in the ORANGE band.
    EXPECT_EQ(some.risk_score, 15 + 14 + 14);
    EXPECT_EQ(some.risk_level, "ORANGE");
    EXPECT_EQ(some.risk_label, "中リスク");
    // The same three answers plus an unknown completion_condition must cross from ORANGE into RED.
    // The score is left open, so the weight can change as long as the level holds.
    const RiskResult many = engine.evaluate(J(R"({"template_source": "theirs",
        "subcontract": "yes", "acceptance": "no", "completion_condition": "unknown"})"));
    EXPECT_EQ(many.risk_level, "RED");
}

}  // namespace
