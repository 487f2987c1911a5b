// Registration of intake requests as engine cases, and the engine audit logger.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine/decision_memo/service.h"
#include "engine/integrations/tamblin_bridge.h"
#include "engine/layer6_audit/audit_logger.h"
#include "engine_fixture.h"
#include "intake/registration_fixture.h"
#include "intake/config.h"
#include "intake/request_intake_service.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

// Each row as "a|b|c".
QStringList engine_rows(const QString& sql) {
    // Reads through a session of its own, so it sees what the code under test has committed. Rows
    // come in the order of the query, and a column with no text leaves nothing between its bars.
    auto s = SessionLocal();
    SQLite::Statement st(s->db(), sql.toStdString());
    QStringList out;
    while (st.executeStep()) {
        QStringList cols;
        for (int i = 0; i < st.getColumnCount(); ++i) cols << varrow::util::col_text(st, i);
        out << cols.join(u'|');
    }
    return out;
}

// Used to plant triggers that make one chosen insert fail. A trigger belongs to the database, so
// it also acts on sessions opened later in the test.
void engine_exec(const QString& sql) {
    auto s = SessionLocal();
    s->db().exec(sql.toStdString());
}

// Fills the fields with text that breaks careless SQL or JSON handling: an ampersand, double
// quotes and Japanese. Tests that need a variation change the returned copy.
TamblinCaseInput sample_input(const QString& id = QStringLiteral("VQ-2026-000001")) {
    TamblinCaseInput in;
    in.request_id = id;
    in.case_name = QStringLiteral("業務委託 & 保守");
    in.contract_type = QStringLiteral("outsource_contract");
    in.counterparty = QStringLiteral("株式会社\"テスト\"");
    in.department_name = QStringLiteral("営業部");
    in.requester_name = QStringLiteral("山田");
    in.is_sensitive = true;
    in.folder_path = QStringLiteral("/cases/VQ-2026-000001");
    in.notes = QStringLiteral("備考");
    // Deliberately not in the writer's own layout: it must come back byte for byte.
    in.gateway_answers_json = QStringLiteral("{\"contract_type\":\"outsourcing\",  \"名\": 1}");
    in.gateway_result_json = QStringLiteral("{\"score\":42,\"level\":\"yellow\"}");
    return in;
}

class BridgeTest : public varrow::testing::EngineDbTest {};

TEST_F(BridgeTest, RegistersCaseWithTrailAndAuditEntryStoringDocumentsAsPassed) {
    const Case c = receive_tamblin_case_auto(sample_input());
    // The returned case already carries its row id and creation time.
    EXPECT_GT(c.id, 0);
    EXPECT_TRUE(c.created_at.has_value());
    // The two _json columns hold the passed text unchanged, down to the double space before "名".
    // The older gateway_answers and gateway_result columns stay at "{}", and llm_advice is empty.
    EXPECT_EQ(
        engine_rows(
            "SELECT case_id, case_name, contract_type, counterparty, department_name, "
            "requester_name, is_sensitive, folder_path, notes, status, gateway_answers, "
            "gateway_result, llm_advice, gateway_answers_json, gateway_result_json FROM cases"),
        QStringList{QStringLiteral(
            "VQ-2026-000001|業務委託 & 保守|outsource_contract|株式会社\"テスト\"|営業部|山田|1|"
            "/cases/VQ-2026-000001|備考|RECEIVED|{}|{}||"
            "{\"contract_type\":\"outsourcing\",  \"名\": "
            "1}|{\"score\":42,\"level\":\"yellow\"}")});
    // The first step has no earlier status, hence the empty second column. The actor is the
    // requester's name.
    EXPECT_EQ(
        engine_rows("SELECT case_id, from_status, to_status, action, actor_name, reason, source "
                    "FROM case_transition_logs"),
        QStringList{QStringLiteral(
            "VQ-2026-000001||RECEIVED|tamblin_create|山田|Tamblin から案件登録|tamblin_bridge")});
    // The snapshot is the whole text of the shipped first-generation rule file; the result "{}".
    QFile rules(QDir(varrow::intake::data_dir()).filePath("engine/layer3_rule/rules.yaml"));
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    EXPECT_EQ(engine_rows("SELECT case_id, rules_snapshot, result_snapshot FROM audit_logs"),
              QStringList{"VQ-2026-000001|" + QString::fromUtf8(rules.readAll()) + "|{}"});
}

TEST_F(BridgeTest, SecondRegistrationOfANumberIsRefusedAndTouchesNothing) {
    receive_tamblin_case_auto(sample_input());
    // Same number, different case name: if the second call overwrote the row, the name read back
    // below would show it.
    TamblinCaseInput again = sample_input();
    again.case_name = QStringLiteral("別件");
    try {
        receive_tamblin_case_auto(again);
        FAIL() << "no duplicate failure";
    } catch (const DuplicateCaseError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("case_id 'VQ-2026-000001' は既に Varrow に登録済みです。"
                                 "上書きは行いません。"));
    }
    // The counts cover the side tables as well: a refused registration must not leave a trail or
    // audit row behind.
    EXPECT_EQ(engine_rows("SELECT case_name FROM cases"), QStringList{"業務委託 & 保守"});
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM case_transition_logs"), QStringList{"1"});
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM audit_logs"), QStringList{"1"});
}

