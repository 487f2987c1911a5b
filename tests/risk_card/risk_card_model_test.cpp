// The risk card's rules without widgets: reading a result, level texts and colours, the lines
// of each section, controls per role and the projection.
#include "ui/risk/risk_card_model.h"

#include <gtest/gtest.h>

#include "engine/layer1_intake/apps/risk_card_service.h"
#include "engine/layer1_intake/apps/styles.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "risk_card_fixture.h"

using namespace varrow;
using namespace varrow::ui::risk;
using util::Json;
using varrow::testing::CHK_DATA;
using varrow::testing::CHK_SCOPE;
using varrow::testing::CHK_TEMPLATE;
using varrow::testing::sample_result;

namespace {

// One result text and what parse_gateway_result must make of it. When parsed is false the test
// stops after the has_value check, so score, level and tags are not compared in those rows.
struct ParseCase {
    const char* name;
    const char* text;
    bool parsed;
    int score;
    const char* level;
    int tags;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseGatewayResult : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseGatewayResult, ReadsEachLayoutAndRefusesTheRest) {
    const ParseCase& c = GetParam();
    const auto r = engine::parse_gateway_result(QString::fromUtf8(c.text));
    ASSERT_EQ(r.has_value(), c.parsed);
    if (!c.parsed) return;
    EXPECT_EQ(r->score, c.score);
    EXPECT_EQ(r->level, QString::fromUtf8(c.level));
    EXPECT_EQ(static_cast<int>(r->active_tags.size()), c.tags);
}

// The top level is read last: the context score "41" beats the outer 99, and risk_score 80.7, cut
// to 80, beats the outer 1. A context without a score is passed over whole, so the level becomes
// the default green and not its red. At the top level, detected_tag_details with entries goes
// before active_tags (2 tags, not 1), and an empty list gives way to it. A null score still makes
// a valid layout and reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ParseGatewayResult,
    ::testing::Values(
        ParseCase{"context_first",
                  R"({"context": {"score": "41", "level": "yellow", "active_tags": ["a"]},
                   "score": 99})",
                  true, 41, "yellow", 1},
        ParseCase{"context_without_level", R"({"context": {"score": 12}})", true, 12, "green", 0},
        ParseCase{"risk_assessment",
                  R"({"risk_assessment": {"risk_score": 80.7, "risk_level": "red"},
                   "score": 1})",
                  true, 80, "red", 0},
        ParseCase{"top_level_details", R"({"score": 58, "level": "orange",
                   "detected_tag_details": [{"key": "a"}, {"key": "b"}], "active_tags": ["x"]})",
                  true, 58, "orange", 2},
        ParseCase{"top_level_empty_details_use_active_tags",
                  R"({"score": 5, "detected_tag_details": [], "active_tags": ["x"]})", true, 5,
                  "green", 1},
        ParseCase{"fallback_document", R"({"score": null, "level": "unknown"})", true, 0, "unknown",
                  0},
        ParseCase{"context_without_score_falls_through",
                  R"({"context": {"level": "red"}, "score": 3})", true, 3, "green", 0},
        ParseCase{"no_layout", R"({"result": {"score": 3}})", false, 0, "", 0},
        ParseCase{"not_json", "{score: 3", false, 0, "", 0},
        ParseCase{"json_array", "[1, 2]", false, 0, "", 0},
        ParseCase{"json_number", "42", false, 0, "", 0},
        ParseCase{"empty_text", "", false, 0, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers lose their fraction toward zero, so -3.2 gives -3 and not -4. Text is trimmed and must
// then be a whole number: " -5 " gives -5 but "4.2" gives 0. Null, true and an array give 0, and
// 1e20 stops at the largest int instead of overflowing.
TEST(SafeInt, TruncatesNumbersAndReadsOnlyWholeNumberTexts) {
    const std::vector<std::pair<Json, int>> cases = {
        {Json(), 0},        {Json(7.9), 7},          {Json(-3.2), -3}, {Json("42"), 42},
        {Json(" -5 "), -5}, {Json("4.2"), 0},        {Json("abc"), 0}, {Json(true), 0},
        {Json::array(), 0}, {Json(1e20), 2147483647}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(engine::_safe_int(value), expected) << value.dump();
}

// An empty map gives no card, while a map with one unrelated key gives a card with the defaults,
// score 0 and green. The tests below dereference read_card_data directly, which is valid because
// they pass non-empty maps.
TEST(RiskCardData, IsReadOnlyFromANonEmptyMap) {
    EXPECT_FALSE(read_card_data(Json::object()).has_value());
    EXPECT_FALSE(read_card_data(Json::array({1})).has_value());
    EXPECT_FALSE(read_card_data(Json("text")).has_value());
    const auto d = read_card_data(Json::parse(R"({"unrelated": 1})"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->score, 0);
    EXPECT_EQ(d->level, "green");
}

struct LevelCase {
    const char* level;
    const char* header;
    const char* bg;
    const char* fg;
    const char* border;
    bool description;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << (*c.level ? c.level : "empty"); }

class RiskCardLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RiskCardLevel, HeaderTextColoursAndDescription) {
    const LevelCase& c = GetParam();
    // The score stays 47 for every level, so the header must follow the stored level and not the
    // band of the score.
    Json r = {{"score", 47}, {"level", c.level}};
    RiskCardModel m(*read_card_data(r), {}, "sales");
    EXPECT_EQ(m.header_text(), QString::fromUtf8(c.header));
    EXPECT_EQ(m.header_style().bg, c.bg);
    EXPECT_EQ(m.header_style().fg, c.fg);
    EXPECT_EQ(m.header_style().border, c.border);
    EXPECT_EQ(!m.description().isEmpty(), c.description);
}

// critical has no entry of its own: its name is shown in capitals, with green's colours and no
// description. An empty level is treated as green in full.
INSTANTIATE_TEST_SUITE_P(
    Levels, RiskCardLevel,
    ::testing::Values(
        LevelCase{"green", "GREEN（低リスク）   47点", "#dcfce7", "#166534", "#86efac", true},
        LevelCase{"yellow", "YELLOW（注意）   47点", "#fef3c7", "#92400e", "#fcd34d", true},
        LevelCase{"orange", "ORANGE（要注意）   47点", "#ffedd5", "#9a3412", "#fdba74", true},
        LevelCase{"red", "RED（高リスク）   47点", "#fee2e2", "#991b1b", "#fca5a5", true},
        LevelCase{"critical", "CRITICAL   47点", "#dcfce7", "#166534", "#86efac", false},
        LevelCase{"", "GREEN（低リスク）   47点", "#dcfce7", "#166534", "#86efac", true}),
    [](const auto& info) { return std::string(*info.param.level ? info.param.level : "empty"); });

// A plain TEST can share the name RiskCardLevel because the parameterised tests are registered as
// Levels/RiskCardLevel.
TEST(RiskCardLevel, RedDescriptionIsTheCardsText) {
    EXPECT_EQ(level_description("red"),
              "高リスクです。締結前に必ず法務・決裁者と協議し、重大リスクの除去（条文修正・条件変更"
              "・停止）"
              "を検討してください。");
}

// The card has a case id and the sales role here, yet no save button, since without checks there
// is no improvement section to save. The unknown level takes green's colours but not its
// description.
TEST(RiskCardModel, FallbackResultShowsUnknownInGreenWithoutImprovements) {
    RiskCardModel m(*read_card_data(engine::gateway_fallback_result()), "VQ-2026-000001", "sales");
    EXPECT_EQ(m.header_text(), "UNKNOWN   0点");
    EXPECT_EQ(m.header_style().bg, "#dcfce7");
    EXPECT_TRUE(m.description().isEmpty());
    EXPECT_EQ(m.risk_point_lines(), QStringList{"  ▸ リスク判定の実行中にエラーが発生しました"});
    EXPECT_TRUE(m.tag_lines().isEmpty());
    EXPECT_TRUE(m.action_lines().empty());
    EXPECT_FALSE(m.shows_improvement());
    EXPECT_FALSE(m.shows_sales_save());
    EXPECT_FALSE(m.shows_legal_controls());
}

TEST(RiskCardModel, SectionLinesOfAStoredResult) {
    RiskCardModel m(*read_card_data(sample_result()), {}, "sales");
    EXPECT_EQ(m.header_text(), "ORANGE（要注意）   58点");
    EXPECT_TRUE(m.our_role_text().isEmpty());  // stored results carry no role
    EXPECT_EQ(m.tag_lines(), (QStringList{"  • 個人情報・機密情報の取扱い (data_handling)",
                                          "  • 相手方ひな形 (template_theirs)"}));
    // Highest priority first; lines only for the parts an action has.
    const auto actions = m.action_lines();
    // The stored order is priority 70 then 85, so the sort puts data_handling at index 0. Its
    // stored title is empty, and so is the line; the same holds for the other action's fallback.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(actions[0].title.isEmpty());
    EXPECT_EQ(actions[0].ask, "    → 安全管理措置を確認");
    EXPECT_EQ(actions[0].fallback, "    （代替）誓約書で代替");
    EXPECT_EQ(actions[1].title, "  ■ ひな形の修正");
    EXPECT_TRUE(actions[1].fallback.isEmpty());

    EXPECT_EQ(m.original_text(), "原始: 58点");
    EXPECT_EQ(m.projection_text(), "営業見込み: 58点");
    EXPECT_EQ(m.best_text(), "努力限界: 30点 (YELLOW)");
    EXPECT_TRUE(m.confirmed_text().isEmpty());
}

TEST(RiskCardModel, ChecksWithoutIdOrLabelAreLeftOff) {
    RiskCardModel m(*read_card_data(sample_result()), {}, "sales");
    // The sample holds five checks; the one with an empty id and the one with an empty label are
    // dropped. The remaining indexes 0, 1 and 2 are the ones the other tests pass to the model.
    ASSERT_EQ(m.check_count(), 3);
    EXPECT_EQ(m.data().checks[0].id, CHK_DATA);
    EXPECT_EQ(m.data().checks[1].id, CHK_TEMPLATE);
    EXPECT_EQ(m.data().checks[2].id, CHK_SCOPE);
}

TEST(RiskCardModel, CheckTitlesAndIdLines) {
    RiskCardModel m(*read_card_data(sample_result()), {}, "sales");
    // A check that needs a fact check gets the mark and the amber colour; the others keep the dark
    // text colour.
    EXPECT_EQ(m.title(0), (Styled{"安全管理措置の条項を入れた (-6) ※要確認", "#b45309"}));
    EXPECT_EQ(m.title(1), (Styled{"修正が反映された (-8)", "#1e293b"}));
    EXPECT_EQ(m.title(2), (Styled{"項目を特定した", "#1e293b"}));  // a change of 0 shows none
    EXPECT_EQ(m.id_line(0), "id: " + CHK_DATA + "  解消候補: 個人情報・機密情報の取扱い");
    // A removed tag that is not active is named by its key.
    EXPECT_EQ(m.id_line(1), "id: " + CHK_TEMPLATE + "  解消候補: 相手方ひな形 / gone_tag");
    EXPECT_EQ(m.id_line(2), "id: " + CHK_SCOPE);
    EXPECT_EQ(m.evidence_text(0), "証憑: ");
    EXPECT_EQ(m.badge(0).text, "未確認");
}

TEST(RiskCardModel, PositiveChangeShowsItsSignAndBestIsHiddenUnlessLower) {
    Json r = sample_result();
    r["decision_support"]["checks"][0]["score_delta"] = 5;
    // Now equal to the original score of 58, so the best score offers no gain and its line is left
    // empty.
    r["decision_support"]["score_simulation"]["best_possible_score"] = 58;
    RiskCardModel m(*read_card_data(r), {}, "sales");
    EXPECT_EQ(m.title(0).text, "安全管理措置の条項を入れた (+5) ※要確認");
    EXPECT_TRUE(m.best_text().isEmpty());
}

TEST(RiskCardModel, OurRoleLineFromTheContextLayout) {
    // Client and vendor have texts of their own, another role is shown as stored, and unknown or
    // an empty role gives no line.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"client", "当社立場：発注者（支払う側）"},
        {"vendor", "当社立場：受託者（もらう側）"},
        {"mutual", "当社立場：mutual"},
        {"unknown", ""},
        {"", ""}};
    for (const auto& [role, expected] : cases) {
        Json r = {{"context", {{"score", 30}, {"level", "yellow"}, {"our_role", role}}}};
        EXPECT_EQ(RiskCardModel(*read_card_data(r), {}, "sales").our_role_text(), expected) << role;
    }
}

struct RoleCase {
    const char* role;
    bool with_case;
    bool sales_save;
    bool legal_controls;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << c.role << (c.with_case ? "_with_case" : "_without_case");
}

class RiskCardRole : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RiskCardRole, ControlsPerRole) {
    const RoleCase& c = GetParam();
    // The sales save needs both a case id and a role from the sales side. Legal controls depend on
    // the role and the checks, so they show without a case id too, although saving a verdict then
    // fails.
    RiskCardModel m(*read_card_data(sample_result()), c.with_case ? "VQ-X" : "", c.role);
    EXPECT_EQ(m.shows_sales_save(), c.sales_save);
    EXPECT_EQ(m.shows_legal_controls(), c.legal_controls);
    // A result without checks shows neither, whatever the role.
    Json plain = sample_result();
    plain["decision_support"]["checks"] = Json::array();
    RiskCardModel none(*read_card_data(plain), "VQ-X", c.role);
    EXPECT_FALSE(none.shows_improvement());
    EXPECT_FALSE(none.shows_sales_save());
    EXPECT_FALSE(none.shows_legal_controls());
}

