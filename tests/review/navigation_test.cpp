/*
 * Checks how beginner check guides are chosen for a contract and how well its text covers each
 * tip. The first half scores plain strings against keyword rules given as JSON, with no files
 * involved. The second half writes a guide YAML and small Word contracts into a temporary folder,
 * runs the navigator or the generator on them, and reads the produced document back as blocks and
 * runs. The expected texts there depend on the scores and on the tips in GUIDES, so a change to
 * either moves the results of several tests.
 */
#include <gtest/gtest.h>

#include "review/layer5_execution/navigation_generator.h"
#include "review_fixture.h"
#include "support/qt_print.h"
#include "util/docx/docx_package.h"

using namespace varrow::review;
using namespace varrow::test;
namespace docx = varrow::util::docx;

namespace {

// The rule is kept as JSON text and parsed inside the test, so a case can leave out a key or give
// it an empty list; those two mean different things for negation.
struct ScoreCase {
    // Also becomes the end of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    QString text;
    const char* rule;
    int score;
    QString decision;
    // Expected flag, not whether the text holds such a word: it stays false when nothing scored or
    // when the rule's own negation list is empty.
    bool negation;
};
// GoogleTest finds this by argument lookup and then prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ScoreText : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreText, ScoresMustShouldAndNegation) {
    const ScoreCase& c = GetParam();
    const TextScore s = BeginnerNavigator::score_text(c.text, json(c.rule));
    EXPECT_EQ(s.score, c.score);
    EXPECT_EQ(s.decision, c.decision);
    EXPECT_EQ(s.has_negation, c.negation);
}

// A must word adds 3 and a should word adds 1, so a text with both words reaches 4.
const char* DAMAGES = R"({"must": ["損害賠償"], "should": ["上限"]})";

