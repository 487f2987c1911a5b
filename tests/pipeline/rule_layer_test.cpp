// The first-generation rule layer: the evaluator's conditions, score and level, and the weight
// engine, each against small rule files written for the case.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "engine_rules/rules_fixture.h"
#include "review/layer3_rule/gateway_rules.h"
#include "review/layer3_rule/risk_engine.h"
#include "support/param_names.h"
#include "util/errors.h"
#include "util/logging.h"

using namespace varrow::review;
using varrow::engine::RiskLevel;
using varrow::testing::J;
using varrow::util::Json;

namespace {

// One tag rule whose condition is `when`, as a YAML file.
QByteArray one_rule_file(const std::string& when) {
    // The condition goes in as JSON text, which YAML reads as a double-quoted scalar. Quotes,
    // brackets and leading blanks in a case such as contract_type in ['nda', 'sales'] therefore
    // reach the evaluator as written, not as YAML syntax.
    return QByteArray("derived_flags:\n  red_flag_rules:\n    - tag: t\n      when: ") +
           QByteArray::fromStdString(Json(when).dump()) + "\n";
}

// nested(2) gives "((a == 1))". The brackets balance at any depth, so a false result for a deep
// case comes from the depth and not from broken syntax.
std::string nested(int depth) {
    return std::string(depth, '(') + "a == 1" + std::string(depth, ')');
}

// One row: a condition, the answers it is tried on and whether it should hold. The condition is a
// std::string because nested() builds some of them at run time.
struct ConditionCase {
    // Becomes part of the gtest test name, so it must be unique in the table and use letters,
    // digits and underscores.
    const char* name;
    std::string when;
    // JSON text, parsed by J() in the test body. Its types matter: {"count": 3} and {"count": "3"}
    // are different answers.
    const char* answers;
    bool matched;
};

// The rows on "a == 1 or b == 2 and c exists" fix the precedence: it reads as a == 1 or (b == 2
// and c exists), so {"a": 1} matches, while the bracketed form fails on the same answers because c
// is missing. An unquoted value ends at "or": title == x or y is title == x, or the bare word y,
// which is false. The two nested rows share their answers, so the depth limit must lie between 20
// and 1000 brackets.
const ConditionCase kConditions[] = {
    {"in_list", "contract_type in ['nda', 'sales']", R"({"contract_type": "nda"})", true},
    {"unquoted_word", "contract_type == nda", R"({"contract_type": "nda"})", true},
    {"no_blank_before_operator", "contract_type==nda", R"({"contract_type": "nda"})", false},
    {"ne_on_missing_answer", "amount_range != 'lt_1m'", R"({})", true},
    {"not_in_a_text", "amount_range not in 'lt_1m'", R"({"amount_range": "lt_1m"})", true},
    {"brackets_group_or_first", "(a == 1 or b == 2) and c exists", R"({"a": 1})", false},
    {"and_binds_tighter_left", "a == 1 or b == 2 and c exists", R"({"a": 1})", true},
    {"and_binds_tighter_right", "a == 1 or b == 2 and c exists", R"({"b": 2})", false},
    {"and_binds_tighter_both", "a == 1 or b == 2 and c exists", R"({"b": 2, "c": "x"})", true},
    {"or_splits_unquoted_value", "title == x or y", R"({"title": "x"})", true},
    {"bare_word_is_no_condition", "title == x or y", R"({"title": "x or y"})", false},
    {"quoted_or_stays_whole", "title == 'x or y'", R"({"title": "x or y"})", true},
    {"true_is_a_boolean", "flag == true", R"({"flag": true})", true},
    {"true_is_not_a_text", "flag == true", R"({"flag": "true"})", false},
    {"three_is_a_number", "count == 3", R"({"count": 3})", true},
    {"three_is_not_a_text", "count == 3", R"({"count": "3"})", false},
    {"exists_blank_text", "note exists", R"({"note": "   "})", false},
    {"exists_empty_list", "note exists", R"({"note": []})", false},
    {"exists_text", "note exists", R"({"note": "x"})", true},
    {"unreadable_part_is_false_alone", "a == 1 or ()", R"({"a": 1})", true},
    {"unreadable_part_fails_and", "a == 1 and b", R"({"a": 1, "b": "x"})", false},
    {"nested_within_limit", nested(20), R"({"a": 1})", true},
    {"nested_1000_deep", nested(1000), R"({"a": 1})", false},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConditionCase. Without it a failure prints the raw bytes of the struct.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam() to a class that already has a fixture base; TestWithParam
// would bring in a second one.
class ConditionTest : public varrow::testing::RulesTest,
                      public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, TagFollowsTheCondition) {
    const ConditionCase& c = GetParam();
    const GatewayRuleEvaluator e(write("rules.yaml", one_rule_file(c.when)));
    const auto r = e.evaluate(J(c.answers));
    // A rule leaves a trace entry even when it does not match, so one entry is expected in both
    // outcomes. ASSERT stops the test here because the next lines index the trace.
    ASSERT_EQ(r.rule_trace.size(), 1u);
    EXPECT_EQ(r.rule_trace[0].matched, c.matched);
    EXPECT_EQ(r.active_tags.size(), c.matched ? 1u : 0u);
    // An unmatched rule has an empty object as its effects, not null and not a missing entry.
    EXPECT_EQ(r.rule_trace[0].effects, c.matched ? J(R"({"add_tag": "t"})") : Json::object());
}

// The generator replaces the default numeric suffix with the row name, so a single row can be
// picked with a filter such as *in_list.
INSTANTIATE_TEST_SUITE_P(Table, ConditionTest, ::testing::ValuesIn(kConditions),
                         [](const auto& info) { return std::string(info.param.name); });

// One row: a rule file, answers and item counts against the expected score and level.
struct ScoreCase {
    const char* name;
    std::string yaml;
    const char* answers;
    // Counts, not lists: items() turns this and the next field into that many made-up item names.
    int unknown;
    int uncertain;
    int score;
    RiskLevel level;
};

// The top band ends at 74, which leaves a score of 80 above every band and shows what the
// evaluator falls back to.
const char* const kThreeBands = R"(
levels:
  - {name: green, min: 0, max: 24}
  - {name: yellow, min: 25, max: 49}
  - {name: orange, min: 50, max: 74}
)";

