// The case orchestrator on a temporary engine database: status changes, evidence rows and
// documents.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "pipeline_fixture.h"
#include "util/docx/docx_package.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

class OrchestratorTest : public varrow::testing::PipelineTest {};

TEST_F(OrchestratorTest, CaseIdsCarryTheDateAndFourHexDigits) {
    // The suffix allows 65536 values for a day, in upper-case hex only.
    const QRegularExpression form("^VQ-" + QDate::currentDate().toString("yyyyMMdd") +
                                  "-[0-9A-F]{4}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = CaseOrchestrator::generate_case_id();
        EXPECT_TRUE(form.match(id).hasMatch()) << id;
        seen.insert(id);
    }
    // Among 50 random picks from 65536 a repeat is rare, so the limit of 40 leaves ample room for
    // chance and still catches a generator that hardly varies.
    EXPECT_GT(seen.size(), 40);  // random, not a counter stuck at one value
}

// Status names are matched with their case, so in_review is as unknown as DONE. A cancel reason
// made of blanks counts as missing. The exact messages show which check refused the call.
TEST_F(OrchestratorTest, StatusChangeRefusalsNameTheirCauseAndWriteNothing) {
    stored_case("VQ-1");
    CaseOrchestrator orch(*session);
    const struct {
        const char* id;
        const char* status;
        const char* reason;
        const char* message;
    } refused[] = {
        {"VQ-1", "DONE", "", "未知のステータスです: 'DONE'"},
        {"VQ-1", "in_review", "", "未知のステータスです: 'in_review'"},
        {"VQ-404", "IN_REVIEW", "", "Case with ID VQ-404 not found."},
        {"VQ-1", "APPROVED", "", "無効な遷移です: RECEIVED → APPROVED"},
        {"VQ-1", "CANCELLED", " \t", "取消理由は必須です（cancel_reason を指定してください）。"},
    };
    for (const auto& r : refused) {
        try {
            // Every call also carries an action and a reject reason, so a refusal that had already
            // stored part of its input would show up in the queries below.
            orch.update_case_status(r.id, r.status, r.reason, "act", "却下");
            ADD_FAILURE() << r.status << " was accepted";
        } catch (const OrchestratorError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(r.message));
        }
    }
    // In SQLite, joining with NULL gives NULL, so this result also shows that both reason columns
    // hold empty strings and not NULL.
    EXPECT_EQ(one("SELECT status || '|' || reject_reason || '|' || cancel_reason FROM cases"),
              "RECEIVED||");
    EXPECT_EQ(one("SELECT COUNT(*) FROM case_transition_logs"), "0");
    EXPECT_FALSE(session->in_transaction());
}

TEST_F(OrchestratorTest, StatusChangeWritesOneLogRow) {
    stored_case("VQ-2");
    CaseOrchestrator orch(*session);
    // The third argument is the cancel reason, the fourth the action and the fifth the reject
    // reason. The reject reason ends up on the case only.
    Case c = orch.update_case_status("VQ-2", "IN_REVIEW", "", "", "差戻し理由");
    EXPECT_EQ(c.status, "IN_REVIEW");
    EXPECT_EQ(c.reject_reason, "差戻し理由");
    // With an empty action the log takes the new status as its action, hence IN_REVIEW twice. The
    // reason column stays empty because it carries the cancel reason, as the second change shows.
    EXPECT_EQ(rows("SELECT from_status, to_status, action, actor_name, reason, source "
                   "FROM case_transition_logs"),
              QStringList{"RECEIVED|IN_REVIEW|IN_REVIEW|system||orchestrator"});

    c = orch.update_case_status("VQ-2", "CANCELLED", "先方都合", "withdraw");
    EXPECT_EQ(c.cancel_reason, "先方都合");
    ASSERT_TRUE(c.cancelled_at.has_value());
    EXPECT_LE(c.cancelled_at->secsTo(QDateTime::currentDateTimeUtc()), 60);
    // One second into the future is tolerated, and up to a minute of delay by the line above.
    EXPECT_GE(c.cancelled_at->secsTo(QDateTime::currentDateTimeUtc()), -1);
    EXPECT_EQ(rows("SELECT to_status, action, reason FROM case_transition_logs ORDER BY id"),
              QStringList({"IN_REVIEW|IN_REVIEW|", "CANCELLED|withdraw|先方都合"}));
    // CANCELLED does not lead back to IN_REVIEW.
    EXPECT_THROW(orch.update_case_status("VQ-2", "IN_REVIEW"), OrchestratorError);
}

