/*
 * Checks how a rule set turns answers into a score and a score into a level. Each test builds an
 * engine from the built-in rules or from a small YAML file, then calls calculate_score,
 * determine_level or both. The score comes from points per answer plus bonuses for unknown and
 * uncertain items, clamped and cut to a whole number. The level comes from the band that holds the
 * score, and critical tags can lift it but not lower it. Text that cannot be read as YAML falls
 * back to the built-in rules, while readable YAML of the wrong shape throws.
 */
#include "engine/layer3_rules/scoring_engine.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"
#include "util/errors.h"

using namespace varrow::engine;
using varrow::testing::J;
using varrow::testing::kBands;
using varrow::util::Json;

namespace {

// Gives the tests two ways to get an engine, on top of the temporary folder and the cache reset
// that RulesTest does before each test.
class ScoringEngineTest : public varrow::testing::RulesTest {
  protected:
    // The built-in rule set, through a path that does not exist.
    ScoringEngine builtin() {
        ::testing::internal::CaptureStdout();
        // Loading from a missing path prints a fallback line, so stdout is captured to keep it out
        // of the test output. The capture has to be ended before another one starts, because gtest
        // allows only one at a time.
        ScoringEngine e{std::optional<QString>(missing())};
        ::testing::internal::GetCapturedStdout();
        return e;
    }
    // Each call writes to a new name (f1.yaml, f2.yaml and so on), so two rule sets in one test
    // never share a path. That matters because the rule file cache is cleared only in SetUp, not
    // between calls.
    ScoringEngine from(const QByteArray& yaml) {
        return ScoringEngine{
            std::optional<QString>(write(QStringLiteral("f%1.yaml").arg(++n_), yaml))};
    }
    int n_ = 0;
};

TEST_F(ScoringEngineTest, BuiltInRulesScoreTheWorkedExample) {
    const ScoringEngine e = builtin();
    const Json answers = J(R"({"contract_type": "nda", "template_source": "theirs",
        "power_balance": "they_stronger", "urgency": "3days", "amount_range": "lt_5m",
        "term_type": "unknown", "personal_data_included": "yes",
        "counterparty_receivers": "unknown"})");
    // Unknown and uncertain items are passed as separate lists, not read from the answers. Their
    // names play no part in the points here, so "a" and "b" simply count as two unknown items.
    const int score = e.calculate_score(answers, {"a", "b"}, {});
    EXPECT_EQ(score, 90);
    const auto [level, band] = e.determine_level(score);
    EXPECT_EQ(level, RiskLevel::RED);
    EXPECT_EQ(band, J(R"({"name": "red", "min": 75, "max": 100, "alert_severity": "critical",
                          "approval_tone": "strict"})"));
    // Shows that the missing path really led to the built-in rules, so the score above belongs to
    // them.
    EXPECT_EQ(e.rules(), builtin_scoring_rules());
    EXPECT_EQ(e.levels().size(), 4u);
    EXPECT_TRUE(e.scoring().contains("base_points"));
}

TEST_F(ScoringEngineTest, AbsentAnswersScoreTheirUnknownPointsAndPenaltiesAreCapped) {
    const ScoringEngine e = builtin();
    const Json best = J(R"({"template_source": "ours", "power_balance": "we_stronger",
                            "urgency": "normal", "amount_range": "lt_1m"})");
    EXPECT_EQ(e.calculate_score(best, {}, {}), 4);  // term_type absent: its unknown 4

    // With term_type answered the total is 0, so the expectations that follow show the bonus or
    // the changed answers alone.
    Json full = best;
    full["term_type"] = "one_off";
    EXPECT_EQ(e.calculate_score(full, {}, {}), 0);
    const QStringList five = {"a", "b", "c", "d", "e"};
    // Five unknown items stop at the cap of 18 and five uncertain ones at 12. One of each gives 9,
    // which is below either cap.
    EXPECT_EQ(e.calculate_score(full, five, {}), 18);
    EXPECT_EQ(e.calculate_score(full, {}, five), 12);
    EXPECT_EQ(e.calculate_score(full, {"a"}, {"b"}), 9);

    // A value the point map does not list, or a list, scores the map's unknown points.
    Json odd = full;
    odd["urgency"] = "someday";
    odd["amount_range"] = Json::array({"lt_1m"});
    // 8 is the unknown entry for urgency and 6 the one for amount_range.
    EXPECT_EQ(e.calculate_score(odd, {}, {}), 8 + 6);
    // Type points only for the answers' own contract type.
    Json typed = full;
    typed["in_our_env"] = "yes";
    EXPECT_EQ(e.calculate_score(typed, {}, {}), 0);
    // The same in_our_env answer that scored 0 without a contract type now brings 16, because the
    // outsourcing points apply.
    typed["contract_type"] = "outsourcing";
    EXPECT_EQ(e.calculate_score(typed, {}, {}), 16 + 4 + 6);  // deliverable, subcontract unknown
}

