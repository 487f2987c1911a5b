/*
 * Runs the gateway from form answers to the finished result. build_gateway_answers makes a
 * complete document, _to_engine_flat translates it into the scoring vocabulary, and
 * evaluate_gateway_answers scores it, raises tags and adds decision support from a YAML rule file.
 * simulate_score and calculate_confirmed_score then apply ticked checks using the same kind of
 * file. The tests write small rule files to fix each number, and also cover files that are
 * missing, broken or changed between calls. A missing file still gives an ordinary result, while a
 * broken one gives a fixed fallback.
 */
#include "engine/layer3_rules/gateway_runtime.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "engine/layer3_rules/scoring_engine.h"
#include "engine/layer3_rules/tag_condition.h"
#include "rules_fixture.h"
#include "util/errors.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::testing::J;
using varrow::testing::kBands;
using varrow::util::Json;
using varrow::util::json_line;

namespace {

// Supplies rule files and a quiet evaluate for the tests below. GoogleTest makes a new fixture
// object for each test, so the file numbering starts again every time.
class GatewayRuntimeTest : public varrow::testing::RulesTest {
  protected:
    // Evaluates while capturing what goes straight to standard output.
    Json evaluate(const Json& answers, const QString& path, QString* console = nullptr) {
        ::testing::internal::CaptureStdout();
        // Runs between the start and the end of the capture, so warnings printed directly do not
        // clutter the test output and can be handed to the caller.
        Json out = evaluate_gateway_answers(answers, path);
        const QString text = QString::fromStdString(::testing::internal::GetCapturedStdout());
        if (console) *console = text;
        return out;
    }
    // Gives each rule text a name not yet used in the test (g1.yaml, g2.yaml and so on), so that
    // one rule set cannot be mistaken for another that was loaded earlier.
    QString file(const QByteArray& yaml) {
        return write(QStringLiteral("g%1.yaml").arg(++n_), yaml);
    }
    int n_ = 0;
};

// The shared NDA case. It mixes known answers, an open one (nda_third_party_share) and the general
// unknown_exists "yes", so that both ways of being unknown are covered.
Json nda_example() {
    return build_gateway_answers(
        "nda", "discloser", J(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
              "signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m",
              "unknown_exists": "yes"})"),
        J(R"({"nda_personal_data": "yes", "nda_third_party_share": "unknown",
              "nda_highly_sensitive": "no"})"));
}

// Follows one case through every stage. The JSON is compared as a line of text, so key order
// counts as well as values.
TEST_F(GatewayRuntimeTest, WorkedExampleWithoutARuleFile) {
    const Json answers = nda_example();
    EXPECT_EQ(json_line(answers),
              R"({"schema_version": "1.0", "contract_type": "nda", "our_role": "discloser", )"
              R"("common": {"template_owner": "theirs", "counterparty_power": "they_stronger", )"
              R"("signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m", )"
              R"("unknown_exists": "yes"}, "type_specific": {"nda_personal_data": "yes", )"
              R"("nda_third_party_share": "unknown", "nda_highly_sensitive": "no"}, )"
              R"("meta": {"answered_by": "sales"}})");
    // Form values are mapped, not copied: within_3_business_days becomes 3days, 1m_to_10m becomes
    // lt_5m, and discloser has no client or vendor counterpart, so the role is unknown.
    const Json flat = _to_engine_flat(answers);
    EXPECT_EQ(
        json_line(flat),
        R"({"contract_type": "nda", "our_role": "unknown", "term_type": "unknown", )"
        R"("template_source": "theirs", "power_balance": "they_stronger", "urgency": "3days", )"
        R"("amount_range": "lt_5m", "personal_data_included": "yes", )"
        R"("counterparty_receivers": "unknown", "confidential_kinds": []})");
    // Not every "unknown" in the flat map counts: our_role and term_type are left out.
    // general_unknown stands for the unknown_exists answer and has no flat field of its own.
    EXPECT_EQ(_collect_unknown_items(answers, flat),
              (QStringList{"general_unknown", "counterparty_receivers"}));

    // Has to exist before the evaluation, so that it is there to collect the messages.
    varrow::util::LogCapture log;
    QString console;
    const Json result = evaluate(answers, missing(), &console);
    // With no rules there are no tags and no checks, so the best possible score equals the
    // original 90.
    EXPECT_EQ(json_line(result),
              QString::fromUtf8(
                  R"({"schema_version": "1.0", "score": 90, "level": "red", )"
                  R"("level_label": "RED（高リスク）", "detected_tags": [], )"
                  R"("detected_tag_details": [], "critical_override": false, )"
                  R"("summary": {"risk_points": []}, "decision_support": {"next_actions": [], )"
                  R"("checks": [], "score_simulation": {"original_score": 90, )"
                  R"("best_possible_score": 90, "best_possible_level": "red"}}})"));
    // Each reader of the unreadable file reports it: the scoring engine and the tag evaluator
    // on standard output, decision support in the log.
    // (The log is echoed on standard output too; only the plain lines are counted here.)
    const QStringList lines =
        console.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^\\[WARN\\] "));
    // The closing bracket in the pattern keeps [WARNING] lines of the log out. The order of the
    // two lines shows that scoring reads the file before the tags are evaluated.
    ASSERT_EQ(lines.size(), 2) << console;
    EXPECT_TRUE(lines[0].startsWith("[WARN] Failed to load YAML: cannot open ")) << console;
    EXPECT_TRUE(lines[0].endsWith(", using defaults")) << console;
    EXPECT_TRUE(lines[1].startsWith("[WARN] TagEvaluator: Failed to load YAML: cannot open "))
        << console;
    EXPECT_TRUE(lines[1].endsWith(", using empty rules")) << console;
    EXPECT_EQ(log.count("[WARNING] engine.layer3_rules.gateway_runtime: "
                        "risk_weight_rules.yaml の読み込みに失敗\n"),
              1)
        << log.lines().join("\n");
    // A file that cannot be opened is a warning only; the result is a normal one, not the
    // fallback.
    EXPECT_EQ(log.count("[ERROR]"), 0) << log.lines().join("\n");
}