// The audit entry is a required part of a registration: when its insert fails, the case and its
// trail row must go too. In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the
// transaction open, so removing the other rows is up to the registration code.
TEST_F(BridgeTest, FailedAuditEntryLeavesNoCaseRow) {
    engine_exec(
        "CREATE TRIGGER fail_audit BEFORE INSERT ON audit_logs "
        "BEGIN SELECT RAISE(ABORT, 'forced audit failure'); END");
    // Any standard exception will do; what matters is that the call does not report success.
    EXPECT_THROW(receive_tamblin_case_auto(sample_input()), std::exception);
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM cases"), QStringList{"0"});
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM case_transition_logs"), QStringList{"0"});
    // The number is free again once the cause is gone.
    engine_exec("DROP TRIGGER fail_audit");
    EXPECT_NO_THROW(receive_tamblin_case_auto(sample_input()));
}

// The counterpart of the audit test: the trail row is optional. With the same kind of trigger on
// the other table, the call must return normally, and the case and its audit entry are committed
// without a trail.
TEST_F(BridgeTest, FailedFirstTrailRowIsSkippedAndTheCaseStillRegisters) {
    engine_exec(
        "CREATE TRIGGER fail_trail BEFORE INSERT ON case_transition_logs "
        "BEGIN SELECT RAISE(ABORT, 'forced trail failure'); END");
    receive_tamblin_case_auto(sample_input());
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM cases"), QStringList{"1"});
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM case_transition_logs"), QStringList{"0"});
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM audit_logs"), QStringList{"1"});
}

TEST_F(BridgeTest, EvaluationEntrySnapshotsTheRuleFileText) {
    const QString rules = path("rules.yaml");
    {
        // The inner scope closes the file, so the text is on disk before the logger reads it.
        QFile f(rules);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("rules:\n  - id: 条項\n").toUtf8());
    }
    auto s = SessionLocal();
    AuditLogger logger(*s, rules);
    const AuditLog with_result = logger.log_case_evaluation("C-1", "{\"score\": 5}");
    EXPECT_EQ(with_result.rules_snapshot, QStringLiteral("rules:\n  - id: 条項\n"));
    // An empty result is stored as "{}", so the column holds valid JSON in both rows.
    const AuditLog empty = logger.log_case_evaluation("C-1", "");
    EXPECT_EQ(engine_rows("SELECT result_snapshot FROM audit_logs ORDER BY id"),
              (QStringList{"{\"score\": 5}", "{}"}));
    // Ids grow with each entry, which is what makes ORDER BY id above give the order of writing.
    EXPECT_GT(empty.id, with_result.id);
}

struct ReviewCase {
    const char* name;
    const char* result_json;
    const char* counts;  // llm|clauses|high|medium|low
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const ReviewCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because BridgeTest is already a GoogleTest
// fixture; TestWithParam would bring in a second Test base.
class ContractReviewCounts : public BridgeTest, public ::testing::WithParamInterface<ReviewCase> {};

TEST_P(ContractReviewCounts, CountsOnlyExactSeverities) {
    auto s = SessionLocal();
    // Built without a rule file path, unlike the evaluation test, because only the review log
    // matters here.
    AuditLogger logger(*s);
    const ContractReviewLog row =
        logger.log_contract_review("C-1", Json::parse(GetParam().result_json), "契約.docx");
    EXPECT_EQ(engine_rows("SELECT llm_available, clause_count, high_count, medium_count, low_count "
                          "FROM contract_review_logs"),
              QStringList{GetParam().counts});
    EXPECT_EQ(row.source_hint, QStringLiteral("契約.docx"));
    // The call passes just a case id, a result and a source hint. The checks from here to the end
    // pin the values filled in for the rest, including a contract file id that stays unset.
    EXPECT_EQ(row.actor_name, QStringLiteral("system"));
    EXPECT_EQ(row.review_mode, QStringLiteral("standard"));
    EXPECT_EQ(row.ruleset_version, QStringLiteral("1.0"));
    EXPECT_FALSE(row.case_contract_file_id.has_value());
}

// In the first case llm_available is missing and counts as 1, while a missing clause list counts
// as no clauses. In the second, five clauses are counted but the severities add up to 1 + 1 + 2 =
// 4, because "high" in lower case matches none of them.
INSTANTIATE_TEST_SUITE_P(
    Reviews, ContractReviewCounts,
    ::testing::Values(
        ReviewCase{"NoItems", R"({"summary": "なし"})", "1|0|0|0|0"},
        ReviewCase{
            "LowerCaseIsCountedNowhere",
            R"({"llm_available": false, "clause_items": [{"severity": "HIGH"}, {"severity": "high"},
                       {"severity": "MEDIUM"}, {"severity": "LOW"}, {"severity": "LOW"}]})",
            "0|5|1|1|2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, ContractReviewKeepsTheResultAndMarksTheFinalMemoStale) {
    add_case("C-1");
    {
        // The memo is written in a scope of its own, so its session is closed before the logger's
        // session opens.
        auto s = SessionLocal();
        CaseDecisionMemo memo;
        memo.case_id = "C-1";
        memo.status = "final";
        insert_record(s->db(), memo);
    }
    auto s = SessionLocal();
    // The stored summary must equal this text exactly, so parsing and writing it again has to keep
    // the key order and the spaces.
    AuditLogger(*s).log_contract_review("C-1",
                                        Json::parse(R"({"summary": "重要", "clause_items": []})"));
    EXPECT_EQ(engine_rows("SELECT review_summary FROM contract_review_logs"),
              QStringList{R"({"summary": "重要", "clause_items": []})"});
    // Logging a review has this side effect on a memo that is already final: the memo stays, but
    // is flagged with the reason shown to users.
    EXPECT_EQ(engine_rows("SELECT is_stale, stale_reason FROM case_decision_memos"),
              QStringList{"1|法務レビューが更新されました"});
}

