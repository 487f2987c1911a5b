// The 稟議書 document: a real package that strict clients read, its two pages, and its export.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include "engine/decision_memo/renderer_docx.h"
#include "engine/decision_memo/service.h"
#include "memo_fixture.h"
#include "support/docx_inspect.h"
#include "support/pdf_text.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

// The code starts at -1, so a tool that never finished cannot pass a check for exit code 0.
struct ToolRun {
    int code = -1;
    QString out;
};

// A program that cannot be started or runs past the timeout gives the default result. Standard
// error is appended to the output so that a failed check can print the tool's own message; a
// warning would therefore also show up where the output is compared exactly.
ToolRun run(const QString& program, const QStringList& args, int timeout_ms = 30000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Returns the bytes of one package part. Only standard output is read, since messages mixed in
// would corrupt the part. A failed call gives empty bytes, which the XML check then rejects.
QByteArray entry(const QString& docx, const QString& name) {
    QProcess p;
    QString pattern = name;  // unzip reads brackets as a wildcard class
    // "[Content_Types].xml" becomes "[[]Content_Types].xml", where "[[]" matches one literal
    // bracket. The closing bracket needs no change.
    pattern.replace("[", "[[]");
    p.start("unzip", {"-p", docx, pattern});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// The text of every paragraph of document.xml, in order.
QStringList paragraphs(const QByteArray& xml) {
    QStringList out;
    QXmlStreamReader r(xml);
    QString current;
    while (!r.atEnd()) {
        r.readNext();
        // name() is the local name, so the "w:" prefix does not matter here.
        if (r.isStartElement() && r.name() == u"p") current.clear();
        // A paragraph may be split into several runs, so their texts are joined. readElementText
        // also moves the reader to the end tag of the run's text.
        if (r.isStartElement() && r.name() == u"t") current += r.readElementText();
        // A paragraph without text is kept as an empty string; the test for the empty document
        // counts these. Each table cell holds its own paragraphs, so its text is an entry of its
        // own.
        if (r.isEndElement() && r.name() == u"p") out << current;
    }
    // A parse error also ends the loop above, so without this check a broken document would look
    // like a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// unzip -t and xmllint on every part; returns document.xml.
QByteArray check_package(const QString& docx) {
    // The -t option reads every entry and compares its checksum.
    const ToolRun t = run("unzip", {"-t", docx});
    EXPECT_EQ(t.code, 0) << t.out.toStdString();
    // The comparison covers the order as well as the names: the content types come first and no
    // further part is allowed.
    EXPECT_EQ(run("unzip", {"-Z1", docx}).out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                           "word/document.xml"}));
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                             "word/document.xml"}) {
        // xmllint is given a file name, so each part is copied out first. The file is deleted when
        // it goes out of scope, which is why the tool runs inside the loop.
        QTemporaryFile f;
        EXPECT_TRUE(f.open());
        f.write(entry(docx, part));
        // The file is still open while the other process reads it, so buffered bytes must be
        // written out before that.
        f.flush();
        const ToolRun lint = run("xmllint", QStringList{"--noout", f.fileName()});
        EXPECT_EQ(lint.code, 0) << part << ": " << lint.out.toStdString();
    }
    return entry(docx, "word/document.xml");
}

// Stands at the very end of the long decision reason in the conversion test. If a cell cut its
// text short, this sentence would be the first to go.
const QString LAST_SENTENCE =
    QStringLiteral("最終的な責任上限は委託料総額の二倍とすることで合意した。");