// An empty text is treated like a missing answer: the type becomes "other" and the rest "unknown".
// A missing unknown_exists becomes "yes", so silence counts as uncertainty. A null type_specific
// becomes an empty object.
TEST_F(GatewayRuntimeTest, BuildingFillsDefaultsAndDropsUnknownCommonKeys) {
    EXPECT_EQ(
        json_line(
            build_gateway_answers("", "", J(R"({"extra": "x", "template_owner": ""})"), Json())),
        R"({"schema_version": "1.0", "contract_type": "other", "our_role": "unknown", )"
        R"("common": {"template_owner": "unknown", "counterparty_power": "unknown", )"
        R"("signing_urgency": "unknown", "deal_value_band": "unknown", )"
        R"("unknown_exists": "yes"}, "type_specific": {}, "meta": {"answered_by": "sales"}})");
}

TEST_F(GatewayRuntimeTest, FormAnswersTranslateIntoTheScoringVocabulary) {
    const Json common = J(R"({"template_owner": "both", "counterparty_power": "balanced",
        "signing_urgency": "no_rush", "deal_value_band": "10m_to_30m", "unknown_exists": "no"})");
    const Json service =
        build_gateway_answers("service", "contractor", common,
                              J(R"({"service_subcontracting": "yes", "service_system_access": "no",
              "service_data_handling": "unknown", "work_custom_spec": "yes"})"));
    // Only fields belonging to the type appear in the flat map: the stray work_custom_spec leaves
    // no change_likelihood in a service contract.
    const Json sflat = _to_engine_flat(service);
    EXPECT_EQ(json_line(sflat),
              R"({"contract_type": "outsourcing", "our_role": "vendor", "term_type": "unknown", )"
              R"("template_source": "ours", "power_balance": "equal", "urgency": "normal", )"
              R"("amount_range": "lt_30m", "subcontract": "yes", "in_our_env": "no", )"
              R"("deliverable": "unknown"})");
    // term_type is unknown here too but is not collected, since the form offers no question for it
    // in these answers.
    EXPECT_EQ(_collect_unknown_items(service, sflat), QStringList{"deliverable"});

    const Json work =
        build_gateway_answers("work", "orderer", common,
                              J(R"({"work_acceptance_required": "yes", "work_custom_spec": "yes",
              "work_on_site_or_system": "no"})"));
    const Json wflat = _to_engine_flat(work);
    EXPECT_EQ(wflat["our_role"], "client");
    EXPECT_EQ(wflat["completion_condition"], "unknown");
    EXPECT_EQ(wflat["change_likelihood"], "low");
    // Collected from the translated fields, not from the form's keys: the form has no unknown
    // answer here, yet completion_condition is reported.
    EXPECT_EQ(_collect_unknown_items(work, wflat), QStringList{"completion_condition"});

    const Json sensitive = build_gateway_answers(
        "nda", "mutual", common, J(R"({"nda_personal_data": "no", "nda_third_party_share": "no",
              "nda_highly_sensitive": "yes"})"));
    const Json nflat = _to_engine_flat(sensitive);
    // A yes/no answer becomes a list: "yes" gives ["tech"], while "no" in the example above gives
    // an empty list.
    EXPECT_EQ(nflat["confidential_kinds"], Json::array({"tech"}));
    EXPECT_EQ(nflat["counterparty_receivers"], "only_entity");
    // unknown_exists is "no" here, so general_unknown is not added either.
    EXPECT_TRUE(_collect_unknown_items(sensitive, nflat).isEmpty());

    // Sales, leases and other types ask nothing type-specific and score as unknown types.
    const Json sale =
        build_gateway_answers("sale", "seller", common, J(R"({"nda_personal_data": "yes"})"));
    EXPECT_EQ(json_line(_to_engine_flat(sale)),
              R"({"contract_type": "unknown", "our_role": "vendor", "term_type": "unknown", )"
              R"("template_source": "ours", "power_balance": "equal", "urgency": "normal", )"
              R"("amount_range": "lt_30m"})");
    // Roles fold into two sides: the three here count as client, while seller and contractor above
    // count as vendor.
    for (const char* role : {"lessor", "buyer", "client"})
        EXPECT_EQ(_to_engine_flat(build_gateway_answers("lease", role, common, {}))["our_role"],
                  "client");
    // Any role that fits neither side becomes unknown and is not rejected.
    for (const char* role : {"recipient", "custom", "anything"})
        EXPECT_EQ(_to_engine_flat(build_gateway_answers("lease", role, common, {}))["our_role"],
                  "unknown");
}

