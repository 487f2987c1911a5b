/*
 * Runs MemoGenerator from YAML files and a case to a finished .docx, then reads the document back
 * and compares its blocks, formatting and raw XML. The fixture writes a template and a rule file
 * into a temporary folder for each test and pins the clock, so file names can be predicted. The
 * tests differ in where the case data comes from: flat answers, nested answers with negotiation
 * settings, or a payload file in the case folder that takes precedence. The last one covers broken
 * templates, missing rules and an output folder that cannot be created.
 */
#include <gtest/gtest.h>

#include "review/layer5_execution/memo_generator.h"
#include "review_fixture.h"
#include "support/qt_print.h"

using namespace varrow::review;
using namespace varrow::test;

namespace {

const QString TEMPLATE = QStringLiteral(
    "ringi_settings:\n"
    "  title: 稟議書テスト\n"
    "  sections:\n"  // out of order on purpose: the memo keeps its own order
    "    department_comments: 部署コメント\n    ai_advice: AI助言\n    issues: 論点\n"
    "    summary: サマリー\n    case_info: 案件情報\n"
    "  placeholders:\n    not_entered: 未記入\n    no_issues: なし\n"
    "  disclaimers: [注記1, 注記2]\n");

class MemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write_text(dir.filePath("memo_templates.yaml"), TEMPLATE);
        write_text(dir.filePath("rules.yaml"), RULES_YAML);
    }
    // Builds a new generator on each call, fixes its clock before generating, and hands back both
    // the path and, through body, the parsed document.
    QString generate(const varrow::engine::Case& c, Body& body) {
        MemoGenerator gen(dir.filePath("memo_templates.yaml"), dir.filePath("rules.yaml"));
        gen.now = fixed_now;
        const QString path = gen.generate_memo(c, dir.filePath("out"));
        read_body(path, body);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(MemoTest, FlatAnswersTagsDictionaryAndAdvice) {
    auto c = make_case("C1", "A/B?C");
    c.counterparty = QStringLiteral("相手&<社>");
    // The case_name given here loses to the name of the case itself: the table below shows A/B?C,
    // not x.
    c.gateway_answers = json(R"({"contract_type": "nda", "urgency": "3days", "case_name": "x"})");
    c.gateway_result = json(R"({"score": 55, "level": "orange", "active_tags": [
        {"key": "k1", "label": "ラベル1"}, {"key": "template_theirs", "label": "x"},
        {"label": "説明なし"}]})");
    c.llm_advice = QStringLiteral("一行目\n二行目\n三行目");
    Body body;
    const QString path = generate(c, body);
    // The slash and the question mark become underscores in the file name, while the memo text
    // keeps them.
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QStringLiteral("_A_B_C_法務稟議.docx")));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("20261226_090507_")));
    EXPECT_EQ(entry_names(read_zip(path)),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                           "word/document.xml"}));
    // A table reads as one string, with cells joined by " | " and rows by " / "; the empty strings
    // are the blank paragraphs between sections. Comparing the whole list pins the order of the
    // sections too.
    EXPECT_EQ(body.texts(),
              (QStringList{
                  "稟議書テスト", "", "案件情報",
                  "案件名 | A/B?C / 相手方 | 相手&<社> / 契約類型 | 秘密保持契約（NDA） / 緊急度 | "
                  "3日以内（至急） / 起案部署 | （未入力） / 申請者 | （未入力）",
                  "", "サマリー",
                  "決裁事項 | 本件契約の締結を承認願います。 / 法務リスク評価 | スコア: 55点 / レベル: 中リスク (ORANGE)",
                  "", "論点",
                  "リスクタグ | 説明 / ラベル1 | 辞書の説明1 / 相手方ひな形 | 相手方ひな形の説明 / 説明なし | 説明なし",
                  "", "次のアクション（ToDo）", "・ラベル1 への対応", "  ① 辞書の推奨1",
                  "・x への対応", "  ① 当社ひな形と突き合わせる", "", "AI助言",
                  "AIアドバイス | 一行目\n二行目\n三行目", "", "部署コメント",
                  "事業部 | 未記入 / 法務部 | （AIアドバイスおよび評価スコアを参照）", "",
                  QString(40, QChar(0x2500)), "注記1", "注記2"}));
    EXPECT_EQ(body.blocks[0].runs[0].size, 32);
    EXPECT_EQ(body.blocks[0].align, QStringLiteral("center"));
    EXPECT_TRUE(body.find("次のアクション")->runs[0].bold);
    EXPECT_EQ(body.find(QString(40, QChar(0x2500)))->runs[0].size, 16);
    // The advice cell holds one size-20 paragraph per line; key cells are bold and shaded.
    const Block* advice = body.find("AIアドバイス");
    const pugi::xml_node value_cell = advice->node.child("w:tr").child("w:tc").next_sibling("w:tc");
    int lines = 0;
    for (pugi::xml_node p : value_cell.children("w:p")) {
        ++lines;
        EXPECT_EQ(attr(p.child("w:r").child("w:rPr"), "w:sz"), QStringLiteral("20"));
    }
    // Counted separately, because the loop would pass without a single check if the cell had no
    // paragraphs.
    EXPECT_EQ(lines, 3);
    const pugi::xml_node key_cell = advice->node.child("w:tr").child("w:tc");
    EXPECT_EQ(attr(key_cell.child("w:tcPr"), "w:shd", "w:fill"), QStringLiteral("EDEDED"));
    const pugi::xml_node header_cell = body.find("リスクタグ")->node.child("w:tr").child("w:tc");
    EXPECT_EQ(attr(header_cell.child("w:tcPr"), "w:shd", "w:fill"), QStringLiteral("EDEDED"));
    // 3,000 / 11,600 × 10,466 gives 2,706.7, so the expected width is rounded to the nearest twip;
    // cutting off the fraction would give 2706.
    EXPECT_EQ(QStringList({attr(body.find("案件名")->node.child("w:tblGrid"), "w:gridCol", "w:w")}),
              QStringList{"2707"});  // 3,000 of 11,600 twips on the 10,466-twip text width
    // Looks at the raw bytes because parsing undoes the escaping: the texts above show plain & and
    // < again.
    const QByteArray xml = entry_data(read_zip(path), "word/document.xml");
    EXPECT_TRUE(xml.contains("相手&amp;&lt;社&gt;"));
}

