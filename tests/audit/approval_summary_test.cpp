// Approval decision records: the vocabulary, the display figures of the newest review, the
// decision history with its run-time columns, the engine status that follows a decision, the
// per-case loaders, and the workflow summary and audit pack data built on them.
#include <gtest/gtest.h>

#include "audit_fixture.h"
#include "engine/layer1_intake/apps/approval_summary.h"
#include "engine/layer1_intake/apps/audit_pack.h"
#include "engine/layer1_intake/apps/workflow_summary.h"
#include "engine/layer2_orchestrator/orchestrator.h"

namespace varrow::testing {
namespace {

using namespace engine;

// Helpers for the approval tests. They insert review and action rows directly, so a test picks the
// timestamps and odd values itself, and read the engine tables back as plain text.
class ApprovalTest : public AuditDbTest {
  protected:
    // clause_count 5 and high_count 2 are the same for every row, whatever the summary holds, so a
    // test can tell the row's own counts from figures worked out from the summary's items. An
    // empty mode leaves the record's default review_mode. The returned row id is what add_action
    // needs to tie an action to this review.
    qint64 add_review(const QString& rid, const QString& summary, const QDateTime& at,
                      const QString& mode = QString(), bool llm = true) {
        auto s = SessionLocal();
        ContractReviewLog log;
        log.case_id = rid;
        log.reviewed_at = at;
        log.review_summary = summary;
        log.clause_count = 5;
        log.high_count = 2;
        log.llm_available = llm;
        if (!mode.isEmpty()) log.review_mode = mode;
        return insert_record(s->db(), log);
    }
    void add_action(const QString& rid, qint64 log_id, const QString& clause, const QString& status) {
        auto s = SessionLocal();
        ClauseActionLog a;
        a.case_id = rid;
        a.review_log_id = log_id;
        a.clause_id = clause;
        a.action_status = status;
        insert_record(s->db(), a);
    }
    // Keeps three outcomes apart that would otherwise all look empty: no row, a NULL value and an
    // empty string. Numbers come back as text too, so counts are compared with "0" or "1".
    QString engine_text(const QString& sql) {
        auto s = SessionLocal();
        const auto v = util::scalar(s->db(), sql);
        return !v ? QStringLiteral("<no row>") : v->isNull() ? QStringLiteral("<null>") : v->toString();
    }
    static QDateTime at(int day, int hour = 9) {
        return QDateTime(QDate(2026, 5, day), QTime(hour, 0), Qt::UTC);
    }
};

TEST_F(ApprovalTest, VocabularyTables) {
    EXPECT_FALSE(get_next_action_for_decision("").has_value());
    EXPECT_FALSE(get_next_action_for_decision("odd").has_value());
    const auto pending = get_next_action_for_decision("pending");
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->owner, "legal");
    EXPECT_EQ(pending->label, "追加情報待ち");
    EXPECT_EQ(APPROVAL_REASON_CATEGORY_LABELS.size(), 15u);
    EXPECT_EQ(approval_reason_category_label("other"), "その他");
    // An unknown key comes back unchanged here, while the per-case reason loader turns an unknown
    // key into an empty label.
    EXPECT_EQ(approval_reason_category_label("unknown_key"), "unknown_key");
    EXPECT_EQ(DEFAULT_REASON_TEXT.at("other"), "");
    // Reads by position, so moving the second group or its first entry in the category table
    // breaks this line.
    EXPECT_EQ(APPROVAL_REASON_CATEGORIES.at(1).second.front().key, "price_negotiation");
    EXPECT_EQ(approval_status_display("approved"), "承認可");
    EXPECT_EQ(last_saved_decision(), "approved");
}

TEST_F(ApprovalTest, DisplayDataWithoutReviewIsZeroFilled) {
    const ApprovalDisplayData d = collect_approval_display_data("VQ-1");
    EXPECT_FALSE(d.review_log_id.has_value());
    EXPECT_EQ(d.review_mode, "standard");
    EXPECT_EQ(d.ruleset_version, "1.0");
    EXPECT_FALSE(d.llm_available);
    // One sum covers three counts; it proves each is zero only because counts cannot be negative.
    EXPECT_EQ(d.clause_count + d.high_open + d.open, 0);
}

TEST_F(ApprovalTest, DisplayDataMatchesHighItemsWithActions) {
    // Items: c1 HIGH with an empty-status action (open); no id at position 1 (HIGH, action
    // under "1" revise); "high" in lower case (not HIGH); c3 HIGH without action (open);
    // c4 MEDIUM with an odd status (remembered, counted nowhere).
    const QString summary = QStringLiteral(
        R"({"clause_items": [{"clause_id": "c1", "severity": "HIGH"},
                              {"severity": "HIGH"},
                              {"clause_id": "c2", "severity": "high"},
                              {"clause_id": "c3", "severity": "HIGH"},
                              {"clause_id": "c4", "severity": "MEDIUM"}]})");
    // The older review, from day 1. The figures below must come from the day 2 review alone, and
    // the actions are tied to that review's id.
    add_review("VQ-2", "plain comment", at(1));
    const qint64 id = add_review("VQ-2", summary, at(2), "detail");
    add_action("VQ-2", id, "c1", "");
    add_action("VQ-2", id, "1", "revise");
    add_action("VQ-2", id, "c4", "weird");
    add_action("VQ-2", id, "c2", "accepted");

    const ApprovalDisplayData d = collect_approval_display_data("VQ-2");
    EXPECT_EQ(d.review_log_id, id);
    EXPECT_EQ(d.review_mode, "detail");
    // Only c1 counts, because open is taken from action rows. c3 has no row, so it is missing here
    // but still adds to high_open below, which makes that figure 2.
    EXPECT_EQ(d.open, 1);
    EXPECT_EQ(d.revise, 1);
    // The accepted action of c2 counts although its severity is not HIGH; severity matters only
    // for the two HIGH figures.
    EXPECT_EQ(d.accepted, 1);
    EXPECT_EQ(d.high_open, 2);    // c1 (empty status) and c3 (no action row)
    EXPECT_EQ(d.high_revise, 1);  // the item without id, matched by position "1"

    // A plain comment keeps the row's counts and no HIGH figures.
    add_review("VQ-3", "手動レビュー済み", at(3));
    const ApprovalDisplayData manual = collect_approval_display_data("VQ-3");
    // The 2 is the high_count add_review stored in the row, since a text without clause items
    // gives nothing to count.
    EXPECT_EQ(manual.high_count, 2);
    EXPECT_EQ(manual.high_open + manual.high_revise, 0);
}

