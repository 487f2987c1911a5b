// The plain rules of the memo section, the risk summary and the context pane: modes and
// permission, button states, the preview summary, the drawn preview sections, the risk band and
// tag line, divider positions and wrap lengths.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <ostream>

#include "support/param_names.h"
#include "ui/case/context_pane_model.h"
#include "ui/case/detail_model.h"
#include "ui/case/memo_section_model.h"
#include "ui/case/risk_summary_model.h"
#include "ui/shell/theme.h"
#include "ui/shell/wrap_label.h"

namespace varrow::testing {
namespace {

using ui::ContextPaneModel;
using ui::MemoMode;
using ui::MemoSectionModel;
using ui::RiskSummaryModel;
namespace theme = ui::theme;

// ---- modes, headings, permission

struct ModeCase {
    const char* role;
    QString mode;
    const char* heading;
    // The expected permission when the second argument of edit_permitted is true; with false the
    // answer must be no in every mode.
    bool editable_for_requester;
};

// GoogleTest finds this overload through the namespace of the type and uses it in failure
// messages. Without it the struct would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "role " << c.role; }

class MemoModes : public ::testing::TestWithParam<ModeCase> {};

// The mode resolved from the role is fed into the other two calls, so a wrong mode shows up in the
// heading and the permission too.
TEST_P(MemoModes, ModeHeadingAndPermission) {
    const auto& c = GetParam();
    const QString mode = MemoSectionModel::resolve_mode(c.role);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(MemoSectionModel::heading(mode), QString::fromUtf8(c.heading));
    EXPECT_EQ(MemoSectionModel::edit_permitted(mode, true), c.editable_for_requester);
    EXPECT_FALSE(MemoSectionModel::edit_permitted(mode, false));  // never without the role
}

// Only sales may edit. An empty role resolves to hidden just as the auditor does, and the hidden
// mode has an empty heading.
INSTANTIATE_TEST_SUITE_P(
    Roles, MemoModes,
    ::testing::Values(ModeCase{"sales", MemoMode::EDITABLE, "稟議書", true},
                      ModeCase{"legal", MemoMode::READONLY, "稟議書（参照用）", false},
                      ModeCase{"legal_manager", MemoMode::READONLY, "稟議書（参照用）", false},
                      ModeCase{"approver", MemoMode::APPROVER, "稟議書（承認判断資料）", false},
                      ModeCase{"auditor", MemoMode::HIDDEN, "", false},
                      ModeCase{"", MemoMode::HIDDEN, "", false}),
    [](const auto& info) {
        // GoogleTest does not accept an empty parameter name, so the empty role needs a word of
        // its own.
        return test_name_of(info.param.role[0] ? info.param.role : "empty");
    });

// A superseded memo gives the same two flags as no memo at all; a final one keeps only the second.
TEST(MemoButtonStates, FollowTheLatestMemo) {
    using BS = MemoSectionModel::ButtonStates;
    EXPECT_EQ(MemoSectionModel::button_states(std::nullopt), (BS{false, false}));
    EXPECT_EQ(MemoSectionModel::button_states(QString("draft")), (BS{true, true}));
    EXPECT_EQ(MemoSectionModel::button_states(QString("final")), (BS{false, true}));
    EXPECT_EQ(MemoSectionModel::button_states(QString("superseded")), (BS{false, false}));
}

TEST(MemoStatusLine, BadgeVersionAndTime) {
    const auto draft = MemoSectionModel::status_badge("draft");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, " 下書き ");
    EXPECT_EQ(draft->fg, theme::CLR_STATUS_INFO);
    EXPECT_EQ(draft->bg, theme::CLR_STATUS_INFO_BG);
    const auto fin = MemoSectionModel::status_badge("final");
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->text, " 確定済 ");
    EXPECT_EQ(fin->fg, theme::CLR_STATUS_OK);
    // The memo section has no badge for this status, while the preview's bar below does show one,
    // so the two must not share a single lookup without care.
    EXPECT_FALSE(MemoSectionModel::status_badge("superseded"));
    EXPECT_EQ(MemoSectionModel::version_text(3), "版: 3");
    // The time is cut to the minute: seconds and fraction are dropped, not rounded.
    EXPECT_EQ(MemoSectionModel::created_text("2026-05-01 09:30:12.123456"), "2026-05-01 09:30");
    EXPECT_EQ(MemoSectionModel::stale_reason_line("法務修正版が返却されました"),
              "  理由: 法務修正版が返却されました");
    // The preview's bar shows any other status by its code, in the neutral colours.
    const auto other = ContextPaneModel::status_bar("superseded");
    EXPECT_EQ(other.badge, " superseded ");
    EXPECT_EQ(other.bg, theme::CLR_STATUS_NEUTRAL_BG);
}

// ---- summary of a preview