// ---------------------------------------------------------------------------------------------
// Evidence spans, against the shipped weight file: the rule `acceptance` lists 検収 first and
// 納品 last; `urgency_today` has no keywords.

QString repeat(const QString& s, int n) {
    // Takes a string and not a QChar because an emoji needs two UTF-16 units and would not fit in
    // one QChar.
    QString out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The span runs from at most 10 code points before the keyword to at most 40 after it, with an
// ellipsis at both ends even when nothing was cut. In near_the_end, 20 of the 30 leading
// characters are dropped and all 12 trailing ones kept. Twelve emoji are 24 UTF-16 units, yet
// exactly 10 whole emoji remain, so no surrogate pair is split. Without a matching keyword the
// span is empty.
TEST_F(OrchestratorTest, EvidenceSpanCutsAroundTheFirstListedKeyword) {
    const QString tail40 = repeat("あ", 40);
    const struct {
        const char* name;
        QString text;
        QString rule;
        QString span;
    } cases[] = {
        {"near_the_start", "本契約検収" + tail40 + "以降", "acceptance",
         "…本契約検収" + tail40 + "…"},
        {"near_the_end", repeat("い", 30) + "検収" + repeat("う", 12), "acceptance",
         "…" + repeat("い", 10) + "検収" + repeat("う", 12) + "…"},
        {"file_order_wins_over_text_order", "納品" + repeat("え", 20) + "検収", "acceptance",
         "…" + repeat("え", 10) + "検収…"},
        {"code_points_not_utf16_units", repeat("😀", 12) + "検収", "acceptance",
         "…" + repeat("😀", 10) + "検収…"},
        {"later_keyword_when_the_first_is_absent", "期日までに納品", "acceptance",
         "…期日までに納品…"},
        {"no_keyword", "本契約の目的", "acceptance", ""},
        {"rule_without_keywords", "本日中に締結", "urgency_today", ""},
        {"unknown_rule", "検収", "no_such_rule", ""},
        {"empty_rule", "検収", "", ""},
        {"empty_text", "", "acceptance", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_extract_evidence_span(c.text, c.rule), c.span) << c.name;
}

Json items(const char* text) { return Json::parse(text); }

// An item counts when its clause_id is present and not empty. Three of the five qualify, and
// fields they lack are stored as empty strings.
TEST_F(OrchestratorTest, SnapshotsAndReasonsOnlyForItemsWithAnId) {
    const Json clause_items = items(R"([
        {"clause_id": "clause_001", "clause_title": "第1条", "clause_text": "検収の定め",
         "risk_flag": "acceptance", "severity": "HIGH", "reasoning": "検収がない"},
        {"clause_id": "", "clause_title": "無番号", "severity": "LOW"},
        {"clause_title": "番号なし", "severity": "LOW"},
        {"clause_id": "clause_002", "severity": "MEDIUM", "reasoning": null},
        {"clause_id": "clause_003"}
    ])");
    EXPECT_EQ(_save_clause_text_snapshots(*session, 7, clause_items), 3);
    EXPECT_EQ(rows("SELECT review_log_id, clause_id, clause_title, clause_text FROM "
                   "clause_text_snapshots ORDER BY id"),
              QStringList({"7|clause_001|第1条|検収の定め", "7|clause_002||", "7|clause_003||"}));

    // The last argument only selects the source: llm for true, fallback for false. An item without
    // risk_flag gets a rule id built from its severity, so MEDIUM gives llm_medium, and a missing
    // severity is taken as NONE and gives llm_none. A null reasoning becomes an empty reason.
    _save_clause_reasons(*session, 7, clause_items, true);
    _save_clause_reasons(*session, 8, clause_items, false);
    EXPECT_EQ(
        rows("SELECT review_log_id, clause_id, rule_id, severity, source, reason, "
             "evidence_span FROM clause_reasons ORDER BY id"),
        QStringList({"7|clause_001|acceptance|HIGH|llm|検収がない|…検収の定め…",
                     "7|clause_002|llm_medium|MEDIUM|llm||", "7|clause_003|llm_none|NONE|llm||",
                     "8|clause_001|acceptance|HIGH|fallback|検収がない|…検収の定め…",
                     "8|clause_002|llm_medium|MEDIUM|fallback||",
                     "8|clause_003|llm_none|NONE|fallback||"}));
    EXPECT_FALSE(session->in_transaction());
}

TEST_F(OrchestratorTest, NoItemWithAnIdCommitsNothing) {
    const Json none = items(R"([{"clause_title": "x"}, {"clause_id": ""}])");
    // A write transaction held by another session would make any commit attempt wait and fail.
    auto other = SessionLocal();
    other->begin();
    varrow::util::LogCapture log;
    EXPECT_EQ(_save_clause_text_snapshots(*session, 1, none), 0);
    _save_clause_reasons(*session, 1, none, true);
    _save_clause_text_snapshots(*session, 1, Json::array());
    // The savers report a failed write as a warning and do not throw, so a silent log is the
    // evidence that no write was tried.
    EXPECT_EQ(log.count("[WARNING]"), 0) << log.lines().join("\n").toStdString();
    other->rollback();
    EXPECT_EQ(one("SELECT COUNT(*) FROM clause_text_snapshots"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM clause_reasons"), "0");
}

TEST_F(OrchestratorTest, SnapshotClashIsQuietOtherFailuresWarnAndNothingStaysOpen) {
    const Json one_item = items(R"([{"clause_id": "clause_001", "clause_text": "本文"}])");
    varrow::util::LogCapture log;
    EXPECT_EQ(_save_clause_text_snapshots(*session, 3, one_item), 1);
    // The return value counts the items that have an id, not the rows written: it is 1 here
    // although the table keeps its single row, and 1 again below when the trigger stops the
    // insert.
    EXPECT_EQ(_save_clause_text_snapshots(*session, 3, one_item), 1);  // unique clash: ignored
    EXPECT_EQ(log.count("[WARNING]"), 0) << log.lines().join("\n").toStdString();
    EXPECT_EQ(one("SELECT COUNT(*) FROM clause_text_snapshots"), "1");

    // Each saver now gets a failure of its own. The missing table breaks the reasons. RAISE(ABORT)
    // breaks the snapshots with a constraint error that is not a unique clash, so quietly dropping
    // every constraint error would fail this test.
    session->db().exec("DROP TABLE clause_reasons");
    session->db().exec(
        "CREATE TRIGGER no_snapshots BEFORE INSERT ON clause_text_snapshots "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    EXPECT_EQ(_save_clause_text_snapshots(*session, 4, one_item), 1);
    _save_clause_reasons(*session, 4, one_item, true);
    EXPECT_EQ(log.count("[WARNING] engine.layer2_orchestrator.orchestrator: "
                        "clause_text_snapshots 保存失敗（無視）: disk says no"),
              1)
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.count("[WARNING] engine.layer2_orchestrator.orchestrator: "
                        "clause_reasons 保存失敗（無視）: no such table: clause_reasons"),
              1)
        << log.lines().join("\n").toStdString();
    // After a failed insert the transaction must be closed, or the next writer on this shared
    // session would start inside it.
    EXPECT_FALSE(session->in_transaction());
}

// ---------------------------------------------------------------------------------------------

TEST_F(OrchestratorTest, DocumentsOfACaseAreWrittenWhereAsked) {
    Case c = stored_case("VQ-DOC");
    c.gateway_result = Json::parse(R"({"score": 40, "level": "yellow",
        "active_tags": [{"key": "template_theirs", "label": "相手方ひな形"}]})");
    // The document calls receive only the case id, so the gateway result has to be in the row
    // before they run.
    update_record(session->db(), c);
    namespace docx = varrow::util::docx;
    const QString contract = path("contract.docx");
    docx::DocxPackage::single_document(
        docx::document_xml({docx::paragraph("第1条 相手方のひな形を用いる。")}), false)
        .write(contract);

    CaseOrchestrator orch(*session);
    const QString out = path("out");
    QDir().mkpath(out);
    // The list is built before the first pass of the loop, so all three documents have been
    // generated by the time the first is checked.
    for (const QString& written :
         {orch.generate_decision_memo("VQ-DOC", out), orch.generate_handover_doc("VQ-DOC", out),
          orch.generate_navigation_doc("VQ-DOC", out, contract)}) {
        EXPECT_TRUE(QFileInfo(written).isFile()) << written;
        EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(out).absoluteFilePath());
    }
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and the list could not be deduced.
    for (auto call :
         {+[](CaseOrchestrator&o, const QString&d) { o.generate_decision_memo("VQ-X", d); },
          +[](CaseOrchestrator&o, const QString&d) { o.generate_handover_doc("VQ-X", d); },
          +[](CaseOrchestrator&o, const QString&d) {
              o.generate_navigation_doc("VQ-X", d, "x.docx");
          }}) {
        try {
            call(orch, out);
            ADD_FAILURE() << "a missing case was accepted";
        } catch (const OrchestratorError& e) {
            EXPECT_STREQ(e.what(), "Case with ID VQ-X not found.");
        }
    }
}

}  // namespace