TEST_F(ScoringEngineTest, CriticalTagsOnlyRaiseTheLevel) {
    const ScoringEngine e = builtin();
    // A score of 10 is green by itself. data_handling asks for yellow and acceptance_definition
    // for orange; the higher one wins, whichever order the tags come in.
    EXPECT_EQ(e.determine_level(10, {"data_handling", "acceptance_definition"}).first,
              RiskLevel::ORANGE);
    EXPECT_EQ(e.determine_level(10, {"acceptance_definition", "data_handling"}).first,
              RiskLevel::ORANGE);
    const auto [level, band] = e.determine_level(10, {"subcontract_control"});
    EXPECT_EQ(level, RiskLevel::YELLOW);
    EXPECT_EQ(band["name"], "yellow");  // the raised level's own band
    // 80 is already red, so a tag that asks for orange changes nothing.
    EXPECT_EQ(e.determine_level(80, {"acceptance_definition"}).first, RiskLevel::RED);
    EXPECT_EQ(e.determine_level(10, {"not_critical"}).first, RiskLevel::GREEN);
}

TEST_F(ScoringEngineTest, FileBandsAndCriticalLevels) {
    // No orange band: the level is raised, the band stays the score's own.
    const ScoringEngine no_orange = from(R"(
levels:
  - {name: green, min: 0, max: 24}
  - {name: yellow, min: 25, max: 49}
  - {name: red, min: 50, max: 100}
)");
    // 30 lies in yellow (25 to 49) and the tag lifts the level to orange. With no orange band to
    // hand back, level and band name differ, so callers must not assume that they match.
    const auto [lv, band] = no_orange.determine_level(30, {"acceptance_definition"});
    EXPECT_EQ(lv, RiskLevel::ORANGE);
    EXPECT_EQ(band["name"], "yellow");

    // A file rule replaces the built-in entry, a later rule for the same tag wins, and a
    // level name outside the four never raises anything.
    const ScoringEngine replaced = from(QByteArray(kBands) + R"(
derived_flags:
  red_flag_rules:
    - {tag: acceptance_definition, critical_level: red}
    - {tag: acceptance_definition, critical_level: yellow}
    - {tag: custom, critical_level: red, when: "x == 1"}
    - {tag: strange, critical_level: purple}
    - {tag: no_level}
)");
    EXPECT_EQ(replaced.determine_level(10, {"acceptance_definition"}).first, RiskLevel::YELLOW);
    EXPECT_EQ(replaced.determine_level(10, {"custom"}).first, RiskLevel::RED);
    EXPECT_EQ(replaced.determine_level(10, {"strange"}).first, RiskLevel::GREEN);
    // The file has no rule for data_handling, so its built-in critical level still applies. File
    // rules replace built-in entries tag by tag, not as a whole.
    EXPECT_EQ(replaced.determine_level(10, {"data_handling"}).first, RiskLevel::YELLOW);

    // A readable file without levels does not borrow the built-in bands: even 95 is green, with an
    // empty band. Critical tags still work, since they need no band.
    const ScoringEngine no_levels = from("scoring: {}\n");
    const auto [nl, nb] = no_levels.determine_level(95);
    EXPECT_EQ(nl, RiskLevel::GREEN);
    EXPECT_EQ(nb, Json::object());
    EXPECT_EQ(no_levels.determine_level(95, {"acceptance_definition"}).first, RiskLevel::ORANGE);

    const ScoringEngine gap = from(R"(
levels:
  - {name: green, min: 0, max: 20}
  - {name: red, min: 30, max: 100, note: kept}
)");
    // 25 falls between the bands (0 to 20 and 30 to 100) and gets red, the last band listed, with
    // its extra keys intact.
    const auto [gl, gb] = gap.determine_level(25);
    EXPECT_EQ(gl, RiskLevel::RED);
    EXPECT_EQ(gb["note"], "kept");

    // The band does hold 50, but its name is not one of the four levels, so the level is green.
    const ScoringEngine odd_name = from("levels:\n  - {name: purple, min: 0, max: 100}\n");
    EXPECT_EQ(odd_name.determine_level(50).first, RiskLevel::GREEN);
}

