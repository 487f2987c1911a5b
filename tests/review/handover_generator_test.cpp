/*
 * Generates handover .docx files from case records, then reads each one back as a list of blocks
 * and compares text, order and formatting. Every test starts with a fresh temporary directory
 * holding a small template and the rules file, and the helper fixes the generator's clock so that
 * dates are stable. Sections are cut out between two headings, which keeps an expectation for one
 * section independent of the others. The last test covers templates and output folders that make
 * generation throw.
 */
#include <gtest/gtest.h>

#include "review/layer5_execution/handover_generator.h"
#include "review_fixture.h"
#include "support/qt_print.h"

using namespace varrow::review;
using namespace varrow::test;

namespace {

// The title must come out as the first block and the single disclaimer as the last, so changing
// either text means changing the first test.
const QString TEMPLATE = QStringLiteral(
    "handover_settings:\n  title: 引継ぎテスト\n  disclaimers: [免責1]\n");

class HandoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write_text(dir.filePath("handover_templates.yaml"), TEMPLATE);
        write_text(dir.filePath("rules.yaml"), RULES_YAML);
    }
    // Fills body with the document read back and returns the path for checks on file name and
    // package. The folder out/deep does not exist at first, so each call also relies on the
    // generator creating nested folders.
    QString generate(const varrow::engine::Case& c, Body& body) {
        HandoverGenerator gen(dir.filePath("handover_templates.yaml"), dir.filePath("rules.yaml"));
        gen.now = fixed_now;
        const QString path = gen.generate_handover(c, dir.filePath("out/deep"));
        read_body(path, body);
        return path;
    }
    // The texts from the block after `from` up to (not including) the block starting with `to`.
    static QStringList between(const Body& body, const QString& from, const QString& to) {
        const QStringList t = body.texts();
        // The opening heading must equal a whole block, while the closing one only has to be a
        // prefix. For blocks A, x, y, B, asking from A to B gives a = 0 and b = 3, hence x and y.
        // If no block matches the closing text, the result runs to the end of the document.
        const qsizetype a = t.indexOf(from);
        qsizetype b = a + 1;
        while (b < t.size() && !t[b].startsWith(to)) ++b;
        // A missing opening heading gives a marker entry, not an empty list, so the failure
        // message names the heading that was not found.
        return a < 0 ? QStringList{"<missing " + from + ">"} : t.mid(a + 1, b - a - 1);
    }
    QTemporaryDir dir;
};

TEST_F(HandoverTest, MinimalCaseFactSheetAndFallbackParagraphs) {
    auto c = make_case("C1", QString());
    c.gateway_answers = json(R"({"contract_type": "nda", "our_role": "client", "amount_range": "lt_1m"})");
    Body body;
    const QString path = generate(c, body);
    // An empty case name gets one placeholder in the file name and a different one in the
    // document.
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QStringLiteral("_未設定_引継ぎ資料.docx")));
    EXPECT_EQ(entry_names(read_zip(path)),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                           "word/_rels/document.xml.rels", "word/styles.xml"}));
    const QStringList t = body.texts();
    EXPECT_EQ(t.mid(0, 4), (QStringList{"引継ぎテスト", "対象案件: 名称未設定", "作成日: 2026年12月26日", ""}));
    EXPECT_EQ(body.blocks[0].align, "center");
    EXPECT_EQ(body.blocks[0].runs[0].size, 40);
    EXPECT_TRUE(body.blocks[0].runs[0].bold);
    EXPECT_EQ(body.blocks[1].runs[0].size, 24);
    EXPECT_EQ(body.blocks[2].align, "right");
    EXPECT_EQ(body.blocks[2].runs[0].size, 18);

    // Blocks 0 to 3 are title, case name, date and a blank, which puts the first section heading
    // at 4 and the fact sheet at 5.
    const Block& heading = body.blocks[4];
    EXPECT_EQ(heading.text, "契約概要");
    EXPECT_EQ(heading.align, "left");
    EXPECT_EQ(heading.shading, "4472C4");
    EXPECT_EQ(heading.runs[0].color, "FFFFFF");
    EXPECT_EQ(heading.runs[0].size, 24);
    EXPECT_TRUE(heading.runs[0].bold);
    // The table reads as cells joined by " | " and rows by " / ". The three answered codes appear
    // as labels; the other seven rows keep their place with a not-entered mark.
    EXPECT_EQ(body.blocks[5].text,
              "案件名 | （未入力） / 相手方名称 | （未入力） / 依頼部署 | （未入力） / 依頼者 | （未入力） / "
              "契約類型 | 秘密保持契約（NDA） / 当社立場 | 発注者（委託者） / 金額規模 | 100万円未満 / "
              "契約期間 | （未入力） / 緊急度 | （未入力） / 雛形 | （未入力）");
    EXPECT_EQ(attr(body.blocks[5].node.child("w:tblPr"), "w:tblStyle"), "TableGrid");

    // Sections without content are kept with a note, so the reader can tell "nothing found" from
    // "left out".
    EXPECT_EQ(between(body, "現場運用ルール", "地雷リスト"),
              (QStringList{"■ 次のアクション（ToDo）", "※ 特記すべき運用対応項目はありません。", "",
                           "※ 特記すべき運用ルールはありません。", ""}));
    EXPECT_EQ(body.find("■ 次のアクション")->style, "Heading2");
    EXPECT_EQ(body.find("地雷リスト")->shading, "C00000");
    EXPECT_EQ(between(body, "地雷リスト", "法務担当者コメント欄"),
              (QStringList{"※ 特に重大なリスク条項は検出されませんでした（特になし）。", ""}));
    // No block starts with this control character, so the slice runs to the end and takes in the
    // closing rule and the disclaimer.
    EXPECT_EQ(between(body, "法務担当者コメント欄", "\x01"),
              (QStringList{"※ 以下は法務担当者が現場への追加指示を記入するための欄です。", "\n\n\n\n", "",
                           QString(50, QChar(0x2500)), "免責1"}));
    const Block* box = body.find("\n\n\n\n");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->is_table);
    // Counts the sides that are both dotted and of width 4, so one missing or differing side out
    // of the four fails. Border widths are in eighths of a point, which makes this half a point.
    int dotted = 0;
    for (pugi::xml_node side : box->node.child("w:tr").child("w:tc").child("w:tcPr").child("w:tcBorders").children())
        dotted += QString::fromUtf8(side.attribute("w:val").value()) == "dotted" &&
                  QString::fromUtf8(side.attribute("w:sz").value()) == "4";
    EXPECT_EQ(dotted, 4);
    EXPECT_TRUE(body.find("※ 以下は法務担当者")->runs[0].italic);
    const Block& disclaimer = body.blocks.back();
    EXPECT_EQ(disclaimer.align, "center");
    EXPECT_EQ(disclaimer.runs[0].color, "808080");
    EXPECT_EQ(disclaimer.runs[0].size, 16);

    pugi::xml_document styles;
    const QByteArray s = entry_data(read_zip(path), "word/styles.xml");
    ASSERT_TRUE(styles.load_buffer(s.constData(), s.size()));
    const pugi::xml_node normal = styles.child("w:styles").find_child_by_attribute("w:style", "w:styleId", "Normal");
    // Word takes the font for Japanese characters from the eastAsia attribute.
    EXPECT_EQ(attr(normal.child("w:rPr"), "w:rFonts", "w:eastAsia"), "Yu Gothic");
    // Font sizes here are in half points, so 20 means 10 pt.
    EXPECT_EQ(attr(normal.child("w:rPr"), "w:sz"), "20");
}