TEST_F(MemoTest, NegotiationChecksGroupsAndFallbacks) {
    auto c = make_case("C2", QString());
    // With contract_type "unknown" the memo falls back to type, here sales, while an unknown
    // urgency counts as not entered. Of the checks, c1 is ticked and becomes a goal, g1 is dropped
    // because group g already covers its tag, r3 has no label, and r1, r2 and r4 remain. Group g
    // shows only its first two actions, and group h, having none, does not appear. The ticked id
    // "nope" matches no check and is ignored.
    c.gateway_answers = json(R"({"common": {"contract_type": "unknown", "type": "sales", "urgency": "unknown"},
      "tool_configs": {"negotiation": {
        "checked_ids": ["c1", "nope"],
        "groups": [{"tag": "g", "title": " 責任制限 ", "actions": [
            {"ask": " 上限を設ける ", "fallback": "年額を上限"}, {"ask": "故意を除く"}, {"ask": "三つ目"}]},
          {"tag": "h", "title": "空", "actions": []}],
        "checks": [{"id": "c1", "tag": "t", "label": "L1"}, {"id": "g1", "tag": "g", "label": "G"},
          {"id": "r1", "tag": "r", "label": "R1"}, {"id": "r2", "label": "R2"}, {"id": "r3", "label": ""},
          {"id": "r4", "label": " R4 "}]}}})");
    Body body;
    const QString path = generate(c, body);
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QStringLiteral("_未設定_法務稟議.docx")));
    const QStringList texts = body.texts();
    const qsizetype start = texts.indexOf(QStringLiteral("次のアクション（ToDo）"));
    // A missing heading gives -1, and mid would then compare the wrong stretch of the memo.
    ASSERT_GE(start, 0);
    // Thirteen entries reach up to the next heading, which proves that no further action or check
    // follows R4. Numbering starts again at ① after the group.
    EXPECT_EQ(texts.mid(start + 1, 13),
              (QStringList{"【本案件の交渉目標（指示）】", "  ✅ L1", "", "・責任制限", "  ① 上限を設ける",
                           "     └ 代替案: 年額を上限", "  ② 故意を除く", "", "  ① R1", "  ② R2",
                           "  ③ R4", "", "AI助言"}));
    EXPECT_EQ(body.find("     └ 代替案")->runs[0].size, 18);
    EXPECT_TRUE(body.find("・責任制限")->runs[0].bold);
    EXPECT_TRUE(body.find("案件名")->text.contains(QStringLiteral("契約類型 | 売買契約 / 緊急度 | （未入力）")));
    // No gateway result is set in this test, and the memo then reports 0 points and an unknown
    // level.
    EXPECT_TRUE(body.find("決裁事項")->text.endsWith(QStringLiteral("スコア: 0点 / レベル: 不明")));
    EXPECT_EQ(body.find("論点")->text, QStringLiteral("論点"));
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("論点")) + 1), QStringLiteral("なし"));
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("AI助言")) + 1), QStringLiteral("なし"));
}