TEST_F(GatewayRuntimeTest, ListAnswersScoreThroughContainsPoints) {
    // Awards 8 points when the list contains tech. This kind of rule looks inside a list, unlike
    // rules that compare a single value.
    const QString path = file(R"(
scoring:
  type_points:
    nda:
      confidential_kinds_contains: {tech: 8}
)");
    const Json yes = build_gateway_answers("nda", "", J(R"({"unknown_exists": "no",
        "template_owner": "ours"})"),
                                           J(R"({"nda_highly_sensitive": "yes"})"));
    // The copy differs in one answer, so the gap of 8 points can come from nowhere else.
    Json no = yes;
    no["type_specific"]["nda_highly_sensitive"] = "no";
    // Common unknowns (3) and the two other NDA answers (2) cap at 18 either way.
    EXPECT_EQ(evaluate(yes, path)["score"], 18 + 8);
    EXPECT_EQ(evaluate(no, path)["score"], 18);
}

TEST_F(GatewayRuntimeTest, CriticalOverrideComparesWithTheBandOfTheScore) {
    // The "x" answers are neither unknown nor in the vocabulary, so they add no points and no
    // unknown bonus. Only template_source is left to score.
    const Json answers = build_gateway_answers("other", "", J(R"({"template_owner": "theirs",
        "counterparty_power": "x", "signing_urgency": "x", "deal_value_band": "x",
        "unknown_exists": "no"})"),
                                               {});
    // Leaves a gap between 20 and 30 on purpose. The score of 25 falls into no band; the level
    // then reads red and the override flag is set, although the file has no tag rules at all.
    const QString gap = file(R"(
scoring:
  base_points:
    template_source: {theirs: 25}
levels:
  - {name: green, min: 0, max: 20}
  - {name: red, min: 30, max: 100}
)");
    Json r = evaluate(answers, gap);
    EXPECT_EQ(r["score"], 25);
    EXPECT_EQ(r["level"], "red");
    EXPECT_EQ(r["critical_override"], true);

    // purple is a band name but not a RiskLevel code, so the level falls back to green. The flag
    // is still set, because the level shown is not the band's own name.
    r = evaluate(answers, file("levels:\n  - {name: purple, min: 0, max: 100}\n"));
    EXPECT_EQ(r["level"], "green");
    EXPECT_EQ(r["level_label"], "GREEN（低リスク）");
    EXPECT_EQ(r["critical_override"], true);

    // Here the flag comes from a tag: acceptance_definition lifts a score of 0 to orange. The
    // exists test holds even though the type "other" is scored as unknown.
    r = evaluate(answers, file(QByteArray(kBands) + R"(
derived_flags:
  red_flag_rules:
    - {tag: acceptance_definition, when: "contract_type exists"}
)"));
    EXPECT_EQ(r["score"], 0);
    EXPECT_EQ(r["level"], "orange");
    EXPECT_EQ(r["critical_override"], true);
}