// Puts difficult text into nearly every free field, so a single field written without escaping
// breaks the package. The four scores differ, which lets the checks tell their rows apart.
DecisionMemoDocument hostile_document() {
    // Holds XML markup and quotes, three control characters that XML 1.0 does not allow even as
    // references, an emoji outside the basic plane and a trailing blank.
    const QString nasty = QStringLiteral("A&B <b>\"q\" 'a'\x01\x0b\x1f😀 ");
    DecisionMemoDocument d;
    d.case_id = "VQ-2026-000123";
    d.case_name = nasty + QStringLiteral("件名") + QString(400, QChar(u'長'));
    d.counterparty = nasty + QStringLiteral("相手方");
    d.contract_type = "outsource_contract";
    d.department_name = nasty + QStringLiteral("部署");
    d.requester_name = nasty + QStringLiteral("申請者");
    // The leading blanks and the last line break are trimmed. The blank at the end of the first
    // line is inside the text and must survive.
    d.background_override =
        QStringLiteral("  背景1行目 ") + nasty + QStringLiteral("\n背景2行目\n");
    d.department_comment = nasty + QStringLiteral("部署コメント");
    d.key_issues = Json::array();
    // The three issues differ in their room to negotiate: "あり", "—" and "要確認". The section on
    // residual risks is selected by that value.
    d.key_issues.push_back(key_issue(nasty + "指摘", "要対応", "あり", "コメント" + nasty));
    d.key_issues.push_back(key_issue("解消済み", "対応済み", "—", ""));
    d.key_issues.push_back(key_issue("確認", "確認要", "要確認", "根拠コメント"));
    d.original_score = 64;
    d.original_level = "orange";
    d.sales_score = 50;
    d.legal_score = 40;
    d.best_possible_score = 30;
    d.base_file_name = nasty + QStringLiteral("契約.docx");
    d.base_file_version = 2;
    d.generated_at = QDateTime(QDate(2026, 12, 1), QTime(8, 9, 10), QTimeZone::utc());
    d.version_no = 4;
    return d;
}

// Mixes known and unknown codes with real times, free text and missing times, so one rendering
// covers both the translated and the untranslated values.
RingiHistoryData sample_history() {
    RingiHistoryData h;
    // The first time is a real date and is printed to the minute; the second has only text and is
    // shown as "昨日". The empty old status leaves " → 受付完了", and the unknown new status is printed
    // unchanged.
    h.transition_logs
        << RingiTransition{{QDateTime(QDate(2026, 11, 2), QTime(3, 4, 5), QTimeZone::utc()), {}},
                           "tamblin_create",
                           "",
                           "RECEIVED",
                           "山田",
                           "登録"}
        << RingiTransition{{std::nullopt, "昨日"},
                           "status_change:IN_REVIEW",
                           "RECEIVED",
                           "UNKNOWN_X",
                           "法務<1>",
                           "理由&"};
    // The text time is cut after the minutes, giving "2026-11-02T03:04", and the missing one
    // becomes a dash. The unknown kind is shown as stored.
    h.contract_files << RingiContractFile{1,
                                          "契約.pdf",
                                          "incoming_draft",
                                          "sales",
                                          {std::nullopt, "2026-11-02T03:04:05.123"}}
                     << RingiContractFile{2, "修正.docx", "odd_kind", "legal", {}};
    h.approval_logs << RingiApproval{
        {std::nullopt, "2026-11-03 10:00"}, "conditional", "決裁", "条件"};
    // The stale flag and its reason together give the warning line in the metadata section.
    h.is_stale = true;
    h.stale_reason = "契約書ファイルが再提出されました";
    return h;
}

class DocxTest : public varrow::testing::MemoDbTest {};