// The cases walk down the scale: 3 + 1 = 4 is Yes, 3 and 2 are Review, 1 and 0 are No. A negation
// word lowers a Yes to Review but leaves the score at 4. Repeating a word adds nothing, so three
// times 損害賠償 is still 3. A rule without a negation key uses built-in words, while an empty list
// switches negation off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreText,
    ::testing::Values(
        ScoreCase{"must_and_should_is_yes", "損害賠償の上限は年間報酬額とする。", DAMAGES, 4, "Yes", false},
        ScoreCase{"negation_turns_yes_into_review", "損害賠償の上限は年間報酬額とする。ただし故意を除く。",
                  DAMAGES, 4, "Review", true},
        ScoreCase{"one_must_word_is_review", "損害賠償を負う。", DAMAGES, 3, "Review", false},
        ScoreCase{"two_should_words_are_review", "上限と期間", R"({"should": ["上限", "期間"]})", 2, "Review", false},
        ScoreCase{"one_should_word_is_no", "上限のみ", R"({"should": ["上限", "期間"]})", 1, "No", false},
        ScoreCase{"word_counts_once", "損害賠償、損害賠償、損害賠償", DAMAGES, 3, "Review", false},
        ScoreCase{"empty_negation_list_never_negates", "損害賠償の上限。ただし例外としない。",
                  R"({"must": ["損害賠償"], "should": ["上限"], "negation": []})", 4, "Yes", false},
        ScoreCase{"default_negation_words_apply", "損害賠償の上限を設定しない。", DAMAGES, 4, "Review", true},
        ScoreCase{"no_hit_is_no_without_negation", "ただし書きのみ", DAMAGES, 0, "No", false},
        ScoreCase{"empty_rule", "損害賠償", "{}", 0, "No", false},
        ScoreCase{"empty_text", "", DAMAGES, 0, "No", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreTextResult, KeepsHitsInRuleOrderAndTheTextOnlyWhenScored) {
    const TextScore s = BeginnerNavigator::score_text(QStringLiteral("上限 と 損害賠償 と 期間"),
                                                      json(R"({"must": ["損害賠償"], "should": ["期間", "上限", "無"]})"));
    // The text names 上限 first, yet the should hits come out as 期間, 上限 because the rule lists them
    // so. 無 is in the rule but not in the text, so it is left out.
    EXPECT_EQ(s.must_hits, QStringList{"損害賠償"});
    EXPECT_EQ(s.should_hits, (QStringList{"期間", "上限"}));
    EXPECT_EQ(s.text, std::optional<QString>(QStringLiteral("上限 と 損害賠償 と 期間")));
    // An empty input leaves the optional unset, which callers can tell apart from a stored empty
    // string.
    EXPECT_FALSE(BeginnerNavigator::score_text(QString(), json(DAMAGES)).text.has_value());
}

// Ids repeat on purpose. The only tip of b is also in a, so b has nothing left once a is shown;
// default repeats t1 and keeps d1. The tip "shared" has no keyword_rule, which covers tips that
// cannot score.
const QString GUIDES = QStringLiteral(
    "check_guides:\n"
    "  a:\n    title: ガイドA\n    description: 説明A\n    tips:\n"
    "      - {id: t1, action: 上限の確認, advice: 上限を入れる, reference_clause: 上限条項例,\n"
    "         keyword_rule: {must: [損害賠償], should: [上限]}}\n"
    "      - {id: shared, action: 共有ヒント, advice: 助言}\n"
    "  b:\n    title: ガイドB\n    tips:\n      - {id: shared, action: 重複, advice: x}\n"
    "  c:\n    title: ガイドC\n    tips:\n      - {id: c1, action: 解除, advice: y, keyword_rule: {must: [解除]}}\n"
    "  default:\n    title: 基本\n    tips:\n      - {id: t1, action: 重複2, advice: z}\n"
    "      - {id: d1, action: 秘密保持, advice: 存続期間, keyword_rule: {should: [秘密]}}\n");

// GoogleTest builds a new fixture for each test, so each has its own folder, deleted with the
// fixture.
class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override { write_text(dir.filePath("guides.yaml"), GUIDES); }
    // Every call writes to the same path, so a test that needs two contracts at once must not get
    // both from here.
    QString contract(const QStringList& paragraphs) {
        QStringList blocks;
        for (const QString& p : paragraphs) blocks << docx::paragraph(p);
        const QString path = dir.filePath("contract.docx");
        docx::DocxPackage::single_document(docx::document_xml(blocks), false).write(path);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(NavigationTest, GuidesShowEachTipOnceWithDefaultLast) {
    const BeginnerNavigator nav(dir.filePath("guides.yaml"));
    const QList<GuideEntry> guides = nav.get_guides_for_tags({"a", "b", "missing", "c"});
    // Each guide is folded into "key:id,id", so one comparison covers which guides appear, their
    // order and their remaining tips.
    QStringList shape;
    for (const GuideEntry& g : guides) {
        QStringList ids;
        for (const auto& tip : g.tips) ids << text_of(member(tip, "id"));
        shape << g.tag_key + ":" + ids.join(',');
    }
    // b is gone because its tip was already shown under a, "missing" has no guide and is passed
    // over, and default comes last although no tag asked for it.
    EXPECT_EQ(shape, (QStringList{"a:t1,shared", "c:c1", "default:d1"}));
    EXPECT_EQ(guides[0].title, "ガイドA");
    EXPECT_EQ(guides[0].description, "説明A");
    // With no tags, no earlier guide has used up t1, so default shows both of its tips here
    // instead of only d1.
    const auto untagged = nav.get_guides_for_tags({});
    ASSERT_EQ(untagged.size(), 1);
    EXPECT_EQ(untagged[0].tag_key, "default");
    EXPECT_EQ(untagged[0].tips.size(), 2u);

    // A guide file that does not exist means no guides, but one that exists and is empty is an
    // error, raised by the constructor. For the tip without an id, the construction and the lookup
    // share one expression, so either may throw.
    EXPECT_TRUE(BeginnerNavigator(dir.filePath("none.yaml")).get_guides_for_tags({"a"}).isEmpty());
    write_text(dir.filePath("empty.yaml"), "");
    EXPECT_THROW(BeginnerNavigator(dir.filePath("empty.yaml")), varrow::util::Error);
    write_text(dir.filePath("noid.yaml"), "check_guides:\n  a:\n    tips:\n      - {action: x}\n");
    EXPECT_THROW(BeginnerNavigator(dir.filePath("noid.yaml")).get_guides_for_tags({"a"}), varrow::util::Error);
}

// For tip t1 the paragraphs score 3, nothing, 4 and 4. 第2条 is the first to reach 4 and decides
// Yes; 第3条 has the same score with a negation word and must not replace it. The last paragraph
// holds 秘密 twice but scores 1, so tip d1 stays No.
TEST_F(NavigationTest, DocumentDecidesEachTipByTheFirstBestParagraph) {
    auto c = make_case("VQ-9", QStringLiteral("秘密保持契約"));
    // The middle entry has no key and must be skipped without stopping the tags after it.
    c.gateway_result = json(R"({"active_tags": [{"key": "a", "label": "A"}, {"label": "no key"}, {"key": "c"}]})");
    const QString target = contract({"第1条 損害賠償を負う。", "  ", "第2条 損害賠償の上限は委託料とする。",
                                     "第3条 損害賠償の上限は委託料とする。ただし故意は除く。", "秘密は秘密として扱う"});
    NavigationGenerator gen(dir.filePath("guides.yaml"));
    // Replaces the clock, since the output date is part of the compared text.
    gen.now = fixed_now;
    const QString path = gen.generate_navigation(c, dir.path(), target);
    EXPECT_EQ(QFileInfo(path).fileName(), "check_navigation_VQ-9.docx");
    Body body;
    read_body(path, body);
    // Comparing the full list also proves what is absent: no reference line for tips without a
    // reference_clause, and no second copy of t1 under the default guide. An empty paragraph
    // closes each guide.
    EXPECT_EQ(body.texts(),
              (QStringList{"🔰 リーガルチェック・ナビゲーション", "対象案件: 秘密保持契約\n出力日: 2026/12/26 09:05", "",
                           "本ドキュメントは、対象案件の条件やリスクから抽出された「初心者向けのレビュー観点」をまとめたものです。"
                           "実際の契約書ビューに合わせて重点的に確認してください。",
                           "", "📌 ガイドA", "🔍 上限の確認", "📝 検出された論点: Yes (規定あり)",
                           "💡 Next Action: 上限を入れる", "📖 参考条文例: 上限条項例", "🔍 共有ヒント",
                           "📝 検出された論点: No (規定なし（修正必須）)", "💡 Next Action: 助言", "", "📌 ガイドC",
                           "🔍 解除", "📝 検出された論点: No (規定なし（修正必須）)", "💡 Next Action: y", "",
                           "📌 基本", "🔍 秘密保持", "📝 検出された論点: No (規定なし（修正必須）)",
                           "💡 Next Action: 存続期間", ""}));
    EXPECT_EQ(body.blocks[0].style, "Title");
    EXPECT_EQ(body.blocks[0].align, "center");
    EXPECT_EQ(body.blocks[1].align, "right");
    EXPECT_EQ(body.blocks[1].runs[0].color, "595959");
    EXPECT_EQ(body.blocks[1].runs[0].size, 20);
    EXPECT_EQ(body.find("📌 ガイドA")->style, "Heading2");
    EXPECT_EQ(body.find("🔍 上限の確認")->indent, "288");
    const Block* yes = body.find("📝 検出された論点: Yes");
    EXPECT_EQ(yes->indent, "576");
    // Label and decision are separate runs so that only the decision is bold and coloured. The
    // size is asserted first because the next lines index the second run.
    ASSERT_EQ(yes->runs.size(), 2);
    EXPECT_FALSE(yes->runs[0].bold);
    EXPECT_TRUE(yes->runs[1].bold);
    EXPECT_EQ(yes->runs[1].color, "008000");
    EXPECT_EQ(body.find("📝 検出された論点: No")->runs[1].color, "FF0000");
    const Block* advice = body.find("💡 Next Action: 上限を入れる");
    EXPECT_TRUE(advice->runs[0].bold);
    EXPECT_EQ(advice->runs[1].color, "404040");
    EXPECT_EQ(advice->runs[1].size, 20);
    EXPECT_EQ(body.find("📖 参考条文例")->runs[1].color, "305496");
    EXPECT_EQ(body.find("📖 参考条文例")->runs[1].size, 18);
    // The font and this colour are looked up in the style part of the package, as the body's runs
    // do not show them.
    const QByteArray styles = entry_data(read_zip(path), "word/styles.xml");
    EXPECT_TRUE(styles.contains("w:ascii=\"MS Gothic\""));
    EXPECT_TRUE(styles.contains("<w:color w:val=\"203864\"/>"));
}

TEST_F(NavigationTest, TieKeepsTheFirstParagraphsDecision) {
    // Both paragraphs score 4; the first has a negation word and decides ("Review").
    auto c = make_case("T", "t");
    c.gateway_result = json(R"({"active_tags": [{"key": "a"}]})");
    NavigationGenerator gen(dir.filePath("guides.yaml"));
    Body body;
    // If an equal score replaced the earlier one, the second paragraph would turn this into Yes.
    // Together with the test above, where Yes came first, this shows that position breaks the tie,
    // not the kind of decision.
    read_body(gen.generate_navigation(c, dir.path(), contract({"損害賠償の上限。ただし除く。", "損害賠償の上限。"})), body);
    EXPECT_NE(body.find("📝 検出された論点: Review (要確認（修正余地あり）)"), nullptr);
    EXPECT_EQ(body.find("📝 検出された論点: Review")->runs[1].color, "FF8C00");
}

TEST_F(NavigationTest, PayloadTagsAndTheNoGuideParagraph) {
    auto c = make_case("P", "p");
    c.folder_path = dir.filePath("case");
    // The case result names a while the payload file in the case folder names c. The guide file
    // knows only a, so the closing "no guide" paragraph can appear only if the payload's tags win.
    c.gateway_result = json(R"({"active_tags": [{"key": "a"}]})");
    write_text(dir.filePath("case/gateway_payload.json"), R"({"context": {}, "active_tags": [{"key": "c"}]})");
    write_text(dir.filePath("nodefault.yaml"), "check_guides:\n  a:\n    tips: [{id: x, action: y}]\n");
    NavigationGenerator gen(dir.filePath("nodefault.yaml"));
    Body body;
    read_body(gen.generate_navigation(c, dir.path(), contract({"本文"})), body);
    EXPECT_EQ(body.blocks.back().text, "※ 特記すべき初心者向けチェックガイドはありません。");
    EXPECT_EQ(body.blocks.back().runs[0].size, 20);
}

TEST_F(NavigationTest, UnreadableContractWritesNothingAndNamesTheFile) {
    auto c = make_case("U", "u");
    const QString broken = dir.filePath("broken.docx");
    write_text(broken, "not a zip");
    NavigationGenerator gen(dir.filePath("guides.yaml"));
    // Written as try and catch because the message is examined too: it must carry the path of the
    // broken file.
    try {
        gen.generate_navigation(c, dir.path(), broken);
        FAIL() << "expected an error";
    } catch (const varrow::util::Error& e) {
        EXPECT_TRUE(e.message().contains(broken)) << e.message();
    }
    // Must stay ahead of the next generation, which writes a document for this same case.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("check_navigation_U.docx")));
    // A contract without paragraph text is still scored: every tip "No".
    Body body;
    read_body(gen.generate_navigation(c, dir.path(), contract({})), body);
    EXPECT_NE(body.find("📝 検出された論点: No"), nullptr);
    // The output folder must exist.
    EXPECT_THROW(gen.generate_navigation(c, dir.filePath("missing"), contract({"x"})), varrow::util::Error);
}

}  // namespace