TEST_F(ApprovalTest, DecisionInsertAddsMissingColumnsAndStoresNullCategory) {
    // An engine file made before the two columns existed.
    {
        auto s = SessionLocal();
        s->db().exec("DROP TABLE approval_decision_logs");
        s->db().exec("CREATE TABLE approval_decision_logs (id INTEGER PRIMARY KEY, case_id VARCHAR "
                     "NOT NULL, decision VARCHAR NOT NULL, reason TEXT, user VARCHAR, timestamp "
                     "DATETIME)");
    }
    // The recreated table is empty, so this row gets id 1, which the two queries below rely on.
    // The null category must be stored as NULL, while the file name that is not passed becomes an
    // empty string.
    const qint64 first = save_approval_decision("VQ-4", "approved", "問題なし", "決裁者A", QString());
    EXPECT_EQ(engine_text("SELECT reason_category FROM approval_decision_logs WHERE id = 1"), "<null>");
    EXPECT_EQ(engine_text("SELECT target_file_name FROM approval_decision_logs WHERE id = 1"), "");
    const qint64 second = save_approval_decision("VQ-4", "conditional", "値下げ", "決裁者A",
                                                 QStringLiteral("price_negotiation"));
    EXPECT_EQ(second, first + 1);
    const auto logs = load_approval_decision_logs("VQ-4");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].decision, "conditional");  // newest first
    EXPECT_EQ(logs[0].user, "決裁者A");

    // With a session the row carries the session's operator name.
    access::set_current_session(make_session(7, {"approver"}));
    save_approval_decision("VQ-4", "rejected", "", "誰か");
    EXPECT_EQ(load_approval_decision_logs("VQ-4").front().user, "利用者7");
}