TEST_F(MemoTest, PayloadInTheCaseFolderReplacesAnswersAndResult) {
    // The case has no name of its own, so the one in the table must come from the payload.
    auto c = make_case("C3", QString());
    c.folder_path = dir.filePath("case");
    c.gateway_answers = json(R"({"contract_type": "nda"})");
    c.gateway_result = json(R"({"score": 99, "level": "red"})");
    write_text(dir.filePath("case/gateway_payload.json"),
               R"({"case_meta": {"case_name": "P案件", "counterparty_name": "P社"},
                   "context": {"score": 10, "level": "green"}, "active_tags": [{"key": "k1", "label": "P"}]})");
    Body body;
    generate(c, body);
    // The payload replaces the answers as a whole and is not merged with them: nda from the case
    // is gone and the contract type reads as not entered.
    EXPECT_EQ(body.find("案件名")->text,
              QStringLiteral("案件名 | P案件 / 相手方 | P社 / 契約類型 | （未入力） / 緊急度 | （未入力） / "
                             "起案部署 | （未入力） / 申請者 | （未入力）"));
    EXPECT_TRUE(body.find("決裁事項")->text.endsWith(QStringLiteral("スコア: 10点 / レベル: 安全 (GREEN)")));
    EXPECT_EQ(body.find("リスクタグ")->text, QStringLiteral("リスクタグ | 説明 / P | 辞書の説明1"));

    // A payload that does not parse counts as absent.
    write_text(dir.filePath("case/gateway_payload.json"), "{broken");
    Body again;
    generate(c, again);
    // Score 99 and level red, hidden by the payload before, now come through from the case.
    EXPECT_TRUE(again.find("決裁事項")->text.endsWith(QStringLiteral("スコア: 99点 / レベル: 高リスク (RED)")));
}

TEST_F(MemoTest, TemplateFailures) {
    // A missing file and YAML that does not parse already fail in the constructor.
    EXPECT_THROW(MemoGenerator(dir.filePath("missing.yaml")), varrow::util::Error);
    write_text(dir.filePath("bad.yaml"), "ringi_settings: [1, 2");
    EXPECT_THROW(MemoGenerator(dir.filePath("bad.yaml")), varrow::util::Error);
    write_text(dir.filePath("list.yaml"), "ringi_settings: [1, 2]\n");
    // This file is valid YAML, so construction succeeds. The list where a map is needed only fails
    // once a memo is generated.
    MemoGenerator gen(dir.filePath("list.yaml"), dir.filePath("no_rules.yaml"));
    EXPECT_THROW(gen.generate_memo(make_case("C", "n"), dir.filePath("out")), varrow::util::Error);
    // A missing rule file leaves the dictionary empty: the key stands in for the description.
    write_text(dir.filePath("t.yaml"), "ringi_settings:\n  sections: {issues: 論点}\n");
    MemoGenerator plain(dir.filePath("t.yaml"), dir.filePath("no_rules.yaml"));
    auto c = make_case("C", "n");
    c.gateway_result = json(R"({"active_tags": [{"key": "k1", "label": "L"}]})");
    Body body;
    // The clock is not pinned for this generator, so the document is read through the returned
    // path and its name is not checked.
    read_body(plain.generate_memo(c, dir.filePath("out")), body);
    EXPECT_EQ(body.find("リスクタグ")->text, QStringLiteral("リスクタグ | 説明 / L | k1"));
    // The output folder cannot be made under a file.
    write_text(dir.filePath("file"), "x");
    EXPECT_THROW(plain.generate_memo(c, dir.filePath("file/out")), varrow::util::Error);
}

}  // namespace