TEST_F(HandoverTest, RiskListLevelsColoursAndDictionary) {
    auto c = make_case("C2", QStringLiteral("A/B:C"));
    // Neither tag gives a level, description or recommendation. The key finds these in the rules
    // file, while the label is what gets printed.
    c.gateway_result = json(R"({"active_tags": [{"key": "k1", "label": "鍵1"}, {"key": "template_theirs", "label": "雛形"}]})");
    Body body;
    const QString path = generate(c, body);
    // Characters that cannot stand in a file name become underscores; inside the document the name
    // stays as entered.
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QStringLiteral("_A_B_C_引継ぎ資料.docx")));
    EXPECT_EQ(body.blocks[1].text, "対象案件: A/B:C");
    EXPECT_EQ(between(body, "地雷リスト", "法務担当者コメント欄"),
              (QStringList{"🔴 鍵1", "  辞書の説明1", "  └ 推奨対応: 辞書の推奨1", "", "🔴 雛形",
                           "  相手方ひな形の説明", "  └ 推奨対応: 当社ひな形と突き合わせる", ""}));
    const Block* red = body.find("🔴 鍵1");
    EXPECT_TRUE(red->runs[0].bold);
    EXPECT_EQ(red->runs[0].color, "9C0006");
    EXPECT_EQ(body.find("  辞書の説明1")->runs[0].color, "595959");
    EXPECT_EQ(body.find("  辞書の説明1")->runs[0].size, 18);
    EXPECT_EQ(body.find("  └ 推奨対応: 辞書の推奨1")->runs[0].color, "4472C4");
    // Without negotiation settings the dictionary recommendations stand in as actions.
    EXPECT_EQ(between(body, "■ 次のアクション（ToDo）", "地雷リスト"),
              (QStringList{"・鍵1 への対応", "  ① 辞書の推奨1", "・雛形 への対応", "  ① 当社ひな形と突き合わせる",
                           "", "※ 特記すべき運用ルールはありません。", ""}));

    // Level names work in either case, and the title may come from name or label. An explicitly
    // empty description prints no line, and counter_offer supplies the recommendation. Low items
    // follow below a rule by name only, and the tag with no level and an unknown key is left out.
    c.gateway_result = json(R"({"active_tags": [
        {"key": "h", "name": "高", "level": "HIGH", "description": "", "counter_offer": "上限"},
        {"key": "m", "label": "中", "level": "mid"},
        {"key": "l", "name": "低", "level": "low"}, {"key": "n", "name": "無"}]})");
    Body levels;
    generate(c, levels);
    EXPECT_EQ(between(levels, "地雷リスト", "法務担当者コメント欄"),
              (QStringList{"🔴 高", "  └ 推奨対応: 上限", "", "🟡 中", "", QString(30, QChar(0x2501)),
                           "※ 以下は低リスク項目:", "低", ""}));
    EXPECT_EQ(levels.find("🟡 中")->runs[0].color, "CC6600");
    EXPECT_TRUE(levels.find("※ 以下は低リスク項目:")->runs[0].italic);
    EXPECT_EQ(levels.find(QString(30, QChar(0x2501)))->runs[0].size, 16);
    EXPECT_EQ(levels.find("低")->runs[0].color, "808080");
}

