// Gathering a case's engine data into the memo input.
#include "engine/decision_memo/mapper.h"

#include <gtest/gtest.h>

#include "engine/core/gateway_actions.h"
#include "engine/decision_memo/builder.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "memo_fixture.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

// Adds nothing to MemoDbTest. The separate name makes these tests a suite of their own, with a
// fresh database setup around each one.
class MapperTest : public varrow::testing::MemoDbTest {};

// A request number with no engine row is not an error. The mapper passes the id through, leaves
// the rest at defaults, and build_document still accepts the result and picks a plan from the
// green level.
TEST_F(MapperTest, CaseWithoutEngineRowKeepsDefaultsAndStillAssembles) {
    const DecisionMemoInput in = build_decision_memo_input("VQ-NONE");
    EXPECT_EQ(in.case_id, "VQ-NONE");
    EXPECT_EQ(in.contract_type, "unknown");
    EXPECT_EQ(in.original_level, "green");
    // The score is absent rather than 0, so an unscored case stays distinct from one that scored
    // zero.
    EXPECT_FALSE(in.original_score.has_value());
    EXPECT_TRUE(in.active_tags.empty() && in.next_actions.empty() && in.checks.empty());
    EXPECT_EQ(build_document(in).recommended_plan, "案A：原案ベースで進める");
}

TEST_F(MapperTest, CurrentGatewayResultWithDeclaredAndAdoptedChecks) {
    // The answers run through the real rule evaluation, so the expected values below are read from
    // its result instead of being written as literals. A change in the rules leaves the test valid
    // as long as two checks still come out.
    const Json answers = build_gateway_answers(
        "nda", "discloser",
        Json::parse(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
                        "signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m",
                        "unknown_exists": "yes"})"),
        Json::parse(R"({"nda_personal_data": "yes", "nda_third_party_share": "unknown",
                        "nda_highly_sensitive": "no"})"));
    const Json result = evaluate_gateway_answers(answers);
    const QString id = make_case("保守契約", varrow::util::json_line(result));
    const Json checks = result["decision_support"]["checks"];
    // An ASSERT, because the next lines index checks 0 and 1.
    ASSERT_GE(checks.size(), 2u);
    const QString first = QString::fromStdString(checks[0]["id"].get<std::string>());
    const QString second = QString::fromStdString(checks[1]["id"].get<std::string>());
    // Sales declares both checks done, but legal accepts just the first. That gives the counts 2
    // and 1 below and two different sets to score.
    std::vector<SalesActionItem> items(2);
    items[0].check_id = first;
    items[0].sales_status = SalesStatus::DONE_DECLARED;
    items[1].check_id = second;
    items[1].sales_status = SalesStatus::DONE_DECLARED;
    ASSERT_TRUE(save_sales_actions(id, items, "山田"));
    ASSERT_TRUE(save_legal_review(id, first, LegalStatus::ACCEPTED, "", "法務"));

    const DecisionMemoInput in = build_decision_memo_input(id);
    EXPECT_EQ(in.case_name, "保守契約");
    EXPECT_EQ(in.contract_type, "nda");
    EXPECT_EQ(in.case_status, "RECEIVED");
    EXPECT_EQ(in.original_score, result["score"].get<qint64>());
    EXPECT_EQ(in.original_level, QString::fromStdString(result["level"].get<std::string>()));
    EXPECT_EQ(in.active_tags, result["detected_tag_details"]);
    EXPECT_EQ(in.checks, checks);
    EXPECT_EQ(in.declared_count, 2);
    EXPECT_EQ(in.accepted_count, 1);
    // Version 1 and the default file name come from the contract-file row that make_case adds.
    EXPECT_EQ(in.active_file_version, 1);
    EXPECT_EQ(in.active_file_name, "契約書.pdf");

    // The scoring functions take plain tag keys, not the tag objects held in active_tags.
    QStringList tag_keys;
    for (const Json& t : in.active_tags)
        tag_keys << QString::fromStdString(t["key"].get<std::string>());
    // The expected scores are recomputed from the original score. The sales score uses both
    // declared checks, the legal score the accepted one alone.
    const Json score(*in.original_score);
    EXPECT_EQ(in.sales_score,
              simulate_score(score, tag_keys, {first, second})["projected_score"].get<qint64>());
    EXPECT_EQ(in.legal_score,
              calculate_confirmed_score(score, tag_keys, {first})["confirmed_score"].get<qint64>());
    EXPECT_NE(in.sales_score, in.legal_score) << "the two must come from different check sets";
}

// With a null score there is nothing to project from, so each derived score stays empty even
// though the check is declared and accepted. The stored level "unknown" is kept and does not fall
// back to green.
TEST_F(MapperTest, FailedEvaluationGivesNoScoresEvenWithDeclaredChecks) {
    const QString id = make_case("保守契約", R"({"score": null, "level": "unknown"})");
    std::vector<SalesActionItem> items(1);
    items[0].check_id = "c1";
    items[0].sales_status = SalesStatus::DONE_DECLARED;
    ASSERT_TRUE(save_sales_actions(id, items));
    ASSERT_TRUE(save_legal_review(id, "c1", LegalStatus::ACCEPTED));
    const DecisionMemoInput in = build_decision_memo_input(id);
    EXPECT_FALSE(in.original_score.has_value());
    EXPECT_EQ(in.original_level, "unknown");
    EXPECT_FALSE(in.sales_score.has_value());
    EXPECT_FALSE(in.legal_score.has_value());
    EXPECT_FALSE(in.best_possible_score.has_value());
}

