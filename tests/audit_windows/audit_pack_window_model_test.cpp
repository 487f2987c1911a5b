// The audit pack window's rules without widgets: its section texts, its export rows with the
// files they write (checked by outside clients), the PDF fallback, and the final-version save.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "audit/pdf_renderer.h"
#include "audit_pack_window_fixture.h"
#include "engine/layer1_intake/apps/styles.h"
#include "ui/audit/audit_pack_model.h"
#include "ui/audit/qt_pdf_renderer.h"
#include "support/param_names.h"

namespace varrow::testing {
namespace {

using ui::audit_windows::AuditPackModel;
using ui::audit_windows::pack_export;
using ui::audit_windows::PackExportKind;
using ui::audit_windows::PackExportSpec;

// Builds AuditPackModel on a seeded engine database and compares its texts, rows and messages with
// exact expected values. seed_full gives one case whose counts and dates the section, export and
// failure tests rely on; the other fixture tests seed smaller cases. Seeding comes before the
// model, which settles at construction whether comparison is enabled, while exports and saves
// answer with a message of title, text and error flag. PackExports reuses the fixture to run one
// body over the export kinds and reads each written file back.
class PackModel : public AuditWindowTest {
  protected:
    // The standard reviewed case with seven selections and three decisions.
    void seed_full(const QString& rid) {
        const qint64 log = reviewed_case(rid);
        // Selections c1 to c7 hang on the same review log. Only c1 gets an empty selector, so that
        // the section test can see what stands in for a missing name. A failed ASSERT_TRUE leaves
        // this helper, not the test that called it.
        for (int i = 1; i <= 7; ++i)
            ASSERT_TRUE(engine::add_audit_selection(rid, log, QStringLiteral("c%1").arg(i),
                                                    i == 1 ? QString() : QStringLiteral("監査人")));
        // The two decisions lie a day apart so that their order in the approval history can be
        // told: at(4, 9) is shown there as 2026-05-04 09:00.
        add_decision(rid, "conditional", at(3, 9), "上限を設ける", "決裁者A");
        add_decision(rid, "pending", at(4, 9), "確認中", "決裁者B");
    }
    // Returns a null string when the file cannot be opened. A check that some text is absent would
    // pass on that, so the export test asserts first that the file exists.
    QString read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(PackModel, SectionsShowTheDataReadAtOpening) {
    seed_full("VQ-1");
    AuditPackModel m("VQ-1");
    EXPECT_EQ(m.window_title(), QStringLiteral("Audit Pack \u2014 VQ-1"));
    ASSERT_TRUE(m.has_selections());
    const auto sel = m.selection_rows();
    ASSERT_EQ(sel.size(), 7u);
    EXPECT_EQ(m.selection_total_text(), "合計 7 件が Audit 対象として選択されています。");
    // The order of the rows is left open: c1, the one without a selector, may stand first or last.
    EXPECT_TRUE(sel.back()[2] == "user" || sel.front()[2] == "user") << "an empty selector shows as user";

    const auto latest = m.latest_review_lines();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ((*latest)[0], "実行日時: 2026-05-02 10:00");
    EXPECT_EQ((*latest)[1], "実行条件: [標準][v2.1]  LLMあり");
    // Only the clause count and the HIGH count are pinned; the line from the MEDIUM count on may
    // change with the seeded review.
    EXPECT_TRUE((*latest)[2].startsWith("条項数: 3  HIGH: 1  MEDIUM: ")) << (*latest)[2].toStdString();

    const auto history = m.review_history_rows();
    ASSERT_EQ(history.size(), 1u);
    // The same run reads LLMあり in the latest-review lines above, while its history row carries no
    // such tag.
    EXPECT_EQ(history[0][1], "[標準][v2.1]") << "the language-model tag only when there was none";

    const auto actions = m.action_lines();
    ASSERT_TRUE(actions.has_value());
    // The HIGH clause of the standard case has a revision request, so it counts 1 there and 0 as
    // unaddressed, and the line keeps the normal text colour.
    EXPECT_EQ(actions->high, "HIGHかつ未対応: 0  HIGHかつ修正依頼: 1");
    EXPECT_EQ(actions->high_colour, engine::COLORS.text);

    // The approval history names only the three judgements; pending shows its code.
    const auto approvals = m.approval_history_rows();
    // Newest first: the decision of 4 May comes before that of 3 May. The size is asserted because
    // the lines below index both rows.
    ASSERT_EQ(approvals.size(), 2u);
    EXPECT_EQ(approvals[0], (QStringList{"2026-05-04 09:00", "決裁者B", "pending", "確認中"}));
    EXPECT_EQ(approvals[1][2], "条件付き承認");
    // These rows do not follow the decisions: two are stored, yet the first still reads as not set
    // and the second as none.
    EXPECT_EQ(m.approval_status_rows()[0].second, "未設定");
    EXPECT_EQ(m.approval_status_rows()[1].second, "（なし）");
    for (const QString& line : m.highlight_lines()) EXPECT_TRUE(line.startsWith(QStringLiteral("\u2022 ")));
}

// Absence has two forms here: the latest review and the action section are optionals without a
// value, while the review history is an empty list.
TEST_F(PackModel, ACaseWithoutDataShowsTheEmptySections) {
    add_engine_case("VQ-0");
    AuditPackModel empty("VQ-0");
    EXPECT_FALSE(empty.has_selections());
    EXPECT_FALSE(empty.latest_review_lines().has_value());
    EXPECT_TRUE(empty.review_history_rows().empty());
    EXPECT_FALSE(empty.action_lines().has_value());
    EXPECT_FALSE(empty.diff_enabled());

    // The first model is checked before the engine goes away. A second one is then built against
    // the broken engine, and neither its construction nor its reading may throw.
    make_engine_unreachable();
    EXPECT_FALSE(AuditPackModel("VQ-0").has_selections()) << "unreadable selections count as none";
}

// Counterpart of the section test, where a HIGH clause with a revision request leaves the colour
// alone; here an accepted action on c2 does not take the red away.
TEST_F(PackModel, HighOpenTurnsTheActionLineRed) {
    open_high_case("VQ-3");
    add_clause_action("VQ-3", 1, "c2", "accepted");
    const auto actions = AuditPackModel("VQ-3").action_lines();
    ASSERT_TRUE(actions.has_value());
    EXPECT_EQ(actions->high_colour, engine::COLORS.danger);
}

// Runs without the fixture: the export rows and file names need no seeded data, and the model is
// built for a case this test never stores.
TEST(PackExportRows, NamesDialogsAndExtensions) {
    const PackExportSpec& json = pack_export(PackExportKind::Json);
    EXPECT_EQ(json.title, "Audit Pack JSON 出力");
    EXPECT_EQ(json.filter, "JSON ファイル (*.json);;すべてのファイル (*.*)");
    EXPECT_EQ(pack_export(PackExportKind::Pdf).filter, "PDF ファイル (*.pdf);;すべて (*.*)");
    // Names from case data go through the safe-name function.
    AuditPackModel m(QStringLiteral("VQ/1:x"));
    // The slash and the colon each become an underscore, so VQ/1:x gives VQ_1_x between the prefix
    // and the ending.
    EXPECT_EQ(m.proposed_name(json), "audit_pack_VQ_1_x.json");
    EXPECT_EQ(m.proposed_name(pack_export(PackExportKind::RedactedHtml)), "audit_pack_VQ_1_x_external.html");
    // An extension is added only where there is none: /t/a becomes /t/a.md, but /t/a.txt keeps its
    // own. An empty path, as from a cancelled dialog, stays empty instead of turning into a file
    // called .md.
    EXPECT_EQ(AuditPackModel::with_default_extension("/t/a", ".md"), "/t/a.md");
    EXPECT_EQ(AuditPackModel::with_default_extension("/t/a.txt", ".md"), "/t/a.txt");
    EXPECT_EQ(AuditPackModel::with_default_extension("", ".md"), "");
}

// One row per export kind. success_start ends in a line break because the test appends the written
// path to it.
struct ExportCase {
    const char* name;
    PackExportKind kind;
    QString file;
    QString success_start;
};
// GoogleTest finds this overload through the namespace of ExportCase; without it a failing case
// would be printed as raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

// Deriving from PackModel brings in seed_full and read but does not run its tests again.
class PackExports : public PackModel, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(PackExports, WriteFilesTheirClientsRead) {
    // Only the PDF row needs the renderer, but registering it for each row keeps the body the
    // same.
    ui::register_qt_pdf_renderer();
    seed_full("VQ-1");
    const ExportCase& c = GetParam();
    const QString out = path(c.file);
    const auto msg = AuditPackModel("VQ-1").export_to(pack_export(c.kind), out);
    ASSERT_FALSE(msg.error) << msg.text.toStdString();
    EXPECT_EQ(msg.title, "出力完了");
    EXPECT_TRUE(msg.text.startsWith(c.success_start + out)) << msg.text.toStdString();
    ASSERT_TRUE(QFile::exists(out));
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (c.kind) {
        case PackExportKind::Json: {
            // jq has to parse the file to answer, so exit code 0 also shows that it is valid JSON.
            // With -r the id comes without quotes, and trimmed() drops the newline.
            const auto r = test::run_tool("jq", {"-r", ".case_info.case_id", out});
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.output.trimmed(), "VQ-1");
            break;
        }
        case PackExportKind::Html:
            EXPECT_EQ(xpath(out, "count(//h1)"), "1");
            EXPECT_TRUE(read(out).contains("決裁者B"));
            break;
        case PackExportKind::RedactedHtml:
            EXPECT_EQ(xpath(out, "count(//h1)"), "1");
            // The plain Markdown row finds this same sentence from the same seed, so its absence
            // here is the work of the redaction.
            EXPECT_FALSE(read(out).contains("上限を設ける")) << "approval reasons are hidden";
            EXPECT_TRUE(msg.text.endsWith("※ 内部情報（部署名・実装詳細・承認理由等）は非開示になっています。"));
            break;
        case PackExportKind::RedactedMarkdown:
            EXPECT_TRUE(read(out).startsWith("> ⚠ **外部提出用**"));
            EXPECT_FALSE(read(out).contains("上限を設ける"));
            break;
        case PackExportKind::Markdown:
            EXPECT_TRUE(read(out).contains("# 契約レビュー 監査証跡パック"));
            EXPECT_TRUE(read(out).contains("上限を設ける"));
            break;
        case PackExportKind::Pdf:
            EXPECT_TRUE(pdf_text(out).contains("VQ-1"));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PackExports,
    ::testing::Values(
        ExportCase{"Json", PackExportKind::Json, "p.json", "JSON を出力しました:\n"},
        ExportCase{"Markdown", PackExportKind::Markdown, "p.md", "Markdown を出力しました:\n"},
        ExportCase{"Html", PackExportKind::Html, "p.html", "HTML を出力しました:\n"},
        ExportCase{"Pdf", PackExportKind::Pdf, "p.pdf", "PDF を出力しました:\n"},
        ExportCase{"RedactedHtml", PackExportKind::RedactedHtml, "e.html", "外部提出用 HTML を出力しました:\n"},
        ExportCase{"RedactedMarkdown", PackExportKind::RedactedMarkdown, "e.md",
                   "外部提出用 Markdown を出力しました:\n"}),
    CaseName());

TEST_F(PackModel, ExportFailuresAreReportedAndWriteNothing) {
    seed_full("VQ-1");
    AuditPackModel m("VQ-1");
    // The parent folders do not exist and the export does not create them, so the write must fail.
    const QString missing = path("no/such/dir/p.json");
    const auto msg = m.export_to(pack_export(PackExportKind::Json), missing);
    EXPECT_TRUE(msg.error);
    EXPECT_EQ(msg.title, "出力エラー");
    EXPECT_TRUE(msg.text.startsWith("JSON 出力に失敗しました:\n")) << msg.text.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    const auto red = m.export_to(pack_export(PackExportKind::RedactedMarkdown), path("no/x.md"));
    EXPECT_TRUE(red.text.startsWith("外部提出用 Markdown の出力に失敗しました:\n"));

    // The renderer gone after the dialog: the instructions instead of an error.
    varrow::audit::ScopedPdfRendererSwitch off(false);
    // The model was built while the renderer was still on and yet gives the instructions, so
    // availability is asked at export and not at construction.
    const auto pdf = m.export_to(pack_export(PackExportKind::Pdf), path("p.pdf"));
    EXPECT_FALSE(pdf.error);
    EXPECT_EQ(pdf.title, QStringLiteral("PDF 出力 \u2014 代替手順"));
    EXPECT_TRUE(pdf.text.contains("【代替手順（ブラウザ印刷）】\n1. 「HTML出力」で HTML ファイルを保存\n"));
    EXPECT_FALSE(QFile::exists(path("p.pdf")));
}

TEST_F(PackModel, FinalSaveQuestionAndConfirmationWithoutASession) {
    reviewed_case("VQ-1");
    AuditPackModel m("VQ-1");
    EXPECT_TRUE(AuditPackModel::asks_for_name());
    EXPECT_EQ(m.save_question(),
              "現在の Audit Pack を確定版として保存します。\nこの操作は取り消せません。\n\n続行しますか？");

    // Two spaces count as no name, so the confirmation below shows the placeholder for a missing
    // entry.
    const auto saved = m.save_final(QStringLiteral("  "));
    ASSERT_FALSE(saved.error) << saved.text.toStdString();
    EXPECT_EQ(saved.title, "保存完了");
    // The expected hash is read from the database by an outside client, not through the model
    // under test. SQLite's substr counts from 1, so this takes the first twelve characters, the
    // part the message shows before its dots.
    const QString hash = sqlite_out({engine::config().db_path,
                                     "SELECT substr(hash_value, 1, 12) FROM audit_pack_records WHERE id = 1"});
    EXPECT_EQ(saved.text, QStringLiteral("確定版として保存しました（record id: 1）\n確定者: （名前未入力）\nhash: ") +
                              hash + "...\n保存済み件数: 1 件");

    // The same model now asks a different question, so the saved packs are looked up on each call.
    // A missing name reads 名前未記録 here but 名前未入力 in the confirmation.
    const QString again = m.save_question();
    EXPECT_TRUE(again.startsWith("この案件にはすでに確定版があります。\n最新確定: 2026-05-10T12:00 / 確定者: （名前未記録）"))
        << again.toStdString();
    EXPECT_TRUE(again.endsWith("\n\n再保存しますか？（新しいレコードとして追記されます）"));

    // The confirmation names the record it stored, among packs of the same moment.
    const auto second = m.save_final(QStringLiteral("監査 太郎"));
    const QString hash2 = sqlite_out({engine::config().db_path,
                                      "SELECT substr(hash_value, 1, 12) FROM audit_pack_records WHERE id = 2"});
    EXPECT_EQ(second.text, QStringLiteral("確定版として保存しました（record id: 2）\n確定者: 監査 太郎\nhash: ") +
                               hash2 + "...\n保存済み件数: 2 件");
    EXPECT_FALSE(m.diff_enabled()) << "fixed when the window was built";
    // A new model sees the two stored packs and enables what the old one still refuses.
    EXPECT_TRUE(AuditPackModel("VQ-1").diff_enabled());
}

TEST_F(PackModel, WithASessionTheSaverIsTheOperator) {
    reviewed_case("VQ-1");
    access::set_current_session(make_session(4, {"auditor"}));
    EXPECT_FALSE(AuditPackModel::asks_for_name());
    // The name passed in must lose to the one in the session; the stored record is checked as well
    // as the message.
    const auto saved = AuditPackModel("VQ-1").save_final(QStringLiteral("偽名"));
    EXPECT_TRUE(saved.text.contains("\n確定者: 利用者4\n")) << saved.text.toStdString();
    EXPECT_EQ(engine::get_audit_pack_history("VQ-1").front().saved_by, "利用者4");
}

TEST_F(PackModel, AFailedSaveReportsIt) {
    reviewed_case("VQ-1");
    AuditPackModel m("VQ-1");
    // The engine goes away only after the model is built, so it is the save that fails, and it
    // answers with a message instead of throwing.
    make_engine_unreachable();
    const auto failed = m.save_final(QString());
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.title, "保存エラー");
    EXPECT_EQ(failed.text, "確定版の保存に失敗しました。ログを確認してください。");
}

}  // namespace
}  // namespace varrow::testing