// There are no levels here, so a case that needs bands appends its own. template_source has an
// "unknown" entry, which a missing answer takes for 10 points; urgency has none and adds nothing
// when missing. "yes" is quoted because YAML 1.1 reads the bare word as a boolean, and the key
// would no longer equal the text answer.
const std::string kPoints = R"(
scoring:
  base_points:
    template_source: {ours: 0, theirs: 80, unknown: 10}
    urgency: {today: 50}
  type_points:
    nda:
      personal_data_included: {"yes": 14, unknown: 8}
      confidential_kinds_contains: {tech: 5, trade: 7}
)";

// data_handling carries a critical level only in the live gateway's built-in table, not here.
const std::string kCritical = std::string(varrow::testing::kBands) + R"(
scoring:
  base_points:
    p: {low: 10, mid: 30, high: 90}
derived_flags:
  red_flag_rules:
    - {tag: urgent, when: flag == 'o', critical_level: orange}
    - {tag: data_handling, when: flag exists}
)";
// The last band has no name and ends at 49, so a score of 80 falls back to a band that cannot say
// its level.
const std::string kNoNameLast = R"(
levels:
  - {name: green, min: 0, max: 24}
  - {min: 25, max: 49}
)";

// The item bonuses do not grow evenly with the count: 18 / 4 and 12 / 5 would make about 7 for one
// of each, but the row expects 9. In the list answer row the 8 comes from the missing
// personal_data_included, tech and trade add 5 and 7, and "other" has no entry and adds nothing. A
// critical level raises the level but does not lower it: the orange tag turns 30 points from
// YELLOW to ORANGE and leaves 90 points at RED.
const ScoreCase kScores[] = {
    {"four_unknown_items_add_18", "{}", "{}", 4, 0, 18, RiskLevel::GREEN},
    {"five_uncertain_items_add_12", "{}", "{}", 0, 5, 12, RiskLevel::GREEN},
    {"both_bonuses", "{}", "{}", 1, 1, 9, RiskLevel::GREEN},
    {"raw_130_is_clamped_to_100", kPoints, R"({"template_source": "theirs", "urgency": "today"})",
     0, 0, 100, RiskLevel::GREEN},
    {"missing_answer_takes_unknown_points", kPoints, R"({})", 0, 0, 10, RiskLevel::GREEN},
    {"type_points_and_list_answer", kPoints,
     R"({"template_source": "ours", "contract_type": "nda",
         "confidential_kinds": ["tech", "trade", "other"]})",
     0, 0, 8 + 5 + 7, RiskLevel::GREEN},
    {"score_80_takes_the_last_band", (kPoints + kThreeBands), R"({"template_source": "theirs"})", 0,
     0, 80, RiskLevel::ORANGE},
    {"last_band_without_name_is_green", (kPoints + kNoNameLast), R"({"template_source": "theirs"})",
     0, 0, 80, RiskLevel::GREEN},
    {"yellow_without_tag", kCritical, R"({"p": "mid"})", 0, 0, 30, RiskLevel::YELLOW},
    {"orange_tag_lifts_yellow", kCritical, R"({"p": "mid", "flag": "o"})", 0, 0, 30,
     RiskLevel::ORANGE},
    {"orange_tag_leaves_red", kCritical, R"({"p": "high", "flag": "o"})", 0, 0, 90, RiskLevel::RED},
    {"no_built_in_critical_levels", kCritical, R"({"p": "low", "flag": "x"})", 0, 0, 10,
     RiskLevel::GREEN},
    {"no_bands_is_green", kPoints, R"({"template_source": "theirs"})", 0, 0, 80, RiskLevel::GREEN},
    {"clamp_from_the_file", "scoring: {clamp: {min: 20, max: 30}}", "{}", 0, 0, 20,
     RiskLevel::GREEN},
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ScoreTest : public varrow::testing::RulesTest,
                  public ::testing::WithParamInterface<ScoreCase> {};

