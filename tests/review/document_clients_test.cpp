// Every generated document opened by real clients: unzip, xmllint, the office suite's headless
// conversion to PDF (all four in one run, it is slow to start) and pdftotext. Uses the shipped
// data files.
#include <gtest/gtest.h>

#include "review/layer5_execution/handover_generator.h"
#include "review/layer5_execution/memo_generator.h"
#include "review/layer5_execution/navigation_generator.h"
#include "review/layer5_execution/report_generator.h"
#include "review_fixture.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "util/docx/docx_package.h"

using namespace varrow::review;
using namespace varrow::test;
namespace docx = varrow::util::docx;

namespace {

// One case record feeds the four generators, and the returned paths then pass three stages: checks
// on each document alone, searches in the raw XML, and one PDF conversion whose text is searched.
// The first two stages use EXPECT so that one failure does not hide the others. The PDF stage uses
// ASSERT where the next step needs the result.
TEST(DocumentClients, AllFourDocumentsOpenInUnzipXmllintAndTheOfficeSuite) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    auto c = make_case("VQ-2026-000123", QStringLiteral("業務委託契約（テスト）"));
    // The ampersand and angle brackets must be escaped in the XML. The memo's expected texts
    // contain them literally, so a missing escape breaks the document and a double one shows up as
    // "&amp;" in the PDF.
    c.counterparty = QStringLiteral("株式会社サンプル & Co. <東京>");
    c.llm_advice = QStringLiteral("第5条の損害賠償に上限を設けることを推奨します。");
    // The handover is expected to print the urgency answer "3days" as its label 3日以内（至急）, not as
    // the raw key.
    c.gateway_answers = json(R"({"contract_type": "outsourcing", "urgency": "3days", "template_source": "theirs"})");
    c.gateway_result = json(R"({"score": 68, "level": "orange", "active_tags": [
        {"key": "template_theirs", "label": "相手方ひな形", "level": "high"},
        {"key": "urgency_rush", "label": "締結期限の切迫", "level": "mid"},
        {"key": "unknown_exists", "label": "不明事項", "level": "low"}]})");

    ReportGenerator report(out);
    const QString report_path = report.generate(c.case_id, c.case_name, c.gateway_answers, c.gateway_result);
    const QString memo_path = MemoGenerator().generate_memo(c, out);
    const QString handover_path = HandoverGenerator().generate_handover(c, out);
    const QString contract = dir.filePath("contract.docx");
    // The contract must be on disk before its path goes to the navigation generator. Its clause 5
    // caps damages, and the navigation is expected to contain 規定あり.
    docx::DocxPackage::single_document(
        docx::document_xml({docx::paragraph(QStringLiteral("第1条 乙は秘密情報を第三者に開示しない。")),
                            docx::paragraph(QStringLiteral("第5条 損害賠償の上限は委託料とする。"))}),
        false)
        .write(contract);
    const QString navigation_path = NavigationGenerator().generate_navigation(c, out, contract);

    const QStringList documents = {report_path, memo_path, handover_path, navigation_path};
    for (const QString& d : documents) {
        QTemporaryDir scratch;
        // Both checks return lists of problems, so an empty joined list means that the document
        // passed.
        const QStringList failures = client_check(d, scratch.path()) + tables_past_text_width(d);
        EXPECT_TRUE(failures.isEmpty()) << d << "\n" << failures.join('\n');
    }
    // Emoji and marks are checked in the XML: the PDF text depends on the fonts.
    const QByteArray handover_xml = entry_data(read_zip(handover_path), "word/document.xml");
    // The search runs over UTF-8 bytes, so mark and label must be adjacent in one text run; a tag
    // between them would fail it. Level "high" gives the red mark here and "mid" the yellow one
    // below.
    EXPECT_TRUE(handover_xml.contains(QStringLiteral("🔴 相手方ひな形").toUtf8()));
    EXPECT_TRUE(handover_xml.contains(QStringLiteral("🟡 締結期限の切迫").toUtf8()));
    const QByteArray navigation_xml = entry_data(read_zip(navigation_path), "word/document.xml");
    EXPECT_TRUE(navigation_xml.contains(QStringLiteral("📌 ").toUtf8()));
    EXPECT_TRUE(navigation_xml.contains(QStringLiteral("🔰 リーガルチェック").toUtf8()));

    const QString pdf_dir = dir.filePath("pdf");
    const ToolRun office =
        office_convert(documents, QStringLiteral("pdf"), pdf_dir, dir.filePath("lo-profile"));
    // Tested apart from the exit code, so a machine without the program gets a clear message.
    ASSERT_TRUE(office.started) << "soffice is not installed";
    ASSERT_EQ(office.exit_code, 0) << office.output;

    const QList<QPair<QString, QStringList>> expected = {
        {report_path,
         {"Gateway 判定レポート", "案件ID: VQ-2026-000123", "リスクレベル: ORANGE",
          "相手方ひな形"}},
        {memo_path,
         {"決裁事項", "本件契約の締結を承認願います。", "中リスク (ORANGE)", "業務委託契約",
          "株式会社サンプル & Co. <東京>"}},
        {handover_path,
         {"地雷リスト", "運用引継ぎメモ", "契約概要", "3日以内（至急）", "🔴 相手方ひな形"}},
        {navigation_path,
         {"リーガルチェック・ナビゲーション", "対象案件: 業務委託契約（テスト）", "規定あり",
          "🔰 リーガルチェック"}},
    };
    for (const auto& [docx_path, texts] : expected) {
        // Only the last suffix is replaced, so a name like a.b.docx is looked up as a.b.pdf.
        const QString pdf = QDir(pdf_dir).filePath(QFileInfo(docx_path).completeBaseName() + ".pdf");
        ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf << "\n" << office.output;
        // The "-" sends the text to standard output, where it can be captured without another
        // file.
        const ToolRun text = run_tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_EQ(text.exit_code, 0) << text.output;
        // pdftotext breaks lines and puts blanks between Latin and CJK runs.
        const QString flat = QString(text.output).remove(u'\n').remove(u' ');
        // The expected text loses its blanks too, because the flattened text has none: "案件ID:
        // VQ-2026-000123" is searched as "案件ID:VQ-2026-000123". The message prints the unflattened
        // text.
        for (const QString& t : texts) EXPECT_TRUE(flat.contains(QString(t).remove(u' '))) << pdf << ": " << t << "\n" << text.output;
        // No cell runs past the right margin (720 twips, 36 points).
        EXPECT_EQ(words_past_right_margin(pdf, 36), QStringList()) << pdf;
    }
}

}  // namespace