TEST_F(HandoverTest, NegotiationMarksAndAdvice) {
    auto c = make_case("C3", QStringLiteral("案件"));
    c.llm_advice = QStringLiteral("助言です");
    // Answers sit under "common" here but at the top level in the first test, and both forms must
    // be read. Of the five asks under g, the first three are printed.
    c.gateway_answers = json(R"({"common": {"contract_type": "lease", "our_role": "unknown", "power_balance": "equal",
      "urgency": "odd_value"}, "tool_configs": {"negotiation": {
        "groups": [{"tag": "g", "actions": [{"ask": "a1", "fallback": "f1"}, {"ask": "a2"}, {"ask": "a3"},
                                            {"ask": "a4"}, {"ask": "a5"}]}],
        "checks": [{"id": "1", "label": "R1"}, {"id": "2", "label": "R2"}, {"id": "3", "label": "R3"},
                   {"id": "4", "label": "R4"}, {"id": "5", "label": "R5"}, {"id": "6", "tag": "g", "label": "G"}]}}})");
    Body body;
    generate(c, body);
    // The marks of the checks stop at the third, so R3, R4 and R5 share it. The check tagged g is
    // not listed, as that group already has its actions.
    EXPECT_EQ(between(body, "■ 次のアクション（ToDo）", "地雷リスト"),
              (QStringList{"・g", "  ① a1", "     └ 代替案: f1", "  ② a2", "  ③ a3", "", "  ① R1", "  ② R2",
                           "  ③ R3", "  ③ R4", "  ③ R5", "", "■ AIリーガルアドバイス", "助言です", ""}));
    EXPECT_EQ(body.find("■ AIリーガルアドバイス")->style, "Heading2");
    const QString sheet = body.blocks[5].text;
    // With the role unknown, the row shows the balance of power instead. A code without a label,
    // such as the urgency below, is printed as it stands.
    EXPECT_TRUE(sheet.contains("契約類型 | 賃貸借契約 / 当社立場 | 対等 /")) << sheet;
    EXPECT_TRUE(sheet.contains("緊急度 | odd_value /")) << sheet;
    EXPECT_TRUE(sheet.contains("案件名 | 案件 /")) << sheet;
}

TEST_F(HandoverTest, PayloadReplacesEverythingEvenWithoutTags) {
    auto c = make_case("C4", QStringLiteral("案件"));
    c.folder_path = dir.filePath("case");
    c.gateway_answers = json(R"({"contract_type": "nda"})");
    c.gateway_result = json(R"({"active_tags": [{"key": "k1", "label": "stored"}]})");
    // The payload file in the case folder takes the place of both stored answers and stored
    // result, not just of the fields it contains. It has no tags and no contract type, so neither
    // stored value may show through.
    write_text(dir.filePath("case/gateway_payload.json"), R"({"context": {"score": 1}, "case_meta": {"requester_name": "山田"}})");
    Body body;
    generate(c, body);
    EXPECT_EQ(between(body, "地雷リスト", "法務担当者コメント欄"),
              (QStringList{"※ 特に重大なリスク条項は検出されませんでした（特になし）。", ""}));
    EXPECT_TRUE(body.blocks[5].text.contains("契約類型 | （未入力）")) << body.blocks[5].text;
}

TEST_F(HandoverTest, TemplateAndFolderFailuresReachTheCaller) {
    // A missing template already fails in the constructor, whereas an empty one is accepted there
    // and fails on generation.
    EXPECT_THROW(HandoverGenerator(dir.filePath("missing.yaml")), varrow::util::Error);
    write_text(dir.filePath("empty.yaml"), "");
    HandoverGenerator empty(dir.filePath("empty.yaml"), dir.filePath("rules.yaml"));
    EXPECT_THROW(empty.generate_handover(make_case("C", "n"), dir.filePath("o")), varrow::util::Error);
    HandoverGenerator gen(dir.filePath("handover_templates.yaml"), dir.filePath("rules.yaml"));
    // A regular file stands where a parent folder is needed, so the output folder cannot be
    // created.
    write_text(dir.filePath("file"), "x");
    EXPECT_THROW(gen.generate_handover(make_case("C", "n"), dir.filePath("file/o")), varrow::util::Error);
    // The empty template was to write into this folder. Its absence shows that the template is
    // checked before anything is created on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("o")));
}

}  // namespace