TEST_F(ApprovalTest, ReasonLoadersTakeTheNewestRowPerCase) {
    EXPECT_TRUE(load_latest_reason_categories({}).empty());
    // Inserts directly so that a row can have a chosen day and a category key outside the
    // vocabulary. An empty cat leaves reason_category unset.
    auto put = [&](const QString& rid, const QString& d, const QString& cat, const QString& reason, int day) {
        auto s = SessionLocal();
        ApprovalDecisionLog row;
        row.case_id = rid;
        row.decision = d;
        if (!cat.isEmpty()) row.reason_category = cat;
        row.reason = reason;
        row.timestamp = at(day);
        insert_record(s->db(), row);
    };
    put("VQ-5", "conditional", "liability_clause", "免責条項", 1);
    put("VQ-5", "approved", "no_such_key", "最終承認", 2);
    put("VQ-6", "rejected", "risk_too_high", "高リスク", 1);
    const auto latest = load_latest_reason_categories({"VQ-5", "VQ-6", "VQ-7"});
    // Three ids are asked for and two come back: VQ-7 has no decision, so it gets no entry rather
    // than an empty one.
    ASSERT_EQ(latest.size(), 2u);
    // The day 2 row wins over the day 1 row, and its unknown key gives an empty label while the
    // reason text is kept.
    EXPECT_EQ(latest.at("VQ-5"), std::make_pair(QString(), QStringLiteral("最終承認")));
    EXPECT_EQ(latest.at("VQ-6").first, "リスクが許容限度を超える");
    // Looks at conditional decisions only. VQ-5 still yields its day 1 row although an approval
    // followed, and VQ-6, which was only rejected, has no entry.
    const auto conditional = load_past_conditional_summary({"VQ-5", "VQ-6"});
    ASSERT_EQ(conditional.size(), 1u);
    EXPECT_EQ(conditional.at("VQ-5").first, "免責・損害賠償条項の修正が必要");
}

TEST_F(ApprovalTest, EngineStatusFollowsDecisionsAlongTheTransitionTable) {
    add_engine_case("VQ-8");
    // The return value does not tell whether the status moved: a refused transition also gives
    // true. That is why the status is read back after the call.
    EXPECT_TRUE(update_case_status_for_decision("VQ-8", "approved"));  // RECEIVED → APPROVED refused
    EXPECT_EQ(engine_text("SELECT status FROM cases WHERE case_id = 'VQ-8'"), "RECEIVED");
    EXPECT_TRUE(update_case_status_for_decision("VQ-8", "conditional", "決裁者"));
    EXPECT_EQ(engine_text("SELECT status FROM cases WHERE case_id = 'VQ-8'"), "IN_REVIEW");
    EXPECT_EQ(engine_text("SELECT reject_reason FROM cases WHERE case_id = 'VQ-8'"), "conditional");
    // The three columns are joined with ||, which gives NULL if one part is NULL, so the match
    // also proves that all three are filled. The name passed above does not become actor_name.
    EXPECT_EQ(engine_text("SELECT action || '|' || actor_name || '|' || source FROM "
                          "case_transition_logs WHERE case_id = 'VQ-8'"),
              "approval_decision_conditional|system|orchestrator");
    EXPECT_TRUE(update_case_status_for_decision("VQ-8", "rejected"));  // IN_REVIEW to itself: skipped
    // The single row is the conditional decision's. Neither the refused approval nor the
    // rejection, which also leads to IN_REVIEW, left a log row.
    EXPECT_EQ(engine_text("SELECT COUNT(*) FROM case_transition_logs WHERE case_id = 'VQ-8'"), "1");
    EXPECT_TRUE(update_case_status_for_decision("VQ-404", "approved"));  // no engine case
    EXPECT_TRUE(update_case_status_for_decision("VQ-8", "odd"));

    // Has to stay last, because from here on the engine tables can no longer be read or written in
    // this test.
    make_engine_unreachable();
    EXPECT_TRUE(update_case_status_for_decision("VQ-8", "pending"));  // never reads
    EXPECT_ANY_THROW(update_case_status_for_decision("VQ-8", "approved"));  // a failed read raises
}