TEST_F(MapperTest, OlderShapesContextTextTagsAndCheckGuides) {
    // Here the score and tags sit under "context" and the checks are nested in guides. The score
    // is the text "57" and must come out as the number 57.
    const QString id = make_case("旧形式", R"({
        "context": {"score": "57", "level": "orange", "active_tags": ["liability", "", 3, {"key": "ip"}]},
        "decision_support": {"score_simulation": {"best_possible_score": 20},
            "check_guides": [{"tag_key": "liability", "tips": [{"id": "t1", "action": "上限", "advice": "金額"}, {"action": "id なし"}]},
                             {"tips": [{"id": "t2"}]}, "not a guide"]}})");
    const DecisionMemoInput in = build_decision_memo_input(id);
    EXPECT_EQ(in.original_score, 57);
    EXPECT_EQ(in.original_level, "orange");
    // The text tag becomes an object whose label repeats its key, the empty string and the number
    // 3 are dropped, and the object tag passes through without gaining a label.
    EXPECT_EQ(varrow::util::json_line(in.active_tags),
              R"([{"key": "liability", "label": "liability"}, {"key": "ip"}])");
    // Tips from the guides are flattened into one list. t1 takes its guide's tag_key and t2, whose
    // guide has none, gets "default" and empty texts. The tip without an id and the guide that is
    // a plain string are skipped.
    EXPECT_EQ(varrow::util::json_line(in.checks),
              R"([{"id": "t1", "label": "上限", "tag": "liability", "advice": "金額"}, )"
              R"({"id": "t2", "label": "", "tag": "default", "advice": ""}])");
    EXPECT_EQ(in.best_possible_score, 20);

    // This shape keeps score, level and tags under "risk_assessment". The level is lowered from
    // YELLOW to yellow, a rule without a description uses its key as label, and a rule with an
    // empty key is dropped.
    const QString legacy =
        make_case("最古形式", R"({"risk_assessment": {"risk_score": 33, "risk_level": "YELLOW",
        "matched_rules": [{"key": "k1", "description": "説明"}, {"key": "k2"}, {"key": ""}]}})");
    const DecisionMemoInput old = build_decision_memo_input(legacy);
    EXPECT_EQ(old.original_score, 33);
    EXPECT_EQ(old.original_level, "yellow");
    EXPECT_EQ(varrow::util::json_line(old.active_tags),
              R"([{"key": "k1", "label": "説明"}, {"key": "k2", "label": "k2"}])");

    // Text that does not parse as JSON counts as no result: the mapper does not throw and the
    // level is the default green.
    const QString broken = make_case("壊れた結果", "{not json");
    EXPECT_EQ(build_decision_memo_input(broken).original_level, "green");
}

TEST_F(MapperTest, NewestContractFileAndApprovalData) {
    const QString id = make_case();
    // make_case already added version 1. Version 3 goes in before version 2, so picking the last
    // inserted row would give the wrong file; the version number has to decide.
    add_contract_file(id, 3, path("src/1.pdf"), "第3版.pdf");
    add_contract_file(id, 2, path("src/1.pdf"), "第2版.pdf");
    // The NULL decision_note must arrive as an empty string.
    engine_exec(QStringLiteral("INSERT INTO case_review_summaries (case_id, approval_status, "
                               "approval_conditions, decision_note) VALUES ('%1', 'conditional', "
                               "'上限設定', NULL)")
                    .arg(id));
    // The older decision is inserted first. The reason and its category must come from the
    // February row, and the log list must run newest first.
    engine_exec(
        QStringLiteral(
            "INSERT INTO approval_decision_logs (case_id, decision, reason_category, "
            "reason, user, timestamp) VALUES "
            "('%1', 'rejected', 'risk_too_high', '古い', 'a', '2026-01-01 00:00:00'), "
            "('%1', 'conditional', 'liability_clause', '新しい', NULL, '2026-02-01 00:00:00')")
            .arg(id));
    const DecisionMemoInput in = build_decision_memo_input(id);
    EXPECT_EQ(in.active_file_name, "第3版.pdf");
    EXPECT_EQ(in.active_file_version, 3);
    EXPECT_EQ(in.approval_status, QString("conditional"));
    EXPECT_EQ(in.approval_conditions, "上限設定");
    EXPECT_EQ(in.approval_decision_note, "");
    EXPECT_EQ(in.approval_reason_category, "liability_clause");
    EXPECT_EQ(in.approval_reason, "新しい");
    ASSERT_EQ(in.approval_logs.size(), 2u);
    // Entry 0 is the February row, whose NULL user reads as an empty string; entry 1 is the
    // January rejection.
    EXPECT_EQ(in.approval_logs[0]["user"], "");
    EXPECT_EQ(in.approval_logs[1]["decision"], "rejected");
}

}  // namespace
