// The rule file the program ships: it loads, every tag has a condition that fits it, and the
// check ids are unique and well formed.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "engine/layer3_rules/gateway_runtime.h"
#include "engine/layer3_rules/scoring_engine.h"
#include "engine/layer3_rules/tag_condition.h"
#include "engine/layer3_rules/tag_evaluator.h"
#include "rules_fixture.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::testing::J;
using varrow::util::Json;

namespace {

// Adds nothing to the base but a suite name of its own. The base clears the rule file cache before
// each test.
class ShippedRulesTest : public varrow::testing::RulesTest {};

// The full list of tags expected in the file. It is compared with the file's rules, drives the
// playbook and check tests, and sets how many tags kTagCases must cover, so a new rule in the file
// needs an entry here and a row there.
const QStringList kTags = {"template_theirs", "urgency_rush",          "power_they_stronger",
                           "large_amount",    "unknown_exists",        "uncertain_exists",
                           "data_handling",   "sharing_scope",         "subcontract_control",
                           "access_control",  "acceptance_definition", "scope_creep"};

// JSON strings come out as std::string in UTF-8; this turns them into QString for comparing and
// printing.
QString q(const std::string& s) { return QString::fromStdString(s); }

TEST_F(ShippedRulesTest, TheProgramFindsAndLoadsIt) {
    // Only the end of the path is fixed, since the folder before it depends on where the program
    // finds its data. The checks after this pair read the file through shipped() instead.
    EXPECT_TRUE(default_rules_path().endsWith("engine/config/risk_weight_rules.yaml"));
    EXPECT_TRUE(QFileInfo::exists(default_rules_path())) << default_rules_path();

    const auto snapshot = load_rule_file(shipped());
    // Must stop the test here: an engine given an unreadable file falls back to the built-in
    // rules, which also have four levels, so some later checks could pass without the file having
    // been read.
    ASSERT_TRUE(snapshot->readable()) << snapshot->error();
    const Json& doc = snapshot->document();

    const ScoringEngine engine(snapshot);
    EXPECT_EQ(engine.levels().size(), 4u);
    const TagEvaluator evaluator(snapshot);

    QStringList rule_tags;
    for (const auto& rule : evaluator.red_flag_rules()) {
        const QString tag = q(rule["tag"].get<std::string>());
        rule_tags << tag;
        // A condition that does not compile never holds, so a typing mistake in the file would
        // silently switch its tag off. Compiling each one here brings the error text to light.
        const CompiledCondition c = compile_condition(q(rule["when"].get<std::string>()));
        EXPECT_TRUE(c.valid()) << tag << ": " << c.error();
        // The type is tested first because get<std::string>() throws on a value that is not text.
        EXPECT_TRUE(rule["label"].is_string() && !rule["label"].get<std::string>().empty()) << tag;
        EXPECT_TRUE(rule["priority"].is_number_integer()) << tag;
    }
    // The set comparison finds missing and extra tags but is blind to repeats; the size comparison
    // after it catches a tag that has two rules. Together they require exactly one rule per tag.
    EXPECT_EQ(QSet<QString>(rule_tags.begin(), rule_tags.end()),
              QSet<QString>(kTags.begin(), kTags.end()));
    EXPECT_EQ(rule_tags.size(), kTags.size());

    // The four critical levels the scoring engine keeps built in are stated the same in the file.
    EXPECT_EQ(engine.critical_level("acceptance_definition"), QStringLiteral("orange"));
    for (const char* tag : {"subcontract_control", "access_control", "data_handling"})
        EXPECT_EQ(engine.critical_level(tag), QStringLiteral("yellow")) << tag;

    // Every tag has its risk point, a playbook entry and checks; ids are unique, stable-looking
    // and carry their tag; deltas are whole negative numbers.
    static const QRegularExpression id_form(QStringLiteral("^[a-z_]+\\.[a-z_]+$"));
    // ids keeps distinct check ids while total counts every check, so the two differ at the end as
    // soon as one id is used twice, even under different tags.
    QSet<QString> ids;
    int total = 0;
    const Json& playbook = doc["negotiation_playbook"]["by_tag"];
    const Json& adjustments = doc["negotiation_adjustments"]["by_tag"];
    for (const auto& tag : kTags) {
        // The risk point is looked up by tag alone, without the document, so this keeps the
        // engine's own texts in step with the tags in the file.
        EXPECT_FALSE(tag_risk_point(tag).isEmpty()) << tag;
        EXPECT_TRUE(playbook.contains(tag.toStdString())) << tag;
        // Has to hold before the entry is indexed below, so it stops the test, whereas a missing
        // playbook entry is only recorded.
        ASSERT_TRUE(adjustments.contains(tag.toStdString())) << tag;
        const Json& entry = adjustments[tag.toStdString()];
        EXPECT_TRUE(entry["initial_points"].is_number_integer()) << tag;
        // Without this, a tag with an empty list would pass, as the loop below would run no checks
        // at all.
        ASSERT_FALSE(entry["checks"].empty()) << tag;
        for (const auto& check : entry["checks"]) {
            const QString id = q(check["id"].get<std::string>());
            ++total;
            ids.insert(id);
            EXPECT_TRUE(id_form.match(id).hasMatch()) << id;
            // The dot is part of the prefix, so the whole tag name must match and not just its
            // beginning. The pattern above permits a single dot, which leaves ids such as
            // scope_creep.change_control_agreed.
            EXPECT_TRUE(id.startsWith(tag + u'.')) << id;
            EXPECT_FALSE(check["label"].get<std::string>().empty()) << id;
            EXPECT_TRUE(check["when_yes"]["score_delta"].is_number_integer()) << id;
            // A yes to a check must lower the score, so zero fails as well as a positive number.
            EXPECT_LT(check["when_yes"]["score_delta"].get<int>(), 0) << id;
        }
    }
    EXPECT_EQ(ids.size(), total);
}

// One row of the tag table. Both texts are JSON objects laid over the calm baseline, so they name
// only the answers that differ from it.
struct TagCase {
    const char* tag;
    const char* raises;  // answer changes that raise the tag
    const char* misses;  // nearby answers that do not
};

// A tag has several rows when different answers can raise it. A miss promises only that the row's
// own tag stays off: acceptance "yes" with completion_condition "unknown" misses
// acceptance_definition, yet it raises scope_creep. Tags tied to a contract type must set
// contract_type in both texts, because the baseline leaves it unknown.
const TagCase kTagCases[] = {
    {"template_theirs", R"({"template_source": "theirs"})", R"({"template_source": "unknown"})"},
    {"urgency_rush", R"({"urgency": "3days"})", R"({"urgency": "1week"})"},
    {"urgency_rush", R"({"urgency": "today"})", R"({"urgency": "normal"})"},
    {"power_they_stronger", R"({"power_balance": "they_stronger"})",
     R"({"power_balance": "unknown"})"},
    {"large_amount", R"({"amount_range": "ge_30m"})", R"({"amount_range": "lt_30m"})"},
    {"unknown_exists", R"({"unknown_items": ["general_unknown"]})", R"({"unknown_items": []})"},
    {"uncertain_exists", R"({"uncertain_items": ["urgency"]})", R"({"uncertain_items": []})"},
    {"data_handling", R"({"contract_type": "nda", "personal_data_included": "yes"})",
     R"({"contract_type": "nda", "personal_data_included": "no", "confidential_kinds": []})"},
    {"data_handling", R"({"contract_type": "nda", "confidential_kinds": ["tech"]})",
     R"({"contract_type": "nda", "personal_data_included": "unknown"})"},
    {"data_handling", R"({"contract_type": "outsourcing", "deliverable": "yes"})",
     R"({"contract_type": "outsourcing", "deliverable": "no"})"},
    {"sharing_scope", R"({"contract_type": "nda", "counterparty_receivers": "group"})",
     R"({"contract_type": "nda", "counterparty_receivers": "only_entity"})"},
    {"subcontract_control", R"({"contract_type": "outsourcing", "subcontract": "yes"})",
     R"({"contract_type": "outsourcing", "subcontract": "unknown"})"},
    {"access_control", R"({"contract_type": "outsourcing", "in_our_env": "yes"})",
     R"({"contract_type": "outsourcing", "in_our_env": "no"})"},
    {"access_control", R"({"contract_type": "work_for_hire", "change_likelihood": "sure"})",
     R"({"contract_type": "work_for_hire", "change_likelihood": "low"})"},
    {"acceptance_definition", R"({"contract_type": "work_for_hire", "acceptance": "no",
                                  "completion_condition": "spec_ok"})",
     R"({"contract_type": "work_for_hire", "acceptance": "yes", "completion_condition": "unknown"})"},
    {"acceptance_definition", R"({"contract_type": "work_for_hire", "acceptance": "unknown",
                                  "completion_condition": "unknown"})",
     R"({"contract_type": "work_for_hire", "acceptance": "unknown",
         "completion_condition": "spec_ok"})"},
    {"scope_creep", R"({"contract_type": "work_for_hire", "completion_condition": "unknown"})",
     R"({"contract_type": "work_for_hire", "completion_condition": "spec_ok"})"},
};