INSTANTIATE_TEST_SUITE_P(Roles, RiskCardRole,
                         ::testing::Values(RoleCase{"sales", true, true, false},
                                           RoleCase{"approver", true, true, false},
                                           RoleCase{"sales", false, false, false},
                                           RoleCase{"legal", true, false, true},
                                           RoleCase{"legal_manager", true, false, true},
                                           RoleCase{"legal_staff", true, false, true},
                                           RoleCase{"legal", false, false, true}),
                         [](const auto& info) {
                             // sales and legal appear twice in the list, so the suffix is what
                             // keeps the test names unique, as GoogleTest requires.
                             return std::string(info.param.role) +
                                    (info.param.with_case ? "_with_case" : "_without_case");
                         });

TEST(RiskCardBadge, EachLegalStatusAndThePendingFallBack) {
    // The text "approved?" is not a known status and gets the same badge as pending.
    const std::vector<std::tuple<QString, QString, QString, QString>> cases = {
        {"accepted", "法務承認済", "#166534", "#dcfce7"},
        {"need_more_evidence", "要追加証憑", "#92400e", "#fef3c7"},
        {"rejected", "差戻し", "#991b1b", "#fee2e2"},
        {"pending", "未確認", "#6b7280", "#f3f4f6"},
        {"approved?", "未確認", "#6b7280", "#f3f4f6"}};
    for (const auto& [status, text, fg, bg] : cases) {
        const Badge b = legal_badge(status);
        EXPECT_EQ(b.text, text) << status;
        EXPECT_EQ(b.fg, fg) << status;
        EXPECT_EQ(b.bg, bg) << status;
    }
}

