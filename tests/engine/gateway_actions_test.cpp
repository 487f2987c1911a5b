// Improvement checks: the sales declaration, legal's verdict, adoption for scoring and the
// refusals of empty and orphan case ids.
#include "engine/core/gateway_actions.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::engine;

namespace {

// Adds one known case to the fresh engine database, because the operations refuse ids that are not
// in cases. Tests go through the public functions and use a session of their own where they need
// to see or plant rows directly.
class GatewayActionsTest : public varrow::testing::EngineDbTest {
  protected:
    void SetUp() override {
        // The base has to run first: it points the store at the temporary file and creates the
        // tables that add_case writes to.
        EngineDbTest::SetUp();
        add_case(CASE);
    }
    // Counts the rows of the whole table, orphans included, which load_actions would hide.
    int row_count() {
        auto s = SessionLocal();
        return util::scalar(s->db(), QStringLiteral("SELECT count(*) FROM case_gateway_actions"))
            ->toInt();
    }
    // Builds an item declared as done unless told otherwise; the remaining fields keep their
    // defaults.
    static SalesActionItem item(const QString& check,
                                const QString& status = SalesStatus::DONE_DECLARED) {
        SalesActionItem i;
        i.check_id = check;
        i.sales_status = status;
        return i;
    }
    const QString CASE = QStringLiteral("VQ-2026-000010");
};

TEST_F(GatewayActionsTest, DeclareThenVerdictThenAdoption) {
    SalesActionItem a = item("chk_liability");
    a.tag_key = "liability_unlimited";
    a.label = "損害賠償の上限を設定する";
    a.score_delta = -12;
    a.needs_fact_check = true;
    a.sales_comment = "上限条項を追加済み";
    a.sales_evidence_path = "evidence/chk_liability/mail.pdf";
    SalesActionItem b = item("chk_term", SalesStatus::NOT_STARTED);
    ASSERT_TRUE(save_sales_actions(CASE, {a, b}, "sales1"));

    auto rows = load_actions(CASE);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].check_id, "chk_liability");  // insertion order
    EXPECT_EQ(rows[0].tag_key, "liability_unlimited");
    EXPECT_EQ(rows[0].label, "損害賠償の上限を設定する");
    EXPECT_EQ(rows[0].score_delta, -12);
    EXPECT_TRUE(rows[0].needs_fact_check);
    EXPECT_EQ(rows[0].sales_status, "done_declared");
    EXPECT_EQ(rows[0].sales_comment, "上限条項を追加済み");
    EXPECT_EQ(rows[0].legal_status, "pending");
    EXPECT_FALSE(rows[0].is_adopted_for_scoring);
    EXPECT_EQ(rows[1].sales_status, "not_started");

    // Both items count towards the total, but b is not_started, so one is declared. Nothing is
    // accepted yet because a saved item starts as pending on legal's side.
    auto summary = get_action_summary(CASE);
    EXPECT_EQ(summary.total, 2);
    EXPECT_EQ(summary.sales_declared, 1);
    EXPECT_EQ(summary.legal_accepted, 0);

    ASSERT_TRUE(save_legal_review(CASE, "chk_liability", "accepted", "確認しました", "legal1"));
    EXPECT_EQ(get_adopted_check_ids(CASE), QStringList({"chk_liability"}));
    EXPECT_EQ(get_action_summary(CASE).legal_accepted, 1);
    // Loaded again because rows is a copy taken before the verdict.
    rows = load_actions(CASE);
    EXPECT_EQ(rows[0].legal_comment, "確認しました");
    EXPECT_TRUE(rows[0].is_adopted_for_scoring);

    // Rejecting afterwards withdraws the adoption.
    ASSERT_TRUE(save_legal_review(CASE, "chk_liability", "rejected"));
    EXPECT_TRUE(get_adopted_check_ids(CASE).isEmpty());
    EXPECT_EQ(get_action_summary(CASE).legal_accepted, 0);

    auto s = SessionLocal();
    const auto stored =
        select_records<CaseGatewayAction>(s->db(), "WHERE check_id = 'chk_liability'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sales_updated_by, "sales1");
    EXPECT_EQ(stored[0].legal_updated_by, "");  // the second verdict passed none
    EXPECT_TRUE(stored[0].legal_updated_at.has_value());
    // The first save gives both columns the same time, and the two verdicts after it leave the
    // sales time alone.
    EXPECT_EQ(stored[0].sales_updated_at, stored[0].created_at);
}