TEST_F(GatewayRuntimeTest, AtMostFiveRiskPointsInTagOrder) {
    // data_handling stands first but has the lowest priority, so the expected order can only come
    // from sorting by priority, highest first.
    const QString path = file(R"(
derived_flags:
  red_flag_rules:
    - {tag: data_handling, when: "contract_type exists", priority: 20}
    - {tag: template_theirs, when: "contract_type exists", priority: 80, label: 相手方ひな形}
    - {tag: house_rule, when: "contract_type exists", priority: 75}
    - {tag: urgency_rush, when: "contract_type exists", priority: 70}
    - {tag: power_they_stronger, when: "contract_type exists", priority: 60}
    - {tag: large_amount, when: "contract_type exists", priority: 50}
    - {tag: unknown_exists, when: "contract_type exists", priority: 40}
    - {tag: uncertain_exists, when: "contract_type exists", priority: 30}
)");
    const Json r = evaluate(build_gateway_answers("nda", "", {}, {}), path);
    EXPECT_EQ(r["detected_tags"],
              J(R"(["template_theirs", "house_rule", "urgency_rush", "power_they_stronger",
                    "large_amount", "unknown_exists", "uncertain_exists", "data_handling"])"));
    EXPECT_EQ(r["detected_tag_details"][0], J(R"({"key": "template_theirs",
        "label": "相手方ひな形", "priority": 80})"));
    // Without a label in the rule, the tag's key serves as its label.
    EXPECT_EQ(r["detected_tag_details"][1]["label"], "house_rule");
    QStringList points;
    for (const auto& p : r["summary"]["risk_points"])
        points << QString::fromStdString(p.get<std::string>());
    // house_rule has no risk text and is skipped without using up a place, so unknown_exists,
    // sixth among the tags, is still the fifth point. The last two are cut.
    EXPECT_EQ(points,
              (QStringList{tag_risk_point("template_theirs"), tag_risk_point("urgency_rush"),
                           tag_risk_point("power_they_stronger"), tag_risk_point("large_amount"),
                           tag_risk_point("unknown_exists")}));
    // No bands in the file: data_handling raises the level to yellow.
    EXPECT_EQ(r["level"], "yellow");
    EXPECT_EQ(r["critical_override"], true);
}

// Each tag stands for one playbook case: t1 merges role and common parts, t2 has no variant for
// the client, t3 has an empty one, t4 an empty ask, t5 a list of actions and t6 only a common
// variant. The unknown bonus is 0, so an unknown urgency gives exactly 50 points. Bands are not
// included; the tests put kBands in front.
const char* kSupportRules = R"(
scoring:
  base_points:
    urgency: {unknown: 50}
  unknown_bonus: {per_item: 0}
derived_flags:
  red_flag_rules:
    - {tag: t1, when: "contract_type exists", priority: 60}
    - {tag: t2, when: "contract_type exists", priority: 50}
    - {tag: t3, when: "contract_type exists", priority: 40}
    - {tag: t4, when: "contract_type exists", priority: 30}
    - {tag: t5, when: "contract_type exists", priority: 20}
    - {tag: t6, when: "contract_type exists", priority: 10}
negotiation_playbook:
  by_tag:
    t1:
      title: T1
      role_variants:
        client: {ask: c-ask, fallback: c-fb, evidence: [c-ev]}
        common: {ask: common-ask}
      common: {evidence: [e-common], clause_targets: [ct]}
    t2:
      role_variants:
        vendor: {ask: v-ask}
    t3:
      role_variants:
        client: {}
        common: {ask: never}
    t4:
      role_variants:
        client: {ask: ''}
    t5:
      title: T5
      actions:
        - {ask: ''}
        - {ask: a2, evidence: [e], clause_targets: [c]}
    t6:
      role_variants:
        common: {ask: common-only}