// The changes of the ticked checks are added to the original score: 58 - 6 = 52, still orange,
// then 52 - 8 = 44, yellow. The header follows the projection and no longer the stored level.
TEST(RiskCardModel, TickingProjectsScoreLevelAndRemovedTags) {
    RiskCardModel m(*read_card_data(sample_result()), {}, "sales");
    m.set_ticked(0, true);
    EXPECT_EQ(m.projection_text(), "営業見込み: 52点 → ORANGE（要注意）");
    EXPECT_EQ(m.removed_text(), "この対応で解消されるリスク:\n  ・個人情報・機密情報の取扱い");
    m.set_ticked(1, true);
    EXPECT_EQ(m.projection_text(), "営業見込み: 44点 → YELLOW（注意）");
    EXPECT_EQ(m.header_text(), "YELLOW（注意）   44点");
    EXPECT_EQ(m.header_style().bg, "#fef3c7");
    // Check 1 also names gone_tag, which is not among the active tags and so is not listed.
    EXPECT_EQ(m.removed_text(),
              "この対応で解消されるリスク:\n  ・個人情報・機密情報の取扱い\n  ・相手方ひな形");
    m.set_ticked(0, false);
    m.set_ticked(1, false);
    // Unticking brings back 58 but not the opening text: once a check has been ticked, the level
    // stays shown.
    EXPECT_EQ(m.projection_text(), "営業見込み: 58点 → ORANGE（要注意）");
    EXPECT_TRUE(m.removed_text().isEmpty());
}

TEST(RiskCardModel, ARaisedHeaderFallsBackToTheBandOnProjection) {
    Json r = sample_result();
    r["score"] = 40;  // yellow band, raised to orange by a critical tag
    r["critical_override"] = true;
    r["decision_support"]["score_simulation"]["original_score"] = 40;
    RiskCardModel m(*read_card_data(r), {}, "sales");
    // Nothing is projected yet, so the stored orange is shown though 40 lies in the yellow band.
    EXPECT_EQ(m.header_text(), "ORANGE（要注意）   40点");
    // Check 2 has a change of 0, so the score stays 40 and what changes is how the level is found.
    m.set_ticked(2, true);
    m.set_ticked(2, false);  // back to no check: the band of the score itself
    EXPECT_EQ(m.header_text(), "YELLOW（注意）   40点");
}

}  // namespace
