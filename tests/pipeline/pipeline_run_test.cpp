// Creating and reviewing engine cases through the orchestrator, with a scripted
// model behind the gateway and a regex-only masking service.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "pipeline_fixture.h"
#include "review/chat_fake.h"
#include "review/layer4_reasoning/contract_review_agent.h"
#include "support/scoped_env.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::review::ChatRequest;
using varrow::review::LLMGateway;
using varrow::testing::ScopedEnv;
using varrow::util::Json;
namespace fake = varrow::review::testing;

namespace {

// No request reaches a real service, because the transport is a fake. The key only has to be
// there: without one, create_case stores a fixed text in place of the advice and sends nothing.
const QString KEY = QStringLiteral("sk-test-key");
const QString ADVICE = QStringLiteral("相手方ひな形のため損害賠償条項を確認してください。");

// Answers the advice call with ADVICE and each clause with `clause_answer`.
class RunTest : public varrow::testing::PipelineTest {
  protected:
    // Each call builds a new orchestrator on the shared session, so what one leaves for the next
    // has to pass through the database. The lambda is a factory that the orchestrator calls
    // whenever it needs a gateway. Counting its calls shows how often that happens, even where no
    // request follows. It captures this, so the orchestrator must not outlive the fixture.
    CaseOrchestrator orchestrator() {
        return CaseOrchestrator(*session, [this] {
            ++gateways;
            return std::make_unique<LLMGateway>(
                fake::fake_transport([this](const ChatRequest& r) { return answer(r); }, &log),
                fake::regex_masking(masking, &log));
        });
    }
    QString answer(const ChatRequest& r) {
        // The two kinds of request differ in their first message. The advice prompt is known by
        // its opening words, and anything else is taken as a clause whose text is in the second
        // message.
        if (r.messages.at(0).content.startsWith(QStringLiteral("あなたは優秀な法務アシスタント")))
            return ADVICE;
        return clause_answer(r.messages.at(1).content);
    }
    // Applies the same test as answer() to the logged requests, so both have to change together if
    // the prompt's opening does.
    int advice_calls() const {
        int n = 0;
        for (const auto& r : log.requests)
            if (r.messages.at(0).content.startsWith(
                    QStringLiteral("あなたは優秀な法務アシスタント")))
                ++n;
        return n;
    }

    // Held in a std::function so that a test can swap in other behaviour, such as a model that
    // throws. The first match wins: a clause that contains both words is answered as HIGH.
    std::function<QString(const QString&)> clause_answer = [](const QString& text) {
        if (text.contains(QStringLiteral("再委託")))
            return QStringLiteral(
                R"({"severity": "HIGH", "reasoning": "再委託が自由",
                "risk_flag": "subcontract", "risk_value": "yes"})");
        if (text.contains(QStringLiteral("ひな形")))
            return QStringLiteral(
                R"({"severity": "MEDIUM", "reasoning": "相手方ひな形",
                "risk_flag": "template_source", "risk_value": "theirs"})");
        return QStringLiteral(R"({"severity": "NONE", "reasoning": "問題なし"})");
    };
    fake::ChatLog log;
    fake::EngineDir masking;
    int gateways = 0;
};

// Each clause meets a different branch of clause_answer: the first gives HIGH, the second MEDIUM
// and the third NONE. The expected counts of three clauses, one high and one medium come from
// here.
const QString CONTRACT = QStringLiteral(
    "第1条（再委託）乙は自由に再委託できる。\n第2条（書式）甲の"
    "ひな形による。\n第3条（協議）誠実に協議する。");

// Two answers contradict the scripted model on purpose: template_source is ours against its
// theirs, and subcontract is no against its yes. Tests that need a gap to fill erase subcontract.
Json answers() {
    return Json::parse(
        R"({"contract_type": "outsourcing", "template_source": "ours",
        "power_balance": "they_stronger", "urgency": "normal", "amount_range": "lt_1m",
        "subcontract": "no", "in_our_env": "unknown", "deliverable": "no"})");
}