// A second save of the same check updates its row and adds none. Sales status and comment are
// overwritten, while the label, the score (-5, not -30) and legal's columns stay as they were.
TEST_F(GatewayActionsTest, ASecondSaveKeepsTheFirstDescriptionAndLegalsColumns) {
    SalesActionItem first = item("chk");
    first.label = "最初のラベル";
    first.score_delta = -5;
    ASSERT_TRUE(save_sales_actions(CASE, {first}));
    ASSERT_TRUE(save_legal_review(CASE, "chk", "accepted", "ok"));

    // A withdrawn declaration with other description values.
    SalesActionItem again = item("chk", SalesStatus::NOT_STARTED);
    again.label = "別のラベル";
    again.score_delta = -30;
    again.sales_comment = "取り下げ";
    ASSERT_TRUE(save_sales_actions(CASE, {again}));

    const auto rows = load_actions(CASE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "最初のラベル");
    EXPECT_EQ(rows[0].score_delta, -5);
    EXPECT_EQ(rows[0].sales_status, "not_started");
    EXPECT_EQ(rows[0].sales_comment, "取り下げ");
    // Still adopted: the verdict stands until legal changes it.
    EXPECT_EQ(rows[0].legal_status, "accepted");
    EXPECT_EQ(rows[0].legal_comment, "ok");
    // Adoption follows the verdict and not the declaration, so one check is accepted while none is
    // declared.
    EXPECT_EQ(get_adopted_check_ids(CASE), QStringList({"chk"}));
    const auto summary = get_action_summary(CASE);
    EXPECT_EQ(summary.legal_accepted, 1);
    EXPECT_EQ(summary.sales_declared, 0);
}

TEST_F(GatewayActionsTest, ItemsWithoutCheckIdAreSkipped) {
    // Skipping is not a failure: the save returns true and stores one of the three items.
    ASSERT_TRUE(save_sales_actions(CASE, {item(""), item("chk_a"), item("")}));
    const auto rows = load_actions(CASE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].check_id, "chk_a");
}

TEST_F(GatewayActionsTest, AVerdictNeedsASavedCheckAndAVerdictCode) {
    util::LogCapture log;
    // A verdict updates an existing row and does not create one, so the table stays empty and the
    // call returns false.
    EXPECT_FALSE(save_legal_review(CASE, "never_saved", "accepted"));
    EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] engine.core.gateway_action_repo: "
                                            "法務レビュー対象が見つかりません: %1 / never_saved")
                                 .arg(CASE)));
    EXPECT_EQ(row_count(), 0);

    ASSERT_TRUE(save_sales_actions(CASE, {item("chk")}));
    // Codes are compared exactly: other letter case, a similar word, empty text and a trailing
    // blank are each refused, with no trimming or folding.
    for (const QString& bad :
         {QString("ACCEPTED"), QString("approved"), QString(""), QString("accepted ")}) {
        // Cleared on each pass so that a line from the previous code cannot satisfy the check.
        log.clear();
        EXPECT_FALSE(save_legal_review(CASE, "chk", bad)) << bad.toStdString();
        EXPECT_TRUE(log.contains("は判定コードではないため保存しません")) << bad.toStdString();
    }
    EXPECT_EQ(load_actions(CASE).at(0).legal_status, "pending");
    // The same row takes the codes one after another, so an earlier verdict does not block a later
    // one.
    for (const QString& good : LegalStatus::ALL) EXPECT_TRUE(save_legal_review(CASE, "chk", good));
}