negotiation_adjustments:
  by_tag:
    t1:
      initial_points: 12
      checks:
        - {id: t1.a, label: A, related_fields: [urgency], when_yes: {score_delta: -10, remove_tags: [t1, t9]}}
        - {id: t1.b, when_yes: {score_delta: -8, remove_tags: [t1]}}
    t5:
      checks:
        - {id: t5.a, related_fields: [amount_range], when_yes: {score_delta: -8}}
        - {id: t5.b, when_yes: {score_delta: 3}}
    t6:
      initial_points: 2
      checks:
        - {id: t6.up, related_fields: [general_unknown], when_yes: {score_delta: 5}}
)";

TEST_F(GatewayRuntimeTest, DecisionSupportFromPlaybookAndAdjustments) {
    const QString path = file(QByteArray(kBands) + kSupportRules);
    // The urgency is left out so that it becomes unknown, while the amount is given. That
    // difference decides needs_fact_check below.
    const Json answers = build_gateway_answers(
        "other", "client", J(R"({"deal_value_band": "lt_1m", "unknown_exists": "no"})"), {});
    const Json r = evaluate(answers, path);
    EXPECT_EQ(r["score"], 50);
    EXPECT_EQ(r["level"], "orange");
    const Json& ds = r["decision_support"];
    // For t1 the client's ask wins over the common variant, and the evidence lists are joined, the
    // role's first. t2, t3 and t4 give nothing: an empty client variant does not fall back to the
    // common one, but t6, with no client variant, does. Entries in an actions list are kept even
    // with an empty ask, as t5 shows.
    EXPECT_EQ(ds["next_actions"], J(R"([
        {"tag": "t1", "title": "T1", "priority": 60, "ask": "c-ask", "fallback": "c-fb",
         "evidence": ["c-ev", "e-common"], "clause_targets": ["ct"]},
        {"tag": "t5", "title": "T5", "priority": 20, "ask": "", "fallback": "",
         "evidence": [], "clause_targets": []},
        {"tag": "t5", "title": "T5", "priority": 20, "ask": "a2", "fallback": "",
         "evidence": ["e"], "clause_targets": ["c"]},
        {"tag": "t6", "title": "", "priority": 10, "ask": "common-only", "fallback": "",
         "evidence": [], "clause_targets": []}])"));
    // needs_fact_check is true only where a related field is unknown. That holds for t1.a with
    // urgency; amount_range is known, and general_unknown does not apply because unknown_exists is
    // "no".
    EXPECT_EQ(ds["checks"], J(R"([
        {"tag": "t1", "id": "t1.a", "label": "A", "score_delta": -10, "remove_tags": ["t1", "t9"],
         "needs_fact_check": true},
        {"tag": "t1", "id": "t1.b", "label": "", "score_delta": -8, "remove_tags": ["t1"],
         "needs_fact_check": false},
        {"tag": "t5", "id": "t5.a", "label": "", "score_delta": -8, "remove_tags": [],
         "needs_fact_check": false},
        {"tag": "t5", "id": "t5.b", "label": "", "score_delta": 3, "remove_tags": [],
         "needs_fact_check": false},
        {"tag": "t6", "id": "t6.up", "label": "", "score_delta": 5, "remove_tags": [],
         "needs_fact_check": false}])"));
    // t1 is limited to -12 (not -18), t5 has no limit (-5), positive t6 is never limited.
    EXPECT_EQ(ds["score_simulation"], J(R"({"original_score": 50, "best_possible_score": 38,
                                            "best_possible_level": "yellow"})"));

    // The same file, simulated.
    const QStringList tags = {"t1", "t5", "t6"};
    // 50 - 12 + 3 = 41: the two t1 checks add up to -18 but are held to the tag's 12 initial
    // points. The unlisted id is ignored, t1 is named once although two checks remove it, and t9
    // is listed although it was not among the tags.
    EXPECT_EQ(simulate_score(50, tags, {"t1.a", "t1.b", "t5.b", "zz.none"}, path),
              J(R"({"projected_score": 41, "projected_level": "yellow",
                    "removed_tags": ["t1", "t9"]})"));
    // A ticked check counts only if its tag is among those passed in, so t1.a changes nothing for
    // t5.
    EXPECT_EQ(simulate_score(50, {"t5"}, {"t1.a"}, path),
              J(R"({"projected_score": 50, "projected_level": "orange", "removed_tags": []})"));
    // Same arithmetic under other key names: 50 - 8 = 42.
    EXPECT_EQ(calculate_confirmed_score(50, tags, {"t5.a"}, path),
              J(R"({"confirmed_score": 42, "confirmed_level": "yellow", "removed_tags": []})"));
}