// Checking the order makes sense because this Json type keeps keys as they were inserted; the
// lists expected below are not alphabetical.
QStringList keys_of(const Json& o) {
    QStringList out;
    for (auto it = o.begin(); it != o.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

TEST_F(RunTest, WithoutAnswersOnlyTheRowAndTheAuditEntry) {
    // The key is set so that the missing advice can only be due to the empty answers.
    ScopedEnv key("OPENAI_API_KEY", KEY);
    const Case c = orchestrator().create_case("件名", Json::object(), CONTRACT,
                                              Json::parse(R"({"counterparty": "株式会社A"})"));
    EXPECT_EQ(c.status, "RECEIVED");
    EXPECT_EQ(c.counterparty, "株式会社A");
    // The two JSON columns hold an empty object, while advice and folder path are empty.
    EXPECT_EQ(rows("SELECT gateway_answers, gateway_result, llm_advice, "
                   "folder_path FROM cases"),
              QStringList{"{}|{}||"});
    EXPECT_EQ(rows("SELECT case_id, result_snapshot FROM audit_logs"),
              QStringList{c.case_id + "|{}"});
    EXPECT_EQ(gateways, 0);  // no advice, and the contract text is ignored
    EXPECT_TRUE(log.requests.empty());
    EXPECT_FALSE(QFileInfo::exists(path("storage/cases")));
}

TEST_F(RunTest, WithAnswersButNoKeyTheFallbackIsStoredAndTheReportWritten) {
    ScopedEnv key("OPENAI_API_KEY", QString());
    const Case c = orchestrator().create_case("保守委託", answers());
    EXPECT_EQ(c.status, "RECEIVED");
    // The fallback text counts as advice for the column but not for the status, which stays
    // RECEIVED. With a model's answer the status becomes AI_ADVICE_GENERATED.
    EXPECT_EQ(c.llm_advice, varrow::review::LLM_NO_CLIENT_TEXT);
    EXPECT_TRUE(log.requests.empty());
    // Not even the masking service is built when there is no key.
    EXPECT_EQ(log.masking_services, 0);

    const QString folder = QDir(path("storage")).filePath("cases/" + c.case_id);
    EXPECT_EQ(c.folder_path, folder);
    EXPECT_FALSE(QDir(folder).entryList({"*.docx"}, QDir::Files).isEmpty()) << folder;

    // The stored result: its keys in order, text as written, no escapes.
    const QString stored = one("SELECT gateway_result FROM cases");
    EXPECT_TRUE(stored.contains("相手方が交渉上優位")) << stored;
    const Json result = Json::parse(stored.toStdString());
    EXPECT_EQ(keys_of(result), QStringList({"score", "level", "active_tags", "check_guides",
                                            "risk_assessment", "contract_review"}));
    // The answers add up to 28, which is rated yellow. This score is separate from risk_score
    // below, which rates the same answers to 10.
    EXPECT_EQ(result["score"], 0 + 16 + 0 + 0 + 4 + 0 + 0 + 8 + 0);
    EXPECT_EQ(result["level"], "yellow");
    EXPECT_EQ(result["active_tags"].dump(),
              R"([{"key":"power_they_stronger","label":"相手方が交渉上優位"}])");
    EXPECT_EQ(result["check_guides"][0]["tag_key"], "power_they_stronger");
    // The general guide comes after those that belong to an active tag.
    EXPECT_EQ(result["check_guides"].back()["tag_key"], "default");
    EXPECT_EQ(
        keys_of(result["risk_assessment"]),
        QStringList({"risk_score", "risk_level", "risk_label", "risk_color", "matched_rules"}));
    EXPECT_EQ(result["risk_assessment"]["risk_score"], 10);
    EXPECT_EQ(result["contract_review"], Json::object());
    // Compared as text and not as parsed JSON, so the audit entry must match the case row in key
    // order and spacing too.
    EXPECT_EQ(one("SELECT result_snapshot FROM audit_logs"), stored);
    EXPECT_EQ(one("SELECT gateway_answers FROM cases"), varrow::util::json_line(answers()));
}

TEST_F(RunTest, WithAModelTheAdviceAndTheReviewComeInAndGivenAnswersWin) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    const Case c = orchestrator().create_case("保守委託", answers(), CONTRACT);
    EXPECT_EQ(c.status, "AI_ADVICE_GENERATED");
    EXPECT_EQ(c.llm_advice, ADVICE);
    EXPECT_EQ(advice_calls(), 1);
    // Every model call gets a gateway of its own: one for the advice and three for the clauses
    // make four.
    EXPECT_EQ(gateways, 1 + 3);  // one advice, one per clause
    // The advice is asked with every given answer, in order.
    for (const auto& r : log.requests)
        if (r.messages.at(0).content.startsWith(QStringLiteral("あなたは優秀な法務アシスタント"))) {
            EXPECT_EQ(r.messages.at(0).content,
                      "あなたは優秀な法務アシスタントです。以下の案件情報をもとに、想定され"
                      "る法的"
                      "リスクと推奨アクションを簡潔（200文字程度）に回答してください。");
            // The prompt lists the answers as "key: value" pairs joined by commas, in the order
            // the caller gave them.
            EXPECT_EQ(r.messages.at(1).content,
                      "contract_type: outsourcing, template_source: ours, power_balance: "
                      "they_stronger, urgency: normal, amount_range: lt_1m, subcontract: "
                      "no, "
                      "in_our_env: unknown, deliverable: no");
        }

    const Json result = c.gateway_result;
    EXPECT_EQ(result["contract_review"]["llm_available"], true);
    EXPECT_EQ(result["contract_review"]["clause_items"].size(), 3u);
    // Each clause answer that names a risk_flag adds one pair of flag and value. The third clause
    // names none, so two pairs remain.
    EXPECT_EQ(result["contract_review"]["derived_gateway_answers"].dump(),
              R"({"subcontract":"yes","template_source":"theirs"})");
    // Both derived keys are answered already ("no", "ours"): neither reaches the
    // weight rating.
    EXPECT_EQ(result["risk_assessment"]["risk_score"], 10);
    EXPECT_EQ(c.gateway_answers, answers());

    // A key the answers lack is filled for the rating only.
    Json fewer = answers();
    // With the user's no gone, the derived yes takes its place and adds 14, giving 24. The derived
    // template_source still loses to the given ours.
    fewer.erase("subcontract");
    const Case d = orchestrator().create_case("保守委託2", fewer, CONTRACT);
    EXPECT_EQ(d.gateway_result["risk_assessment"]["risk_score"], 10 + 14);
    EXPECT_EQ(d.gateway_result["risk_assessment"]["matched_rules"][1]["key"], "subcontract");
    // The stored answers remain what the user said; the filled-in value shows only in the rating.
    EXPECT_FALSE(d.gateway_answers.contains("subcontract"));
}

// The caller's extra columns must exist in the table and must not be among those create_case fills
// itself. A key that contains quotes and SQL is refused as an unknown column like any other and is
// quoted in the message as given.
TEST_F(RunTest, FurtherColumnsAreCheckedBeforeAnythingIsWritten) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    const struct {
        const char* columns;
        const char* message;
    } bad[] = {
        {R"({"no_such_column": 1})", "cases に列 'no_such_column' はありません。"},
        {R"({"status": "APPROVED"})", "列 'status' は create_case が設定するため指定できません。"},
        {R"({"llm_advice": "x"})", "列 'llm_advice' は create_case が設定するため指定できません。"},
        {R"({"id": 5})", "列 'id' は create_case が設定するため指定できません。"},
        {R"({"x\"; DROP TABLE cases; --": 1})",
         "cases に列 'x\"; DROP TABLE cases; --' はありません。"},
    };
    for (const auto& b : bad) {
        try {
            orchestrator().create_case("件名", answers(), CONTRACT, Json::parse(b.columns));
            ADD_FAILURE() << b.columns;
        } catch (const OrchestratorError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(b.message));
        }
    }
    // Answers and further columns both have to be JSON objects; arrays are refused.
    EXPECT_THROW(orchestrator().create_case("件名", Json::parse("[1, 2]")), OrchestratorError);
    EXPECT_THROW(orchestrator().create_case("件名", answers(), CONTRACT, Json::parse("[1]")),
                 OrchestratorError);
    EXPECT_EQ(one("SELECT COUNT(*) FROM cases"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM audit_logs"), "0");
    // Key, answers and contract text were all there, so a late check would have left requests in
    // the log.
    EXPECT_TRUE(log.requests.empty());

    // Valid columns go through with their JSON types: a boolean, strings and a null are all
    // accepted. contract_type may be given here although it is also the name of an answer.
    const Case c = orchestrator().create_case(
        "件名", Json::object(), QString(),
        Json::parse(
            R"({"is_sensitive": true, "department_name": "法務部", "notes": null,
                        "contract_type": "nda"})"));
    EXPECT_TRUE(c.is_sensitive);
    EXPECT_EQ(c.department_name, "法務部");
    EXPECT_EQ(c.contract_type, "nda");
}

// ---------------------------------------------------------------------------------------------

TEST_F(RunTest, ReviewReplacesItsTwoKeysAndStoresTheEvidence) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    Case c = stored_case("VQ-R1", "IN_REVIEW");
    c.gateway_answers = answers();
    // Leaves room for the model's subcontract value, which accounts for the 14 in the expected
    // risk score.
    c.gateway_answers.erase("subcontract");
    // The two old values stand between keys the review does not own, so the checks can tell
    // replacing in place from removing and appending.
    c.gateway_result = Json::parse(R"({"score": 40, "level": "yellow", "custom": "残す",
        "contract_review": {"old": true}, "risk_assessment": {"old": true}, "tail": 1})");
    update_record(session->db(), c);
    // A finished memo rests on the earlier review, so a new review has to mark it stale and give
    // the reason.
    CaseDecisionMemo memo;
    memo.case_id = "VQ-R1";
    memo.status = "final";
    insert_record(session->db(), memo);

    const Case r = orchestrator().run_contract_review("VQ-R1", CONTRACT, "契約書v2.docx", false,
                                                      "standard", "2.0");
    // A review changes neither the status nor the transition log.
    EXPECT_EQ(r.status, "IN_REVIEW");
    EXPECT_EQ(one("SELECT COUNT(*) FROM case_transition_logs"), "0");
    // Both replaced keys keep their old places, with tail still last.
    EXPECT_EQ(keys_of(r.gateway_result), QStringList({"score", "level", "custom", "contract_review",
                                                      "risk_assessment", "tail"}));
    EXPECT_EQ(r.gateway_result["custom"], "残す");
    EXPECT_EQ(r.gateway_result["score"], 40);
    EXPECT_EQ(r.gateway_result["contract_review"]["clause_items"].size(), 3u);
    // The rating is made anew from the stored answers and the derived ones, 10 + 14 = 24, while
    // the old score of 40 is left alone.
    EXPECT_EQ(r.gateway_result["risk_assessment"]["risk_score"], 10 + 14);

    // The numbers at the end are three clauses, one high, one medium and the flag that a model was
    // available.
    EXPECT_EQ(rows("SELECT case_id, source_hint, actor_name, review_mode, "
                   "ruleset_version, "
                   "clause_count, high_count, medium_count, llm_available FROM "
                   "contract_review_logs"),
              QStringList{"VQ-R1|契約書v2.docx|system|standard|2.0|3|1|1|1"});
    // The log row's id links the execution record to this review, so it is read back and not
    // assumed.
    const QString log_id = one("SELECT id FROM contract_review_logs");
    EXPECT_EQ(one("SELECT is_stale || '|' || stale_reason FROM case_decision_memos"),
              "1|法務レビューが更新されました");

    // The hash is taken from a separate agent, so it must depend on the review mode and not on the
    // contract or the run.
    const QString hash = varrow::review::ContractReviewAgent().get_prompt_hash("standard");
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(rows("SELECT review_log_id, ruleset_version, model_version, "
                   "prompt_hash FROM "
                   "review_executions"),
              QStringList{log_id + "|2.0|gpt-4o|" + hash});
    EXPECT_EQ(rows("SELECT clause_id, clause_title FROM clause_text_snapshots ORDER BY "
                   "id"),
              QStringList({"clause_001|第1条（再委託）", "clause_002|第2条（書式）",
                           "clause_003|第3条（協議）"}));
    // The first clause gets a span because a keyword of its rule occurs in the text; the clause
    // heading is part of that text. For the second no keyword is found, so the span is empty
    // though the rule is known. The third has no flag and falls back to its severity.
    EXPECT_EQ(
        rows("SELECT clause_id, rule_id, severity, source, evidence_span "
             "FROM clause_reasons "
             "ORDER BY id"),
        QStringList({"clause_001|subcontract|HIGH|llm|"
                     "…第1条（再委託）乙は自由に再委託できる。…",
                     "clause_002|template_source|MEDIUM|llm|", "clause_003|llm_none|NONE|llm|"}));

    // Again for the same review log: refused by the database, ignored without a
    // warning.
    varrow::util::LogCapture capture;
    _save_review_execution(*session, log_id.toLongLong(), "2.0", false, "standard");
    EXPECT_EQ(one("SELECT COUNT(*) FROM review_executions"), "1");
    EXPECT_EQ(capture.count("[WARNING]"), 0) << capture.lines().join("\n").toStdString();
}