TEST_F(ShippedRulesTest, EachTagHasAnswersThatRaiseItAndAnswersThatDoNot) {
    // A calm baseline that raises nothing.
    const Json base = J(R"({"contract_type": "unknown", "our_role": "unknown",
        "term_type": "unknown", "template_source": "ours", "power_balance": "equal",
        "urgency": "normal", "amount_range": "lt_1m", "unknown_items": [],
        "uncertain_items": []})");
    const TagEvaluator ev{std::optional<QString>(shipped())};
    // Ensures that a tag seen in the loop comes from the row's changes. It also shows that answers
    // reading "unknown" do not raise unknown_exists while the unknown_items list is empty.
    EXPECT_TRUE(ev.evaluate_tags(base).first.empty());

    QSet<QString> covered;
    for (const auto& c : kTagCases) {
        // Works on a copy of the baseline, so one row's changes cannot leak into the next. update
        // replaces the listed top-level keys and leaves the others alone.
        auto tags_for = [&](const char* changes) {
            Json answers = base;
            answers.update(J(changes));
            QStringList out;
            for (const auto& t : ev.evaluate_tags(answers).first) out << t.key;
            return out;
        };
        EXPECT_TRUE(tags_for(c.raises).contains(c.tag)) << c.tag << " " << c.raises;
        EXPECT_FALSE(tags_for(c.misses).contains(c.tag)) << c.tag << " " << c.misses;
        covered.insert(c.tag);
    }
    // Repeated rows count once, so urgency_rush with two rows adds one, and a tag without a row
    // makes the count fall short.
    EXPECT_EQ(covered.size(), kTags.size());
}