TEST_F(ApprovalTest, OrchestratorRefusesWithoutWriting) {
    add_engine_case("VQ-9");
    auto s = SessionLocal();
    // The orchestrator works on the session s, so s is declared first and outlives it.
    CaseOrchestrator orch(*s);
    // The same refused move from RECEIVED that update_case_status_for_decision answers with true;
    // called directly, the orchestrator throws.
    EXPECT_THROW(orch.update_case_status("VQ-9", "APPROVED"), OrchestratorError);
    EXPECT_THROW(orch.update_case_status("VQ-9", "NOPE"), OrchestratorError);
    EXPECT_THROW(orch.update_case_status("VQ-404", "IN_REVIEW"), OrchestratorError);
    // A cancellation needs a reason, and one made of blanks does not count.
    EXPECT_THROW(orch.update_case_status("VQ-9", "CANCELLED", "  "), OrchestratorError);
    EXPECT_EQ(engine_text("SELECT COUNT(*) FROM case_transition_logs"), "0");
    // The same target as the refused call above, now with a real reason. The log's action is the
    // bare target status here, not the approval_decision_ form a decision leaves.
    const Case c = orch.update_case_status("VQ-9", "CANCELLED", "取下げ");
    EXPECT_EQ(c.status, "CANCELLED");
    EXPECT_EQ(c.cancel_reason, "取下げ");
    EXPECT_TRUE(c.cancelled_at.has_value());
    EXPECT_EQ(engine_text("SELECT action || '|' || reason FROM case_transition_logs"), "CANCELLED|取下げ");
}

TEST_F(ApprovalTest, SummaryUpsertKeepsOneRowAndMarksTheFinalMemoStale) {
    // The final memo has to exist before the saves, since they are what marks it stale.
    add_memo("VQ-10", 1, "final");
    save_case_review_summary("VQ-10", 3, QStringLiteral("conditional"), "条件A", "", "");
    // The second save overwrites the first row: review id 3 becomes 4 and conditional becomes
    // approved. Neither id belongs to a review row in this test, so the save accepts ids without
    // one.
    save_case_review_summary("VQ-10", 4, QStringLiteral("approved"), "", "残存", "メモ");
    EXPECT_EQ(engine_text("SELECT COUNT(*) FROM case_review_summaries"), "1");
    const auto row = load_case_review_summary("VQ-10");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->latest_review_log_id, 4);
    EXPECT_EQ(row->approval_status, QString("approved"));
    EXPECT_EQ(row->residual_risk_note, "残存");
    EXPECT_EQ(engine_text("SELECT stale_reason FROM case_decision_memos"), "承認情報が更新されました");
    EXPECT_FALSE(load_case_review_summary("VQ-404").has_value());
}

// One row of the message rules. The name becomes the test's suffix, so it must be unique and use
// only ASCII letters, digits and underscores; a status of nullopt means no approval status is set.
struct MessageCase {
    const char* name;
    bool has_review;
    qint64 high_open, high_revise, revise;
    std::optional<QString> status;
    const char* message;
};
// Lets GoogleTest print the case by name instead of dumping the bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
// Does not derive from ApprovalTest, because the message is built from a filled struct and needs
// no database.
class NextActionMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NextActionMessage, FirstRuleThatHolds) {
    const MessageCase& c = GetParam();
    WorkflowSummary s;
    s.has_review = c.has_review;
    s.review.high_open = c.high_open;
    s.review.high_revise = c.high_revise;
    s.review.revise = c.revise;
    s.approval_status = c.status;
    EXPECT_EQ(build_next_action_message(s), QString::fromUtf8(c.message));
}