TEST_F(GatewayRuntimeTest, SimulationUsesBandsOnlyAndBoundsTheScore) {
    const QString path = file(QByteArray(kBands) + kSupportRules);
    // The result is held to 0 to 100, even when no check is ticked and the score passed in is
    // already outside.
    EXPECT_EQ(simulate_score(130, {}, {}, path),
              J(R"({"projected_score": 100, "projected_level": "red", "removed_tags": []})"));
    EXPECT_EQ(simulate_score(-4, {}, {}, path)["projected_score"], 0);
    // A card raised to orange by a critical tag shows the band's level once a check is ticked.
    EXPECT_EQ(simulate_score(30, {"t5"}, {"t5.b"}, path)["projected_level"], "yellow");

    // A text or null is refused by throwing. Unlike evaluate_gateway_answers, the simulation has
    // no fallback result, so its callers must handle the error.
    EXPECT_THROW(simulate_score(Json("abc"), {}, {}, path), varrow::util::Error);
    EXPECT_THROW(simulate_score(Json(), {}, {}, path), varrow::util::Error);
    // The quotes make the delta a YAML string. It is not converted to a number, even though it
    // looks like one.
    const QString quoted = file(R"(
negotiation_adjustments:
  by_tag:
    t1:
      checks:
        - {id: t1.a, when_yes: {score_delta: '-10'}}
)");
    EXPECT_THROW(simulate_score(50, {"t1"}, {"t1.a"}, quoted), varrow::util::Error);
}

TEST_F(GatewayRuntimeTest, UnreadableFileInSimulationCountsAsEmpty) {
    varrow::util::LogCapture log;
    // Without a file there are no checks to apply, so the ticked t1.a is ignored and 60 stays 60.
    EXPECT_EQ(simulate_score(60, {"t1"}, {"t1.a"}, missing()),
              J(R"({"projected_score": 60, "projected_level": "green", "removed_tags": []})"));
    EXPECT_EQ(simulate_score(80, {}, {}, missing())["projected_level"], "red");
    // One warning for each of the two calls: a failed read is reported again every time.
    EXPECT_EQ(log.count("[WARNING] engine.layer3_rules.gateway_runtime: "
                        "risk_weight_rules.yaml の読み込みに失敗\n"),
              2)
        << log.lines().join("\n");
}

// Both levels come from one evaluation without a file, but by separate routes. Scoring uses its
// own defaults and puts 60 in orange; the simulation gives green, as simulate_score does for 60 in
// the test above. The better level here is not the effect of any check.
TEST_F(GatewayRuntimeTest, MissingFileLevelsDifferBetweenScoreAndBestPossible) {
    const Json answers = build_gateway_answers(
        "service", "client", J(R"({"template_owner": "theirs", "counterparty_power": "balanced",
              "signing_urgency": "within_1_week", "deal_value_band": "10m_to_30m",
              "unknown_exists": "no"})"),
        J(R"({"service_subcontracting": "yes", "service_system_access": "no",
              "service_data_handling": "no"})"));
    const Json r = evaluate(answers, missing());
    EXPECT_EQ(r["score"], 60);
    EXPECT_EQ(r["level"], "orange");
    EXPECT_EQ(r["decision_support"]["score_simulation"]["best_possible_level"], "green");
}