TEST_F(GatewayActionsTest, EmptyAndOrphanCaseIdsAreRefused) {
    // Rows left behind by a case that no longer exists.
    {
        auto s = SessionLocal();
        // Written in plain SQL because save_sales_actions would refuse this id. The row is adopted
        // and accepted, so a reader that did not check the case would return it and the zero
        // counts below would fail.
        s->db().exec(
            "INSERT INTO case_gateway_actions (case_id, check_id, tag_key, label, "
            "is_adopted_for_scoring, legal_status) VALUES ('GONE-1', 'chk', '', '', 1, "
            "'accepted')");
    }
    util::LogCapture log;
    for (const QString& id : {QString(), QString("GONE-1")}) {
        EXPECT_TRUE(load_actions(id).empty());
        EXPECT_TRUE(get_adopted_check_ids(id).isEmpty());
        const auto summary = get_action_summary(id);
        EXPECT_EQ(summary.total + summary.sales_declared + summary.legal_accepted, 0);
        // Had this been stored, row_count() would be 2. The review after it aims at the existing
        // orphan row and would turn its accepted into rejected; both traces are checked after the
        // loop.
        EXPECT_FALSE(save_sales_actions(id, {item("chk2")}));
        EXPECT_FALSE(save_legal_review(id, "chk", "rejected"));
    }
    // The case is known here, so it is the empty check id that causes the refusal.
    EXPECT_FALSE(save_legal_review(CASE, "", "accepted"));
    EXPECT_EQ(row_count(), 1);
    auto s = SessionLocal();
    // Needs no WHERE, since the orphan is the one row in the table.
    EXPECT_EQ(util::scalar(s->db(), QStringLiteral("SELECT legal_status FROM case_gateway_actions"))
                  ->toString(),
              "accepted");
    EXPECT_TRUE(
        log.contains("[WARNING] engine.core.gateway_action_repo: save_sales_actions: case_id "
                     "が空のため保存しません"));
    EXPECT_TRUE(
        log.contains("save_sales_actions: case_id=GONE-1 は cases "
                     "に存在しないため保存しません（孤立データ作成防止）"));
    EXPECT_TRUE(
        log.contains("save_legal_review: case_id=GONE-1 は cases "
                     "に存在しないため保存しません（孤立データ更新防止）"));
    // The readers report an orphan as information, while the refused saves above are warnings.
    EXPECT_TRUE(
        log.contains("[INFO] engine.core.gateway_action_repo: load_actions: case_id=GONE-1 は "
                     "cases テーブルに存在しないため actions を無視します（孤立データ）"));
    EXPECT_TRUE(log.contains(
        "get_action_summary: case_id=GONE-1 は cases に存在しないため 0 件扱い（孤立データ）"));
    EXPECT_TRUE(log.contains(
        "get_adopted_check_ids: case_id=GONE-1 は cases に存在しないため空リスト（孤立データ）"));
    EXPECT_TRUE(
        log.contains("save_legal_review: case_id または check_id が空のため保存しません "
                     "(case_id='VQ-2026-000010' check_id='')"));
}

TEST_F(GatewayActionsTest, AFailedSaveSavesNothingOfTheList) {
    // A trigger makes the second item's insert fail inside the one transaction.
    {
        auto s = SessionLocal();
        s->db().exec(
            "CREATE TRIGGER refuse_bad BEFORE INSERT ON case_gateway_actions "
            "WHEN NEW.check_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    util::LogCapture log;
    // The order matters: good is inserted before bad fails. RAISE(ABORT) undoes the failing
    // statement alone, so good disappears only because the whole transaction is rolled back.
    EXPECT_FALSE(save_sales_actions(CASE, {item("good"), item("bad")}));
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(
        log.contains("[WARNING] engine.core.gateway_action_repo: CaseGatewayAction 保存失敗"));
}

// The case itself still exists, so the calls pass the check of the id and fail at the missing
// table. Readers then give empty results and the saves return false; no exception reaches the
// caller.
TEST_F(GatewayActionsTest, AMissingTableGivesEmptyResults) {
    {
        auto s = SessionLocal();
        s->db().exec("DROP TABLE case_gateway_actions");
    }
    EXPECT_TRUE(load_actions(CASE).empty());
    EXPECT_EQ(get_action_summary(CASE).total, 0);
    EXPECT_TRUE(get_adopted_check_ids(CASE).isEmpty());
    // Starts after the reads, so the line checked below belongs to the saves.
    util::LogCapture log;
    EXPECT_FALSE(save_sales_actions(CASE, {item("chk")}));
    EXPECT_FALSE(save_legal_review(CASE, "chk", "accepted"));
    EXPECT_TRUE(log.contains("法務レビュー保存失敗: VQ-2026-000010 / chk"));
}

}  // namespace