TEST_F(ShippedRulesTest, FormAnswersEndToEnd) {
    // Has to exist before the answers are built, so that messages from both the translation and
    // the evaluation are captured.
    varrow::util::LogCapture log;
    // Translates the form's own field names and values into the answers that the rules read, which
    // then go straight into the evaluation.
    const Json answers = build_gateway_answers(
        "nda", "discloser", J(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
              "signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m",
              "unknown_exists": "yes"})"),
        J(R"({"nda_personal_data": "yes", "nda_third_party_share": "unknown",
              "nda_highly_sensitive": "no"})"));
    const Json r = evaluate_gateway_answers(answers, shipped());
    EXPECT_EQ(r["score"], 90);
    EXPECT_EQ(r["level"], "red");
    // data_handling is critical, but it asks only for yellow and 90 is already red, so nothing was
    // overridden.
    EXPECT_EQ(r["critical_override"], false);
    // Arrays compare in order, so this fixes the order of the tags as well as their selection.
    // sharing_scope is absent because an unknown third-party share does not raise it.
    EXPECT_EQ(r["detected_tags"], J(R"(["data_handling", "template_theirs",
        "power_they_stronger", "urgency_rush", "unknown_exists"])"));
    // One risk point for each of the five detected tags; the next actions below come to the same
    // number.
    EXPECT_EQ(r["summary"]["risk_points"].size(), 5u);
    const Json& ds = r["decision_support"];
    // NDA roles score as unknown: the role-neutral variants answer.
    EXPECT_EQ(ds["next_actions"].size(), 5u);
    for (const auto& a : ds["next_actions"]) EXPECT_FALSE(a["ask"].get<std::string>().empty());
    // The loop after this compares the flag on all ten checks, so exactly one of them may ask for
    // a fact check.
    EXPECT_EQ(ds["checks"].size(), 10u);
    for (const auto& c : ds["checks"])
        EXPECT_EQ(c["needs_fact_check"], c["id"] == "unknown_exists.items_clarified")
            << c["id"].get<std::string>();
    // 90 - 14 - 16 - 10 - 12 - 12
    EXPECT_EQ(ds["score_simulation"], J(R"({"original_score": 90, "best_possible_score": 26,
                                            "best_possible_level": "yellow"})"));
    // Both counts must be zero; on failure the captured lines are printed to show which message
    // appeared.
    EXPECT_EQ(log.count("[WARNING]") + log.count("[ERROR]"), 0) << log.lines().join("\n");

    // A work contract on a custom specification without an acceptance test: orange at least.
    const Json work = build_gateway_answers(
        "work", "orderer", J(R"({"template_owner": "ours", "counterparty_power": "balanced",
              "signing_urgency": "no_rush", "deal_value_band": "lt_1m", "unknown_exists": "no"})"),
        J(R"({"work_acceptance_required": "no", "work_custom_spec": "yes",
              "work_on_site_or_system": "no"})"));
    const Json w = evaluate_gateway_answers(work, shipped());
    // unknown_exists is detected although the form answered "no" to the question of that name, so
    // that answer alone does not decide the tag.
    EXPECT_EQ(w["detected_tags"],
              J(R"(["acceptance_definition", "scope_creep", "unknown_exists"])"));
    // The parts add up to 48, inside the yellow band of 25 to 49.
    EXPECT_EQ(w["score"], 6 + 4 + 18 + 14 + 6);
    EXPECT_EQ(w["level"], "orange");  // 48 is yellow; the critical tag raises it
    // Unlike in the NDA case, the tag really moved the level, and that is what sets the flag.
    EXPECT_EQ(w["critical_override"], true);

    // Saying yes to one check of each tag takes 48 down to 32. Both tags are then removed, so
    // acceptance_definition no longer holds the level at orange and the yellow of the score itself
    // shows.
    const Json sim = simulate_score(
        w["score"], {"acceptance_definition", "scope_creep"},
        {"acceptance_definition.acceptance_terms_agreed", "scope_creep.change_control_agreed"},
        shipped());
    EXPECT_EQ(sim, J(R"({"projected_score": 32, "projected_level": "yellow",
        "removed_tags": ["acceptance_definition", "scope_creep"]})"));
}

}  // namespace