// Checks first that the package is well formed, then that the readable text comes back complete.
// The list's contains() compares whole paragraphs, so short values such as "4" cannot match part
// of a longer text.
TEST_F(DocxTest, HostileFieldsStillGiveAPackageStrictClientsRead) {
    const QString out =
        render_combined_docx(hostile_document(), path("out/sub/memo.docx"), sample_history());
    EXPECT_EQ(out, QFileInfo(path("out/sub/memo.docx")).absoluteFilePath());
    const QByteArray xml = check_package(out);
    EXPECT_FALSE(xml.contains("\x01")) << "forbidden characters are dropped";
    const QStringList text = paragraphs(xml);
    // The hostile text without its three control characters. The markup characters stay, because
    // the XML reader turns their escaped forms back.
    const QString clean = QStringLiteral("A&B <b>\"q\" 'a'😀 ");
    EXPECT_TRUE(text.contains(clean + "相手方"));
    EXPECT_TRUE(text.contains(clean + "申請者"));
    EXPECT_TRUE(text.contains(clean + "件名" + QString(400, QChar(u'長'))));
    // Page 1: background one paragraph per line of the trimmed text.
    const int bg = text.indexOf("【契約締結の目的・背景】");
    ASSERT_GE(bg, 0);
    // Exactly two paragraphs follow the heading, one for each line, without the leading blanks of
    // the source.
    EXPECT_EQ(text.mid(bg + 1, 2), (QStringList{"背景1行目 " + clean, "背景2行目"}));
    // The first page shows the bare score; the form with the level is expected separately among
    // the texts of the second page.
    EXPECT_TRUE(text.contains("64点"));
    EXPECT_TRUE(text.contains("業務委託契約"));
    EXPECT_TRUE(text.contains("    年\u3000  月\u3000  日"));
    EXPECT_TRUE(text.contains("詳細は次頁および Varrow（VQ-2026-000123）を参照"));
    // Page 2.
    for (const char* expected : {"64点（ORANGE（要注意））",
                                 "営業見込みスコア",
                                 "50点",
                                 "法務承認後スコア",
                                 "40点",
                                 "努力限界スコア",
                                 "30点",
                                 "2026-11-02 03:04",
                                 "案件登録",
                                 " → 受付完了",
                                 "昨日",
                                 "ステータス変更",
                                 "受付完了 → UNKNOWN_X",
                                 "法務<1>",
                                 "理由&",
                                 "初回提出版",
                                 "2026-11-02T03:04",
                                 "odd_kind",
                                 "—",
                                 "2026-11-03 10:00",
                                 "条件付き承認",
                                 "2026-12-01 08:09",
                                 "4",
                                 "⚠ 最新ではありません（契約書ファイルが再提出されました）",
                                 "Generated by Varrow Tessaline"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // Residual risks: "あり" and "要確認" stay, "—" is resolved; the basis falls back to nothing
    // since every built issue carries an (empty) basis.
    const int residual = text.indexOf("⑥ 残存リスク");
    // The next heading closes the slice, so the checks below look only at the residual risks.
    // "解消済み" is also an issue of the document, and searching the whole text could find it in
    // another section.
    const int meta = text.indexOf("⑦ メタ情報");
    const QStringList risks = text.mid(residual, meta - residual);
    EXPECT_TRUE(risks.contains(clean + "指摘"));
    EXPECT_TRUE(risks.contains("確認"));
    EXPECT_FALSE(risks.contains("解消済み"));
    // One section break, then the closing section properties.
    EXPECT_EQ(xml.count("<w:sectPr>"), 2);
    // Only one of the two section properties starts a new page, which gives the two-page layout.
    EXPECT_EQ(xml.count("<w:type w:val=\"nextPage\"/>"), 1);
}

// Nearly everything is unset, so each section must print its placeholder instead of an empty
// table.
TEST_F(DocxTest, EmptyDocumentFallbacks) {
    DecisionMemoDocument d;
    d.case_id = "C-0";
    // Because it is not below the original score, its row is left out, as the last check confirms.
    d.best_possible_score = 0;  // not lower than a score of 0
    const QString out = render_combined_docx(d, path("empty.docx"));
    const QByteArray xml = check_package(out);
    const QStringList text = paragraphs(xml);
    const int bg = text.indexOf("【契約締結の目的・背景】");
    EXPECT_EQ(text.mid(bg + 1, 7),
              (QStringList{"", "", "", "", "", "", ""}));  // six, then the empty paragraph
    // "atLeast" sets a minimum height: an empty background still leaves a visible box, and a long
    // one can make the row grow.
    EXPECT_TRUE(xml.contains("<w:trHeight w:val=\"1400\" w:hRule=\"atLeast\"/>"));
    for (const char* expected :
         {"（未評価）", "0点（GREEN（低リスク））", "（ステータス遷移履歴なし）",
          "（ファイル履歴なし）", "（法務指摘なし）", "（対応履歴なし）",
          "（残存リスクなし、または全指摘が解消済み）", "（不明）", "✓ 最新", "（未入力）",
          "（未分類）"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains("努力限界スコア"));
}

// Sixteen numbered issues go one past the limit. Their room is "なし", so none counts as a residual
// risk and the last section shows its placeholder.
TEST_F(DocxTest, OnlyTheFirstFifteenIssuesAreListed) {
    DecisionMemoDocument d;
    for (int i = 1; i <= 16; ++i)
        d.key_issues.push_back(key_issue(QStringLiteral("指摘%1").arg(i), "", "なし", ""));
    const QStringList text = paragraphs(check_package(render_combined_docx(d, path("many.docx"))));
    EXPECT_TRUE(text.contains("指摘15"));
    EXPECT_FALSE(text.contains("指摘16"));
    EXPECT_TRUE(text.contains("（残存リスクなし、または全指摘が解消済み）"));
}

// An ordinary file stands where the target's folder would have to be. The write fails whatever
// rights the test runs with, which a read-only folder would not ensure.
TEST_F(DocxTest, UnwritableTargetRaisesAndWritesNothing) {
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(render_combined_docx(DecisionMemoDocument{}, path("blocker/memo.docx")),
                 varrow::util::Error);
    EXPECT_FALSE(QFileInfo::exists(path("blocker/memo.docx")));
}

// Follows a case from generation to the exported file. The angle brackets in its name must be
// escaped in the document and read back unchanged.
TEST_F(DocxTest, ExportWritesIntoTheCaseFolderOncePerDay) {
    const QString id = make_case("輸出<テスト>");
    const GenerateMemoResult g = generate_decision_memo(id, nullptr, "山田", "背景");
    ASSERT_TRUE(g.ok) << g.error;
    // The memo is still a draft, so this call must have no effect, which the "✓ 最新" check below
    // confirms.
    mark_decision_memo_stale(id, "x");  // a draft is never marked
    // No target is given, so the path is built from the case folder, the case id and the current
    // date.
    const QString first = export_ringi_docx(*g.memo_id);
    ASSERT_FALSE(first.isEmpty());
    const QString folder =
        engine_rows(QStringLiteral("SELECT folder_path FROM cases WHERE case_id = '%1'").arg(id))
            .value(0);
    EXPECT_EQ(first, QDir(folder).absoluteFilePath(
                         QStringLiteral("稟議書_%1_%2.docx")
                             .arg(id, QDate::currentDate().toString("yyyyMMdd"))));
    const QStringList text = paragraphs(check_package(first));
    EXPECT_TRUE(text.contains("輸出<テスト>"));
    EXPECT_TRUE(text.contains("背景"));
    EXPECT_TRUE(text.contains("案件登録"));    // the bridge's first trail row
    EXPECT_TRUE(text.contains("初回提出版"));  // the contract-file ledger
    EXPECT_TRUE(text.contains("✓ 最新"));
    // A second export on the same day returns the same path and replaces the file. The count that
    // follows shows that no second copy was made beside it.
    EXPECT_EQ(export_ringi_docx(*g.memo_id), first);
    EXPECT_EQ(QDir(folder).entryList({"稟議書_*"}, QDir::Files).size(), 1);
    // An unknown memo id gives an empty path, not an exception.
    EXPECT_EQ(export_ringi_docx(99999), QString());
}

// The case is received directly here, without make_case, and the expected path shows where the
// export goes when no case folder is available.
TEST_F(DocxTest, ExportWithoutCaseFolderGoesUnderTheWorkingFolder) {
    TamblinCaseInput in;
    in.request_id = "VQ-NOFOLDER";
    in.case_name = "フォルダなし";
    receive_tamblin_case_auto(in);
    const GenerateMemoResult g = generate_decision_memo("VQ-NOFOLDER");
    ASSERT_TRUE(g.ok);
    const QString before = QDir::currentPath();
    // The fallback path starts from the current folder, so the test moves into its temporary
    // folder to keep the output out of the real one.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString out = export_ringi_docx(*g.memo_id);
    // Restored before the checks, so that later tests start from the original folder whatever the
    // checks find.
    QDir::setCurrent(before);
    EXPECT_EQ(out,
              QDir(dir.path())
                  .absoluteFilePath(QStringLiteral("cases/VQ-NOFOLDER/稟議書_VQ-NOFOLDER_%1.docx")
                                        .arg(QDate::currentDate().toString("yyyyMMdd"))));
    EXPECT_TRUE(QFileInfo::exists(out));
}

// Two different causes give the same empty result. The failed write is tried first, while the
// contract file still exists, so that the gate cannot be what stops it.
TEST_F(DocxTest, ExportRefusedByTheGateOrAFailedWriteGivesNothing) {
    const QString id = make_case();
    const GenerateMemoResult g = generate_decision_memo(id);
    ASSERT_TRUE(g.ok);
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The renderer throws for such a target, as the test for the unwritable target shows; the
    // export turns that into an empty path.
    EXPECT_EQ(export_ringi_docx(*g.memo_id, path("blocker/memo.docx")), QString());
    // The file disappears from disk while its ledger row stays, and this mismatch is what the gate
    // reports.
    ASSERT_TRUE(QFile::remove(engine_rows("SELECT file_path FROM case_contract_files").value(0)));
    // The capture must exist before the export runs, or the message would be missed.
    varrow::util::LogCapture log;
    // Nothing blocks this target, so an empty result can only come from the gate. The missing file
    // afterwards shows that it stops before anything is written.
    EXPECT_EQ(export_ringi_docx(*g.memo_id, path("refused.docx")), QString());
    EXPECT_FALSE(QFileInfo::exists(path("refused.docx")));
    EXPECT_TRUE(log.contains("稟議書 docx 出力停止: contract file integrity blocker (1)"));
}

// The outside tools are optional, so the test skips itself where they are missing instead of
// failing.
TEST_F(DocxTest, OfficeSuiteConvertsItToPdfWithTheFields) {
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; conversion not checked";
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // A long decision reason wraps inside its column: the whole of it stays on the paper.
    RingiHistoryData history = sample_history();
    // The passage is repeated three times to force many wrapped lines in a narrow column, and the
    // marker sentence comes last.
    history.approval_logs[0].reason =
        QStringLiteral(
            "第5条の損害賠償条項について、相手方は上限額の設定に応じない姿勢を崩していないが、"
            "当社の事業継続上のリスクは限定的であると判断した。")
            .repeated(3) +
        LAST_SENTENCE;
    const QString docx = render_combined_docx(hostile_document(), path("lo/memo.docx"), history);
    // Checked on the document before conversion, so a table that is too wide is reported as such
    // and not only as a fault in the PDF.
    EXPECT_EQ(varrow::test::tables_past_text_width(docx), QStringList());
    const auto conv =
        varrow::test::office_convert({docx}, "pdf", path("lo"), path("lo_profile"));
    ASSERT_EQ(conv.exit_code, 0) << conv.output.toStdString();
    // The "-" sends the text to standard output, and the encoding is given so that the Japanese
    // text can be read as UTF-8.
    const ToolRun text = run("pdftotext", {"-enc", "UTF-8", path("lo/memo.pdf"), "-"});
    ASSERT_EQ(text.code, 0) << text.out.toStdString();
    // The text layer puts blanks between Latin and CJK runs: compare without white space.
    QString flat = text.out;
    // All white space goes, including line breaks from wrapping. The expected strings below are
    // therefore written without blanks, as in "A&B<b>".
    flat.remove(QRegularExpression("\\s"));
    for (const char* expected :
         {"契約締結稟議書", "VQ-2026-000123", "A&B<b>\"q\"'a'", "相手方", "業務委託契約",
          "参考資料（Varrow履歴・リスク評価）", "法務<1>", "Varrow（VQ-2026-000123）を参照"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.out.toStdString();
    EXPECT_TRUE(flat.contains(LAST_SENTENCE)) << text.out.toStdString();
    // Nothing reaches past the right margin (720 twips, 36 points): no cell runs off the paper.
    EXPECT_EQ(varrow::test::words_past_right_margin(path("lo/memo.pdf"), 36), QStringList());
}

// Needs no office suite, so table widths are still checked on machines where the conversion test
// is skipped.
TEST_F(DocxTest, EveryTableFitsTheTextWidth) {
    const QString docx =
        render_combined_docx(hostile_document(), path("fit.docx"), sample_history());
    EXPECT_EQ(varrow::test::tables_past_text_width(docx), QStringList());
}

}  // namespace