// items(2) gives item0 and item1. Equal counts give equal lists, so the test can build the
// expected list afresh instead of keeping the one it passed in.
QStringList items(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("item%1").arg(i);
    return out;
}

TEST_P(ScoreTest, ScoreAndLevel) {
    const ScoreCase& c = GetParam();
    const GatewayRuleEvaluator e(write("rules.yaml", QByteArray::fromStdString(c.yaml)));
    // The lists are separate arguments beside the answers, and the bonuses follow from them.
    const auto r = e.evaluate(J(c.answers), items(c.unknown), items(c.uncertain));
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(r.level, c.level);
    // The result must hand both lists back unchanged and in order, also when they are empty.
    EXPECT_EQ(r.unknown_items, items(c.unknown));
    EXPECT_EQ(r.uncertain_items, items(c.uncertain));
}

INSTANTIATE_TEST_SUITE_P(Table, ScoreTest, ::testing::ValuesIn(kScores),
                         [](const auto& info) { return std::string(info.param.name); });

using EvaluatorTest = varrow::testing::RulesTest;

// Covers three orders and filters at once: tags sort by priority, equal priorities keep their file
// order, and rules with a blank condition or an empty tag drop out.
TEST_F(EvaluatorTest, TagsComeHighestPriorityFirstInFileOrder) {
    const GatewayRuleEvaluator e(write("rules.yaml", R"(
derived_flags:
  red_flag_rules:
    - {tag: first5, when: a exists, priority: 5, label: 最初}
    - {tag: skipped, when: "  "}
    - {tag: "", when: a exists}
    - {tag: second5, when: a exists, priority: 5}
    - {tag: never, when: b exists, priority: 99}
    - {tag: top10, when: a exists, priority: 10}
)"));
    // b is missing, so the rule with priority 99 does not match and must not take the first place.
    const auto r = e.evaluate(J(R"({"a": "x"})"));
    ASSERT_EQ(r.active_tags.size(), 3u);
    EXPECT_EQ(r.active_tags[0].key, "top10");
    EXPECT_EQ(r.active_tags[1].key, "first5");
    EXPECT_EQ(r.active_tags[1].label, "最初");
    EXPECT_EQ(r.active_tags[2].key, "second5");
    EXPECT_EQ(r.active_tags[2].label, "second5");  // label defaults to the tag
    // The trace stays in file order while the tags are sorted. It lists the unmatched rule too,
    // but not the two dropped ones.
    QStringList traced;
    for (const auto& t : r.rule_trace) traced << t.rule_id;
    EXPECT_EQ(traced, QStringList({"RF-first5", "RF-second5", "RF-never", "RF-top10"}));
}

// A missing file, broken YAML and an empty file all leave an evaluator that works without rules;
// the empty one does so silently.
TEST_F(EvaluatorTest, UnreadableFilesCountAsEmptyWithOneWarning) {
    for (const QString& path :
         {missing(), write("bad.yaml", "levels: [unclosed\n  - {name: : x"), write("e.yaml", "")}) {
        ::testing::internal::CaptureStdout();
        // Loading happens in the constructor, so the warning has to appear between the start and
        // the end of the capture.
        const GatewayRuleEvaluator e(path);
        // The capture ends before the checks, so their failure messages reach the real output, and
        // before the next round, since gtest allows one stdout capture at a time.
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The answers also name one unknown item, yet the expected 18 is the bonus for the four
        // passed as an argument. The list inside the answers does not change the score.
        const auto r = e.evaluate(J(R"({"unknown_items": ["x"]})"), items(4), {});
        EXPECT_EQ(r.score, 18) << path;
        EXPECT_EQ(r.level, RiskLevel::GREEN);
        EXPECT_TRUE(r.active_tags.empty());
        // Just the start of the line is compared, because the reason after the colon depends on
        // the kind of failure.
        const QString expected = QStringLiteral("[WARN] Failed to load %1: ").arg(path);
        if (path.endsWith("e.yaml"))
            EXPECT_EQ(out, "") << "an empty file is no error";
        else
            EXPECT_TRUE(QString::fromStdString(out).startsWith(expected)) << out;
    }
}

TEST_F(EvaluatorTest, BadFilesFailTheCaller) {
    // A list at the top level already fails in the constructor, unlike the files below, which load
    // and fail when evaluated.
    EXPECT_THROW(GatewayRuleEvaluator(write("list.yaml", "- a\n- b\n")), varrow::util::Error);
    const struct {
        const char* yaml;
        int score;
    } bad[] = {
        {"levels: [{name: green, max: 24}]", 0},                             // band without min
        {"levels: [{name: green, min: 0}]", 0},                              // band without max
        {"levels: [{min: 0, max: 24}, {name: red, min: 25, max: 100}]", 0},  // matched, no name
        {"derived_flags: {red_flag_rules: [{tag: t, when: a exists, priority: high}]}", 0},
        {"scoring: {base_points: {a: {unknown: lots}}}", 0},
    };
    int n = 0;
    for (const auto& b : bad) {
        // Built outside EXPECT_THROW, so an exception while loading one of these files would fail
        // the test.
        const GatewayRuleEvaluator e(write(QStringLiteral("b%1.yaml").arg(++n), b.yaml));
        // Empty answers are enough. The score of 0 falls in the nameless first band, which throws,
        // whereas a nameless band used as a fallback is green in the score table. The missing a
        // makes the evaluator read the "lots" points, and the bad priority throws although its
        // condition does not hold.
        EXPECT_THROW(e.evaluate(J("{}")), varrow::util::Error) << b.yaml;
    }
}

// ---------------------------------------------------------------------------------------------

class RiskEngineTest : public varrow::testing::RulesTest {
  protected:
    // Each call writes a new file, w1.yaml, w2.yaml and so on, so engines made in one test do not
    // share a file.
    RiskEngine from(const QByteArray& yaml) {
        return RiskEngine(write(QStringLiteral("w%1.yaml").arg(++n_), yaml));
    }
    // gtest builds a new fixture for each test, so the numbering starts again at w1.yaml.
    int n_ = 0;
};

// GREEN has no min, and the rows below show that it does not reach under zero: 0 is GREEN but -2
// is RED. Sums above 19 also lie outside the bands and come out RED.
const char* const kWeightBands = R"(
levels:
  - {name: GREEN, label: 安全, color: "#0f0", max: 9}
  - {name: YELLOW, label: 注意, color: "#ff0", min: 10, max: 19}
)";