TEST_F(GatewayRuntimeTest, BrokenRuleFilesGiveTheFallbackResult) {
    // The faults lie in different stages: some stop the file from being read as rules, others
    // surface in tags, bands or decision support. Whatever the stage, no partial result may come
    // out. An empty file counts as broken, unlike a missing one.
    const QByteArray broken[] = {
        "- a\n- b\n",                                       // not a map
        "",                                                 // empty
        "derived_flags:\n  red_flag_rules:\n    - text\n",  // rule not a map
        "derived_flags:\n  red_flag_rules:\n    - {tag: t, when: \"contract_type exists\", "
        "priority: high}\n",                       // priority
        "levels:\n  - {name: green, max: 100}\n",  // band without min
        "derived_flags:\n  red_flag_rules:\n    - {tag: t, when: \"contract_type exists\"}\n"
        "negotiation_adjustments:\n  by_tag:\n    t:\n      checks:\n"
        "        - {id: x, when_yes: {score_delta: much}}\n",  // delta not a number
    };
    // Readers must cope with this shape: score is null, "unknown" is not a RiskLevel code,
    // score_simulation is empty and detected_tag_details is absent.
    const QString expected = QString::fromUtf8(
        R"({"schema_version": "1.0", "score": null, "level": "unknown", "level_label": "判定不能", )"
        R"("detected_tags": [], "critical_override": false, "summary": {"risk_points": )"
        R"(["リスク判定の実行中にエラーが発生しました"]}, "decision_support": {"next_actions": [], )"
        R"("checks": [], "score_simulation": {}}})");
    for (const auto& yaml : broken) {
        // A new capture for each file, so the count of one error applies to that file alone.
        varrow::util::LogCapture log;
        const Json r = evaluate(nda_example(), file(yaml));
        EXPECT_EQ(json_line(r), expected) << yaml.constData();
        EXPECT_EQ(log.count("[ERROR]"), 1) << log.lines().join("\n");
        // The message as it is, the error on the line after it.
        EXPECT_EQ(log.count("[ERROR] engine.layer3_rules.gateway_runtime: gateway evaluation "
                            "failed — returning fallback result\n"),
                  1)
            << log.lines().join("\n");
    }
    // Answers that are no document at all fail the same way.
    EXPECT_EQ(json_line(evaluate(J(R"(["nda"])"), file(kBands))), expected);
}

TEST_F(GatewayRuntimeTest, AConditionThatDoesNotReadRaisesNoTagButEvaluationGoesOn) {
    // The single = does not parse. The example's template_source is theirs, so the tag would
    // appear if the condition were read as ==; its absence shows that the rule is dropped and not
    // repaired.
    const QString path = file(QByteArray(kBands) + R"(
derived_flags:
  red_flag_rules:
    - {tag: template_theirs, when: "template_source = theirs"}
    - {tag: urgency_rush, when: "urgency == '3days'"}
)");
    varrow::util::LogCapture log;
    const Json r = evaluate(nda_example(), path);
    EXPECT_EQ(r["detected_tags"], J(R"(["urgency_rush"])"));
    // One bad condition gives one warning that names the rule as RF- plus its tag, and the rule
    // after it still takes effect.
    EXPECT_EQ(log.count("[WARNING]"), 1) << log.lines().join("\n");
    EXPECT_TRUE(log.contains("RF-template_theirs"));
}

TEST_F(GatewayRuntimeTest, RuleFileIsParsedOnceWhileUnchanged) {
    const QString path = file(QByteArray(kBands) +
                              "derived_flags:\n  red_flag_rules:\n"
                              "    - {tag: a, when: \"contract_type exists\"}\n");
    // Holding this pointer keeps the first rule set alive, so a later one cannot reuse its address
    // and the comparisons of pointers below stay meaningful.
    const auto first = load_rule_file(path);
    EXPECT_EQ(load_rule_file(path).get(), first.get());
    // Parsed conditions are kept as well: the same text with the same mode returns the same
    // object.
    EXPECT_EQ(first->condition("x == 1", UnreadablePart::REFUSES_WHOLE).get(),
              first->condition("x == 1", UnreadablePart::REFUSES_WHOLE).get());
    EXPECT_EQ(evaluate(nda_example(), path)["detected_tags"], J(R"(["a"])"));
    // Evaluating in between neither replaces nor reloads the shared rule set.
    EXPECT_EQ(load_rule_file(path).get(), first.get());

    // Same path, new content. The tag bb also makes the file one byte longer, so it differs in
    // size even if both writes get the same time stamp.
    write(QFileInfo(path).fileName(), QByteArray(kBands) +
                                          "derived_flags:\n  red_flag_rules:\n"
                                          "    - {tag: bb, when: \"contract_type exists\"}\n");
    EXPECT_NE(load_rule_file(path).get(), first.get());
    EXPECT_EQ(evaluate(nda_example(), path)["detected_tags"], J(R"(["bb"])"));

    QFile::remove(path);
    // After removal the old rules are no longer served. The call still returns an object, and
    // callers tell from readable() that there is no file behind it.
    EXPECT_FALSE(load_rule_file(path)->readable());
}

}  // namespace