// Rows set fields of later rules too, to prove the order. no_review has 3 open HIGH items and an
// approval, yet asks for a review; high_revise has 1 HIGH revision and 4 in all, and the message
// says 1. Reordering the rules in build_next_action_message breaks these rows.
INSTANTIATE_TEST_SUITE_P(
    Rules, NextActionMessage,
    ::testing::Values(
        MessageCase{"no_review", false, 3, 0, 0, QString("approved"),
                    "まず契約書を読み込んでレビューを実行してください。"},
        MessageCase{"high_open_beats_approval", true, 2, 1, 1, QString("approved"),
                    "未対応のHIGH条項が 2 件あります。条項一覧から確認してください。"},
        MessageCase{"high_revise", true, 0, 1, 4, std::nullopt,
                    "HIGH条項の修正依頼が 1 件あります。相手方確認後に承認判断を更新してください。"},
        MessageCase{"revise", true, 0, 0, 3, std::nullopt,
                    "修正依頼中の条項が 3 件あります。相手方修正案の確認後に更新してください。"},
        MessageCase{"no_status", true, 0, 0, 0, std::nullopt, "条項対応状況を確認後、承認判断を設定してください。"},
        MessageCase{"conditional", true, 0, 0, 0, QString("conditional"),
                    "承認条件が残っています。条件充足後に判断ログを更新してください。"},
        MessageCase{"rejected", true, 0, 0, 0, QString("rejected"), "差戻し中です。担当部署に再確認を依頼してください。"},
        MessageCase{"approved", true, 0, 0, 0, QString("approved"),
                    "主要論点の整理は完了しています。最終確認のうえ進行可能です。"},
        MessageCase{"unknown_status", true, 0, 0, 0, QString("odd"), "案件の状況を確認してください。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApprovalTest, WorkflowSummaryAndPackDataOfAReviewedCase) {
    const QString summary = QStringLiteral(
        R"({"clause_items": [{"clause_id": "a", "severity": "HIGH"}, {"clause_id": "b", "severity": "HIGH"}]})");
    add_review("VQ-11", summary, at(1));
    // Saved as approved with no review id. The two HIGH items have no action rows and so count as
    // open, and that message wins over the approval.
    save_case_review_summary("VQ-11", std::nullopt, QStringLiteral("approved"), QString(), QString(), QString());
    const WorkflowSummary w = collect_case_workflow_summary("VQ-11");
    EXPECT_TRUE(w.has_review);
    EXPECT_EQ(w.review.high_open, 2);
    EXPECT_EQ(w.next_action_message, "未対応のHIGH条項が 2 件あります。条項一覧から確認してください。");

    // No review, decisions exist: only the not-reviewed remark.
    save_approval_decision("VQ-12", "approved", "ok");
    const AuditPackData none = collect_audit_pack_data("VQ-12");
    EXPECT_FALSE(none.latest_review.has_value());
    EXPECT_EQ(none.audit_highlights, QStringList{"レビュー未実行案件です。"});
    // The decision is counted even though the case has no review, so the count does not depend on
    // one.
    EXPECT_EQ(none.workflow_summary.approval_log_count, 1);
    EXPECT_EQ(none.workflow_summary.next_action_message, "まず契約書を読み込んでレビューを実行してください。");
}

TEST_F(ApprovalTest, HighlightsOfAnApprovedCaseWithRevisions) {
    // The item list is empty, so no HIGH figures arise, while the three actions below still count
    // as revisions although their clause ids match no item.
    const qint64 id = add_review("VQ-13", R"({"clause_items": []})", at(1), "detail", false);
    for (const char* c : {"x", "y", "z"}) add_action("VQ-13", id, c, "revise");
    save_case_review_summary("VQ-13", id, QStringLiteral("approved"), QString(), QString(), QString());
    save_approval_decision("VQ-13", "conditional", "a");
    save_approval_decision("VQ-13", "approved", "b");
    // Seven reviews, on days 2 to 8, two more than the brief history returns.
    for (int day = 2; day <= 8; ++day) add_review("VQ-14", "", at(day));

    const AuditPackData d = collect_audit_pack_data("VQ-13");
    // Compares texts and order exactly. 詳細モード comes from the mode "detail", LLMなし from the false
    // flag, and the 2 from the two saved decisions.
    EXPECT_EQ(d.audit_highlights,
              (QStringList{"修正依頼中の条項が 3 件あります。", "承認判断: 承認可。", "承認履歴: 2 件。",
                           "最新レビュー: 詳細モード / v1.0 / LLMなし。", "主要論点は整理済みです。"}));
    // In Qt a null QString equals "", so this only checks that there is no text.
    EXPECT_EQ(d.approval_summary.approval_conditions, "");
    EXPECT_EQ(d.approval_history.front().decision, "approved");

    const auto history = collect_review_history_brief("VQ-14");
    // The newest five of the seven, newest first: days 8, 7, 6, 5 and 4.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history.front().reviewed_at, at(8));
    EXPECT_EQ(history.back().reviewed_at, at(4));

    // Works on a copy, changing only the status; a code outside the vocabulary is shown as 未設定.
    AuditPackData odd = d;
    odd.approval_summary.approval_status = QStringLiteral("odd");
    EXPECT_TRUE(build_audit_highlights(odd).contains("承認判断: 未設定。"));
}

}  // namespace
}  // namespace varrow::testing