// Weights lose their fraction toward zero, so 2.9 counts as 2 and -2.9 as -2. Flag and count give
// 5 + 2 = 7, and text takes that to 5.
TEST_F(RiskEngineTest, MatchesByTypeAndValueAndBandsTheSum) {
    const RiskEngine e = from(QByteArray(R"(
rules:
  flag_rule: {field: flag, value: true, weight: 5, description: 真偽, reason_template: 理由}
  count_rule: {field: count, value: 3, weight: 2.9}
  text_rule: {field: text, value: "3", weight: -2.9}
  spaced: {field: text2, value: "a", weight: 100}
  nothing: {field: absent, value: null, weight: 50}
)") + kWeightBands);
    // Values match by type as well as content: "true" and "3" miss the boolean and the number,
    // while 3.0 equals 3. Text is not trimmed, so " a" misses "a". A null value matches an answer
    // that is present and null, not one that is absent, or the rule "nothing" would show up in the
    // other rows.
    struct Row {
        const char* answers;
        int score;
        const char* level;
        QStringList keys;
    } rows[] = {
        {R"({"flag": true, "count": 3})", 7, "GREEN", {"flag_rule", "count_rule"}},
        {R"({"flag": "true", "count": "3"})", 0, "GREEN", {}},
        {R"({"count": 3.0, "text": "3"})", 0, "GREEN", {"count_rule", "text_rule"}},
        {R"({"flag": true, "count": 3, "text": "3", "text2": " a"})",
         5,
         "GREEN",
         {"flag_rule", "count_rule", "text_rule"}},
        {R"({"text2": "a"})", 100, "RED", {"spaced"}},
        {R"({"absent": null})", 50, "RED", {"nothing"}},
        {R"({"text": "3"})", -2, "RED", {"text_rule"}},  // below every band: not clamped
    };
    for (const auto& row : rows) {
        const RiskResult r = e.evaluate(J(row.answers));
        EXPECT_EQ(r.risk_score, row.score) << row.answers;
        EXPECT_EQ(r.risk_level, row.level) << row.answers;
        // Compared as a list, so the matched rules must also come in the order of the file.
        QStringList keys;
        for (const auto& m : r.matched_rules) keys << m.key;
        EXPECT_EQ(keys, row.keys) << row.answers;
    }
    // Comparing the dumped text pins how the numbers print: the weight 2.9 must appear as 2.
    // Missing description and reason_template come out as empty strings, not as absent keys.
    const Json d = RiskEngine::to_dict(e.evaluate(J(R"({"flag": true, "count": 3})")));
    EXPECT_EQ(d.dump(), J(R"({"risk_score": 7, "risk_level": "GREEN", "risk_label": "安全",
        "risk_color": "#0f0", "matched_rules": [
        {"key": "flag_rule", "weight": 5, "description": "真偽", "reason": "理由"},
        {"key": "count_rule", "weight": 2, "description": "", "reason": ""}]})")
                            .dump());
}