TEST_F(RunTest, ReviewWithoutTheModelAndItsRefusals) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    qunsetenv("LLM_MODEL");
    stored_case("VQ-R2");
    // The fourth argument switches the model off, which must hold even though a key is set.
    const Case r = orchestrator().run_contract_review("VQ-R2", CONTRACT, "", true);
    EXPECT_TRUE(log.requests.empty());
    EXPECT_EQ(r.gateway_result["contract_review"]["llm_available"], false);
    // This case had no gateway result yet, so the two keys are simply added, the review first.
    EXPECT_EQ(keys_of(r.gateway_result), QStringList({"contract_review", "risk_assessment"}));
    // Without a model no prompt was used, so the hash is NULL and not an empty string.
    EXPECT_EQ(rows("SELECT model_version, prompt_hash IS NULL FROM review_executions"),
              QStringList{"no-llm|1"});
    // DISTINCT folds the three clauses into one line, which shows that they were all stored with
    // the same rule and source.
    EXPECT_EQ(rows("SELECT DISTINCT rule_id, source FROM clause_reasons"),
              QStringList{"llm_none|fallback"});

    // Text made only of white space counts as empty, even for a case that exists.
    const struct {
        const char* id;
        QString text;
        const char* message;
    } refused[] = {
        {"VQ-R2", " \n\t", "contract_text が空です。"},
        {"VQ-404", CONTRACT, "案件が見つかりません: VQ-404"},
    };
    for (const auto& x : refused) {
        try {
            orchestrator().run_contract_review(x.id, x.text);
            ADD_FAILURE() << x.message;
        } catch (const OrchestratorError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(x.message));
        }
    }
    // The single row is from the successful review above; the refused calls added none.
    EXPECT_EQ(one("SELECT COUNT(*) FROM contract_review_logs"), "1");
}