// The guarded step that follows an intake registration.
class GuardedRegistrationTest : public varrow::testing::IntakeDbTest {
  protected:
    // Carries the number and folder that intake assigned over to the engine, so both sides refer
    // to the same request.
    TamblinCaseInput input_for(const varrow::intake::IntakeResult& r) {
        TamblinCaseInput in;
        in.request_id = r.request_id;
        in.case_name = QStringLiteral("保守契約");
        in.contract_type = QStringLiteral("nda");
        in.requester_name = QStringLiteral("山田");
        in.folder_path = r.folder_path;
        return in;
    }
    // Performs a real intake registration with the fixture's configuration, so a request row
    // exists before the engine step runs.
    varrow::intake::IntakeResult register_one() {
        varrow::intake::IntakeRequest req;
        req.type_key = "nda";
        req.type_label = "秘密保持契約";
        req.title = "保守契約";
        return varrow::intake::register_request(req, cfg, "山田");
    }
};

TEST_F(GuardedRegistrationTest, EngineFailureKeepsTheIntakeRequestAndTellsTheUser) {
    const auto r = register_one();
    engine_exec(
        "CREATE TRIGGER fail_audit BEFORE INSERT ON audit_logs "
        "BEGIN SELECT RAISE(ABORT, 'forced audit failure'); END");
    // Must be in place before the call, as it can only hold messages logged during its lifetime.
    varrow::util::LogCapture log;
    const EngineRegistrationOutcome out = register_engine_case(input_for(r));
    // The guarded call reports through its outcome where receive_tamblin_case_auto would throw. A
    // general failure leaves duplicate false, which sets it apart from a number clash.
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.duplicate);
    // The user must learn that the intake itself went through, and gets the number to quote to the
    // administrator.
    EXPECT_EQ(out.user_message, QStringLiteral("受付は完了しましたが、Varrow 連携に失敗しました。\n"
                                               "受付番号: %1\n管理者に連絡してください。")
                                    .arg(r.request_id));
    EXPECT_TRUE(
        log.contains("[WARNING] engine.integrations.tamblin_bridge: "
                     "Varrow 連携に失敗しました（受付は完了済み）"));
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM cases"), QStringList{"0"});
    // The intake row keeps its status: undoing the engine part must not reach back into the
    // request.
    EXPECT_EQ(rows("SELECT request_id, status FROM requests"),
              QStringList{r.request_id + QStringLiteral("|RECEIVED")});
}

TEST_F(GuardedRegistrationTest, DuplicateNumberIsAnErrorWithItsOwnMessage) {
    const auto r = register_one();
    // The first registration has to succeed, or the second would not meet an existing case.
    // Logging is captured only after it, so the error below can come only from the repeat.
    ASSERT_TRUE(register_engine_case(input_for(r)).ok);
    varrow::util::LogCapture log;
    const EngineRegistrationOutcome out = register_engine_case(input_for(r));
    EXPECT_TRUE(out.duplicate);
    // The detail at the end is the same text that DuplicateCaseError carries, taken from
    // duplicate_case_message so that the two cannot drift apart.
    EXPECT_EQ(out.user_message,
              QStringLiteral("受付番号 %1 は Varrow 側に既存ケースとして登録されています。\n"
                             "過去データを再利用しないため、本登録は完了扱いにできません。\n"
                             "管理者に連絡し、Varrow 側の整合性を確認してください。\n\n詳細: %2")
                  .arg(r.request_id, duplicate_case_message(r.request_id)));
    // Logged as an error, while the general failure above is a warning: a clash means that the
    // number already belongs to another engine case.
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] engine.integrations.tamblin_bridge: "
                                            "Varrow 連携失敗（受付番号衝突）: request_id=%1")
                                 .arg(r.request_id)));
    EXPECT_EQ(engine_rows("SELECT COUNT(*) FROM cases"), QStringList{"1"});
}

}  // namespace