struct SummaryCase {
    // Used as the test name, so it may hold only letters, digits and underscores and must be
    // unique in the list.
    const char* name;
    QString preview;
    QString summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class RingiSummary : public ::testing::TestWithParam<SummaryCase> {};

// The summary is built from the lines under the 【件名】 heading, trimmed and without blanks, up to
// the next heading or rule line. A text without that heading gives an empty summary.
TEST_P(RingiSummary, LinesAfterTheSubject) {
    EXPECT_EQ(MemoSectionModel::extract_summary(GetParam().preview), GetParam().summary);
}

// The horizontal box-drawing character, as used for the separator lines between sections.
const QString RULE = QString(50, QChar(0x2500));
// Longer than the 40 characters at which a summary line is cut, so a cut is visible in the result.
const QString LONG = QString(50, QChar(0x3042));  // 50 × "あ"

// The cut depends on the number of lines, not on their length. With five lines the fourth is cut
// to 40 characters and gets "…"; with exactly four, the same 50-character line stays whole. In the
// last case the heading is indented and followed by "xx": it still counts as the heading, and the
// "xx" is not taken into the summary.
INSTANTIATE_TEST_SUITE_P(
    Previews, RingiSummary,
    ::testing::Values(
        SummaryCase{"stored_format_gives_the_subject",
                    RULE + "\n【件名】\n  秘密保持契約の締結\n" + RULE + "\n【背景・目的】\n  取引開始\n" + RULE,
                    "秘密保持契約の締結"},
        SummaryCase{"no_subject_heading", "【背景・目的】\n  取引開始\n", ""},
        SummaryCase{"empty_text", "", ""},
        SummaryCase{"blank_lines_skipped_and_next_heading_ends",
                    "【件名】\n\n  一行目\n\n  二行目\n【契約概要】\n  概要", "一行目\n二行目"},
        SummaryCase{"more_than_four_lines_cut_at_forty",
                    "【件名】\n a\n b\n c\n " + LONG + "\n e\n", "a\nb\nc\n" + LONG.left(40) + "…"},
        SummaryCase{"exactly_four_lines_kept_whole",
                    "【件名】\n a\n b\n c\n " + LONG + "\n", "a\nb\nc\n" + LONG},
        SummaryCase{"subject_with_text_after_heading", "  【件名】 xx\n 本文\n─", "本文"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the drawn preview sections

TEST(RingiSections, HeadingsColoursAndBodyLines) {
    // Four known headings, with a nested 【法務所見】 inside the second. Rule lines separate the
    // sections and must not appear as body lines.
    const QString text = RULE + "\n【件名】\n  件名の行\n" + RULE +
                         "\n【主なリスクと対応】\n  リスクスコア: 58点\n  【法務所見】\n    所見の行\n" +
                         RULE + "\n【参考：システム分析】\n  分析の行\n\n" + RULE +
                         "\n【決裁者コメント】\n  承認します\n" + RULE;
    const auto s = ContextPaneModel::parse_ringi_sections(text);
    // Has to be fatal, because the checks below index into the list; the same holds for the size
    // checks on the lines.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].heading, "【件名】");
    EXPECT_TRUE(s[0].larger);
    EXPECT_EQ(s[0].heading_colour, theme::CLR_TEXT);
    ASSERT_EQ(s[0].lines.size(), 1u);
    EXPECT_EQ(s[0].lines[0].text, "件名の行");  // indentation not kept

    EXPECT_EQ(s[1].heading_colour, theme::CLR_STATUS_WARN);
    EXPECT_EQ(s[1].bg, theme::CLR_STATUS_WARN_BG);
    ASSERT_EQ(s[1].lines.size(), 3u);  // a sub-heading not in the table is a body line
    // The score line stands out in bold and in the warning colour; the ordinary lines after it
    // keep the text colour but share the background of the section.
    EXPECT_TRUE(s[1].lines[0].bold);
    EXPECT_EQ(s[1].lines[0].colour, theme::CLR_STATUS_WARN);
    EXPECT_EQ(s[1].lines[1].text, "【法務所見】");
    EXPECT_FALSE(s[1].lines[1].bold);
    EXPECT_EQ(s[1].lines[2].colour, theme::CLR_TEXT);
    EXPECT_EQ(s[1].lines[2].bg, theme::CLR_STATUS_WARN_BG);

    // In the system analysis section the body itself is muted, on a neutral background.
    EXPECT_EQ(s[2].lines[0].colour, theme::CLR_MUTED);
    EXPECT_EQ(s[2].lines[0].bg, theme::CLR_STATUS_NEUTRAL_BG);
    EXPECT_TRUE(s[3].larger);
    EXPECT_EQ(s[3].heading_colour, theme::CLR_MUTED);
}

// Text may come before any heading. It opens a section with an empty heading on the card's
// background, so nothing is lost. Rules and blank lines open none, which is why the last text
// yields an empty list.
TEST(RingiSections, BodyBeforeAnyHeadingOpensAnUnstyledSection) {
    const auto s = ContextPaneModel::parse_ringi_sections("  前置き\n" + RULE + "\n\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].heading.isEmpty());
    EXPECT_EQ(s[0].bg, theme::CLR_CARD);
    ASSERT_EQ(s[0].lines.size(), 1u);
    EXPECT_EQ(s[0].lines[0].text, "前置き");
    EXPECT_TRUE(ContextPaneModel::parse_ringi_sections(RULE + "\n\n").empty());
}

// ---- the risk band, tags and action status

TEST(RiskSummary, LevelStylesWithTheirFallBack) {
    // Known levels have their own colours. An unknown one, here "purple", keeps its name in
    // capitals and takes the OK colours.
    EXPECT_EQ(RiskSummaryModel::level_style("red").label, "RED");
    EXPECT_EQ(RiskSummaryModel::level_style("red").bg, theme::CLR_STATUS_DANGER_BG);
    EXPECT_EQ(RiskSummaryModel::level_style("orange").fg, theme::CLR_STATUS_WARN);
    EXPECT_EQ(RiskSummaryModel::level_style("yellow").label, "YELLOW");
    const auto purple = RiskSummaryModel::level_style("purple");
    EXPECT_EQ(purple.label, "PURPLE");
    EXPECT_EQ(purple.bg, theme::CLR_STATUS_OK_BG);
    EXPECT_EQ(purple.fg, theme::CLR_STATUS_OK);
    EXPECT_EQ(RiskSummaryModel::band_text("GREEN", 42), " GREEN  42点 ");
}

// Entries may be objects or plain strings. Of the five, three are shown and 5 - 3 = 2 are counted
// as the rest.
TEST(RiskSummary, TagLineShowsThreeAndCountsTheRest) {
    const auto five = util::Json::parse(R"([{"key":"a","label":"甲"},{"key":"b","label":"乙"},
        "丙", {"key":"d"}, {"key":"e","label":"戊"}])");
    EXPECT_EQ(RiskSummaryModel::tags_line(five), "甲 / 乙 / 丙 他2件");
    // An object without a label is shown as its JSON text instead of being skipped.
    EXPECT_EQ(RiskSummaryModel::tags_line(util::Json::parse(R"([{"key":"x"}])")), R"({"key":"x"})");
    EXPECT_EQ(RiskSummaryModel::tags_line(util::Json::array()), "");
    // The plain string has no key, so five entries give four keys; a missing label does not matter
    // here.
    EXPECT_EQ(RiskSummaryModel::tag_keys(five), (QStringList{"a", "b", "d", "e"}));
}

TEST(RiskSummary, ActionStatusRows) {
    EXPECT_EQ(RiskSummaryModel::action_status_text("legal_confirmed"), "  対応状況: ✔ 法務確認済  ");
    EXPECT_EQ(RiskSummaryModel::action_status_style("sales_declared").bg, theme::CLR_STATUS_WARN_BG);
    // An unknown status is shown as not yet handled by sales.
    EXPECT_EQ(RiskSummaryModel::action_status_style("weird").text, "— 営業未対応");
}

TEST(RiskSummary, ImprovementTextNeedsADeclaredOrAdoptedCheck) {
    const auto tags = util::Json::parse(
        R"([{"key":"data_handling","label":"個人情報"},{"key":"template_theirs","label":"ひな形"}])");
    engine::GatewayCheckRecord declared;
    // The part before the dot equals the key of the second tag in the list above.
    declared.check_id = "template_theirs.redlines_reflected";
    declared.sales_status = engine::SalesStatus::DONE_DECLARED;
    // Copied from the declared record so that the two differ in the sales status alone, which
    // makes that status the cause of the different results.
    engine::GatewayCheckRecord not_started = declared;
    not_started.sales_status = engine::SalesStatus::NOT_STARTED;

    EXPECT_EQ(RiskSummaryModel::improvement_text(58, tags, {not_started}, {}), "");
    const QString sales_only = RiskSummaryModel::improvement_text(58, tags, {declared}, {});
    EXPECT_TRUE(sales_only.startsWith("→ 営業")) << sales_only.toStdString();
    // No separator, because without an adopted check there is only the sales number.
    EXPECT_FALSE(sales_only.contains(" / "));
    EXPECT_NE(sales_only, "→ 営業58点");  // the declared check lowers the projection
    // Adopted without declared: the 営業 number is the stored score unchanged.
    const QString both = RiskSummaryModel::improvement_text(
        58, tags, {}, {"template_theirs.redlines_reflected"});
    EXPECT_TRUE(both.startsWith("→ 営業58 / 法務")) << both.toStdString();
    EXPECT_TRUE(both.endsWith("点"));
    // The legal number must differ from the stored 58. The exact projection is left open here, as
    // it is for the sales number above.
    EXPECT_NE(both, "→ 営業58 / 法務58点");
}

// ---- divider positions and wrap lengths

struct SizeCase {
    int width;
    // The cases fit 58 % of the width, rounded down and kept between 520 and 1000: 1724 gives
    // 999.92 and so 999, 870 gives 504.6 and is raised to 520, 1800 gives 1044 and is held at
    // 1000.
    int sash;
    // The cases fit the width less 86, at least 280: 400 gives 314, while 300 would give 214 and
    // is raised. Widths up to 100 give the fixed 360 instead.
    int ctx_wrap;
    // The same pattern with 60 taken off and a minimum of 260: 400 gives 340. Up to 100 the result
    // is the fixed 460.
    int left_wrap;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "width " << c.width; }

class PaneSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PaneSizes, DividerAndWrapLengths) {
    const auto& c = GetParam();
    EXPECT_EQ(ui::DetailModel::compute_sash_position(c.width), c.sash);
    EXPECT_EQ(ContextPaneModel::ctx_wrap(c.width), c.ctx_wrap);
    EXPECT_EQ(ContextPaneModel::left_wrap(c.width), c.left_wrap);
}

// 100 and 101 stand on either side of the switch from the fixed wrap lengths to the computed ones.
INSTANTIATE_TEST_SUITE_P(Widths, PaneSizes,
                         ::testing::Values(SizeCase{80, 520, 360, 460},
                                           SizeCase{100, 520, 360, 460},
                                           SizeCase{101, 520, 280, 260},
                                           SizeCase{300, 520, 280, 260},
                                           SizeCase{400, 520, 314, 340},
                                           SizeCase{870, 520, 784, 810},
                                           SizeCase{900, 522, 814, 840},
                                           SizeCase{1000, 580, 914, 940},
                                           SizeCase{1400, 812, 1314, 1340},
                                           SizeCase{1724, 999, 1638, 1664},
                                           SizeCase{1800, 1000, 1714, 1740}),
                         [](const auto& info) { return "w" + std::to_string(info.param.width); });

// ---- the tree walk over kept wrap lengths

TEST(WrapTree, ThresholdTargetAndNarrowedEntries) {
    // The labels sit one level down, inside another widget, so the walk has to go deeper than the
    // direct children. Adding them to the layouts gives them their parents, and root destroys them
    // all at the end of the test.
    QWidget root;
    auto* box = new QVBoxLayout(&root);
    auto* inner = new QWidget;
    box->addWidget(inner);
    auto* ib = new QVBoxLayout(inner);
    // Three wrap lengths around the threshold of 400 used below: above it, exactly on it and under
    // it.
    auto* wide = new ui::WrapLabel(nullptr, 560);
    auto* at = new ui::WrapLabel(nullptr, 400);
    auto* narrow = new ui::WrapLabel(nullptr, 360);
    auto* unbounded = new QLabel("x");
    unbounded->setWordWrap(true);
    auto* single = new QLabel("y");
    auto* long_entry = new QLineEdit;
    ui::set_entry_width_chars(long_entry, 45);
    auto* short_entry = new QLineEdit;
    ui::set_entry_width_chars(short_entry, 35);
    for (QWidget* w : std::initializer_list<QWidget*>{wide, at, narrow, unbounded, single,
                                                      long_entry, short_entry})
        ib->addWidget(w);

    // The target is 300 and the threshold 400. The three changed are the labels at 560 and 400,
    // the latter because the threshold itself counts, and the wrapping label with no length yet.
    // The one at 360 is under the threshold, and the label without word wrap is skipped.
    EXPECT_EQ(ui::adjust_widget_tree(&root, 300, 400, false), 3);
    EXPECT_EQ(ui::wrap_length_of(wide), 300);
    EXPECT_EQ(ui::wrap_length_of(at), 300);
    EXPECT_EQ(ui::wrap_length_of(narrow), 360);
    EXPECT_EQ(ui::wrap_length_of(unbounded), 300);
    EXPECT_EQ(ui::wrap_length_of(single), 0);
    EXPECT_EQ(ui::entry_width_chars(long_entry), 45);  // entries only when narrowed
    EXPECT_EQ(wide->maximumWidth(), 300);
    // Once walked below the threshold, a label keeps its wrap on the next walk.
    EXPECT_EQ(ui::adjust_widget_tree(&root, 500, 400, true), 0);
    EXPECT_EQ(ui::wrap_length_of(wide), 300);
    // The entry of 45 characters is reduced to 30, while the one of 35 is short enough to be left
    // alone.
    EXPECT_EQ(ui::entry_width_chars(long_entry), 30);
    EXPECT_EQ(ui::entry_width_chars(short_entry), 35);
}

}  // namespace
}  // namespace varrow::testing