// With no file there are no bands, so a score of 0 is RED with a built-in label and color. The
// same score is GREEN under kWeightBands.
TEST_F(RiskEngineTest, NoWeightFileRatesEveryCaseZeroRed) {
    // Created before the engine, so the error is caught whether loading or evaluating logs it.
    varrow::util::LogCapture log;
    const RiskEngine e(missing());
    const RiskResult r = e.evaluate(J(R"({"anything": "yes"})"));
    EXPECT_EQ(r.risk_score, 0);
    EXPECT_EQ(r.risk_level, "RED");
    EXPECT_EQ(r.risk_label, "高リスク");
    EXPECT_EQ(r.risk_color, "#ef4444");
    EXPECT_TRUE(r.matched_rules.empty());
    // Exactly one error is expected for construction and evaluation together. The prefix stops
    // before the reason, which may vary.
    EXPECT_EQ(log.count("[ERROR] review.layer3_rule.risk_engine: "
                        "risk_weight_rules.yaml の読み込みに失敗: "),
              1)
        << log.lines().join("\n").toStdString();
}

TEST_F(RiskEngineTest, BadWeightFilesFailTheEvaluation) {
    // The level rows leave out name, label and color in turn; the last has a min that is not a
    // number.
    const char* bad[] = {
        "- a\n",
        "rules: [a, b]\n",
        "rules: {r: [1]}\n",
        "rules: {r: {field: a, value: 1, weight: heavy}}\n",
        "levels: [{label: x, color: y, min: 0, max: 10}]\n",
        "levels: [{name: x, color: y, min: 0, max: 10}]\n",
        "levels: [{name: x, label: y, min: 0, max: 10}]\n",
        "levels: [{name: x, label: y, color: z, min: low, max: 10}]\n",
    };
    for (const char* yaml : bad) {
        // Even a list at the top level must survive construction here, where GatewayRuleEvaluator
        // would throw. The error belongs to evaluate().
        const RiskEngine e = from(yaml);
        // The answer a = 1 matches the rule with the weight "heavy", so that weight is needed. The
        // level files have no rules, which leaves a score of 0, inside the 0 to 10 band.
        EXPECT_THROW(e.evaluate(J(R"({"a": 1})")), varrow::util::Error) << yaml;
    }
}

TEST_F(RiskEngineTest, KeywordsOfARule) {
    const QString path = write("k.yaml", R"(
rules:
  r1: {field: r1, value: x, keywords: [損害賠償, "", 42, 上限]}
  r2: {field: r2, value: x}
)");
    // Of the four entries the empty text and the number 42 are dropped, and the other two keep
    // their order.
    EXPECT_EQ(weight_rule_keywords("r1", path), QStringList({"損害賠償", "上限"}));
    // A rule without keywords, an unknown rule and a missing file all give an empty list and do
    // not throw.
    EXPECT_TRUE(weight_rule_keywords("r2", path).isEmpty());
    EXPECT_TRUE(weight_rule_keywords("r3", path).isEmpty());
    EXPECT_TRUE(weight_rule_keywords("r1", missing()).isEmpty());
}

}  // namespace