TEST_F(ScoringEngineTest, FilePointsListAnswersDecimalsAndClamp) {
    const ScoringEngine e = from(R"(
scoring:
  base_points:
    urgency: {today: 60, unknown: 5}
    amount_range: {ge_30m: 70}
  type_points:
    nda:
      confidential_kinds_contains: {tech: 8, trade: 4}
      personal_data_included: {"yes": 2.7}
      counterparty_receivers: {group: 2.7}
  clamp: {min: 0, max: 90}
  unknown_bonus: {per_item: 1}
)");
    // urgency falls back to its unknown entry; amount_range has none and adds nothing.
    EXPECT_EQ(e.calculate_score(J(R"({"urgency": "normal"})"), {}, {}), 5);
    // 60 + 70 = 130, which the file's clamp brings down to 90.
    EXPECT_EQ(e.calculate_score(J(R"({"urgency": "today", "amount_range": "ge_30m"})"), {}, {}),
              90);
    // List items add their points, unlisted items nothing; an absent list adds no unknown
    // points. Decimal totals are cut toward zero.
    EXPECT_EQ(e.calculate_score(J(R"({"contract_type": "nda", "urgency": "x",
        "confidential_kinds": ["tech", "trade", "other"], "personal_data_included": "yes",
        "counterparty_receivers": "group"})"),
                                {}, {}),
              5 + 12 + 5);
    // With the other nda answers absent, only the 5 for the unlisted urgency remains, because
    // these type maps have no unknown entry.
    EXPECT_EQ(e.calculate_score(J(R"({"contract_type": "nda", "urgency": "x"})"), {}, {}), 5);
    // A single text where a list is expected is not treated as a list of one, so "tech" does not
    // earn its 8 points.
    EXPECT_EQ(e.calculate_score(J(R"({"contract_type": "nda", "urgency": "x",
        "confidential_kinds": "tech"})"),
                                {}, {}),
              5);
    // The unknown cap keeps its default of 18 when the file sets only per_item.
    EXPECT_EQ(e.calculate_score(J(R"({"urgency": "normal"})"), QStringList(30, "u"), {}), 5 + 18);
}

TEST_F(ScoringEngineTest, UnreadableFileUsesBuiltInRulesWithOneConsoleLine) {
    // Both ways of being unreadable are covered: no file at all, and a YAML mapping whose brace is
    // never closed.
    for (const QString& path : {missing(), write("bad.yaml", "scoring: {a: 1\n")}) {
        ::testing::internal::CaptureStdout();
        // The engine is built inside the capture because the warning is printed during
        // construction.
        const ScoringEngine e{std::optional<QString>(path)};
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(e.rules(), builtin_scoring_rules());
        EXPECT_TRUE(out.startsWith("[WARN] Failed to load YAML: ")) << out;
        EXPECT_TRUE(out.endsWith(", using defaults\n")) << out;
        EXPECT_EQ(out.count('\n'), 1) << out;
    }
}

TEST_F(ScoringEngineTest, MalformedRulesFail) {
    // An empty file and a top-level list can both be read as YAML but are not a mapping of rules.
    // They throw instead of falling back, unlike the unreadable files above.
    EXPECT_THROW(from(""), varrow::util::Error);
    EXPECT_THROW(from("- a\n"), varrow::util::Error);
    EXPECT_THROW(from("levels: {green: 1}\n"), varrow::util::Error);

    // Points must be numbers: a quoted number is text.
    const ScoringEngine quoted = from("scoring:\n  base_points:\n    urgency: {today: '18'}\n");
    // Construction succeeded outside the check, so wrongly typed points show up only when an
    // answer uses them.
    EXPECT_THROW(quoted.calculate_score(J(R"({"urgency": "today"})"), {}, {}), varrow::util::Error);
    // The band lacks min; the next two cases lack a name and give min as text. Each throws, so
    // none is skipped in favour of a default level.
    EXPECT_THROW(from("levels:\n  - {name: green, max: 10}\n").determine_level(5),
                 varrow::util::Error);
    EXPECT_THROW(from("levels:\n  - {min: 0, max: 10}\n").determine_level(5), varrow::util::Error);
    EXPECT_THROW(from("levels:\n  - {name: g, min: '0', max: 10}\n").determine_level(5),
                 varrow::util::Error);
}

}  // namespace