TEST_F(RunTest, AModelThatFailsEveryCallLeavesTheClausesUnevaluated) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    // The value set here must turn up as the model version of the stored execution.
    ScopedEnv model("LLM_MODEL", "gpt-test");
    // The return type is written out because a lambda that only throws would be deduced as void
    // and would not fit the std::function.
    clause_answer = [](const QString&) -> QString {
        throw varrow::review::ChatTransportError(QStringLiteral("タイムアウト"));
    };
    stored_case("VQ-R3");
    const Case r = orchestrator().run_contract_review("VQ-R3", CONTRACT);
    const Json& review = r.gateway_result["contract_review"];
    // A key alone does not make the model count as available: once all three clause calls have
    // failed, the flag is false and the summary says that no risk was rated.
    EXPECT_EQ(review["llm_available"], false);
    EXPECT_EQ(review["summary"], "全 3 条項の LLM 評価に失敗しました（リスク評価は未実施）");
    // The model was asked, so its name is recorded even though nothing came back. The marker
    // no-llm is for runs that skip it.
    EXPECT_EQ(one("SELECT model_version FROM review_executions"), "gpt-test");
    EXPECT_EQ(one("SELECT llm_available FROM contract_review_logs"), "0");
}

TEST_F(RunTest, AFailingSaverTakesNothingElse) {
    stored_case("VQ-R4");
    // Only the execution record loses its table. The savers for snapshots and reasons have to work
    // as before, and the caller still gets the full review.
    session->db().exec("DROP TABLE review_executions");
    varrow::util::LogCapture capture;
    const Case r = orchestrator().run_contract_review("VQ-R4", CONTRACT, "", true);
    EXPECT_EQ(r.gateway_result["contract_review"]["clause_items"].size(), 3u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM contract_review_logs"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) FROM clause_text_snapshots"), "3");
    EXPECT_EQ(one("SELECT COUNT(*) FROM clause_reasons"), "3");
    // Exactly one warning that names the table and the database's own message; the failure is not
    // thrown to the caller.
    EXPECT_EQ(capture.count("[WARNING] engine.layer2_orchestrator.orchestrator: review_executions "
                            "保存失敗（無視）: no such table: review_executions"),
              1)
        << capture.lines().join("\n").toStdString();
    // The failed insert must not leave its transaction open on the session.
    EXPECT_FALSE(session->in_transaction());
}

}  // namespace
