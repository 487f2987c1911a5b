// The auditor aggregation: transition rules, per-case findings on small fixtures of both
// databases, summary counts with their own rules, the audit list and cross tabulations.
#include <gtest/gtest.h>

#include "audit/audit_service.h"
#include "audit_fixture.h"
#include "intake/repository.h"

namespace varrow::testing {
namespace {

using namespace audit;
// Serves as a request status and as either end of a history row. The parameter table and some
// histories below spell the same text out, so a renamed status has to change in both forms.
const QString RA = QStringLiteral("READY_FOR_APPROVAL");

// An empty `from` stands for a case's first history row, which has no previous status. `name`
// becomes part of the generated test name, so it has to be unique and hold only letters, digits
// and underscores.
struct TransitionCase {
    const char* name;
    QString from;
    QString to;
    bool exception;
    QString label;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransitionCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class TransitionRules : public ::testing::TestWithParam<TransitionCase> {};

// Both functions get the same pair, and EXPECT rather than ASSERT lets one row report a wrong
// verdict and a wrong label together.
TEST_P(TransitionRules, ExceptionAndLabel) {
    const TransitionCase& c = GetParam();
    EXPECT_EQ(_is_exception_transition(c.from, c.to), c.exception);
    EXPECT_EQ(_classify_transition(c.from, c.to), c.label);
}

// The label does not depend on the verdict: a move to REQUESTER_WAITING reads 営業差戻し from
// IN_REVIEW, where it is allowed, and from COMPLETED, where it is an exception. RECEIVED to itself
// has no label of its own and falls back to "from→to". An unknown source is not an exception by
// itself: ODD may go to READY_FOR_APPROVAL but not to LEGAL_QUESTION.
INSTANTIATE_TEST_SUITE_P(
    Table, TransitionRules,
    ::testing::Values(
        TransitionCase{"first_row", "", "RECEIVED", false, "受付"},
        TransitionCase{"received_to_itself", "RECEIVED", "RECEIVED", true, "RECEIVED→RECEIVED"},
        TransitionCase{"manager_to_completed", "LEGAL_MANAGER_REVIEW", "COMPLETED", true, "完了"},
        TransitionCase{"review_to_ready", "IN_REVIEW", "READY_FOR_APPROVAL", false, "決裁依頼"},
        TransitionCase{"review_to_waiting", "IN_REVIEW", "REQUESTER_WAITING", false, "営業差戻し"},
        TransitionCase{"completed_to_waiting", "COMPLETED", "REQUESTER_WAITING", true,
                       "営業差戻し"},
        TransitionCase{"ready_back_to_review", "READY_FOR_APPROVAL", "IN_REVIEW", true,
                       "レビュー開始"},
        TransitionCase{"question_to_manager", "LEGAL_QUESTION", "LEGAL_MANAGER_REVIEW", true,
                       "責任者レビュー"},
        TransitionCase{"unknown_to_ready", "ODD", "READY_FOR_APPROVAL", false, "決裁依頼"},
        TransitionCase{"unknown_to_question", "ODD", "LEGAL_QUESTION", true, "法務確認中"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuditVocabulary, FlagsSortAndSeverity) {
    // Sorting also removes duplicates, so five inputs give four outputs, and a flag outside the
    // vocabulary goes to the end instead of being dropped.
    EXPECT_EQ(_sort_flags({FLAG_LONG_STAY, FLAG_MEMO_MISSING, FLAG_WARNING_PROCEED, FLAG_LONG_STAY,
                           "未知"}),
              (QStringList{FLAG_WARNING_PROCEED, FLAG_MEMO_MISSING, FLAG_LONG_STAY, "未知"}));
    EXPECT_TRUE(_is_severe_flag(FLAG_RETURNED));
    EXPECT_FALSE(_is_severe_flag(FLAG_CONDITIONAL));
    EXPECT_FALSE(_is_severe_flag("未知"));
    // Seconds are cut off to leave 16 characters, text shorter than that passes through unchanged,
    // and an absent time becomes an empty string.
    EXPECT_EQ(_fmt_ts(QStringLiteral("2026-05-01 10:11:12")), "2026-05-01 10:11");
    EXPECT_EQ(_fmt_ts(QStringLiteral("short")), "short");
    EXPECT_EQ(_fmt_ts(std::optional<QDateTime>()), "");
    // A kind without a display label is returned as its raw key.
    EXPECT_EQ(_kind_label("legal_revision"), "法務修正");
    EXPECT_EQ(_kind_label("supplement"), "supplement");
}

class AuditCaseTest : public AuditDbTest {
  protected:
    // Keeps the order in which the warnings were raised, which differs from the sorted order of
    // `flags`. Tests that depend on the raising order compare against this list.
    QStringList categories(const AuditResult& r) {
        QStringList out;
        for (const auto& w : r.warnings) out << w.category;
        return out;
    }
};

TEST_F(AuditCaseTest, ReceivedCaseWithoutMemoWarnsOnlyOfTheMissingMemo) {
    add_request("VQ-1", "RECEIVED");
    // A null source status marks the opening row. It is shown as 受付 and is not judged an
    // exception.
    add_history("VQ-1", std::nullopt, "RECEIVED", "2026-05-01 09:00:00");
    add_file("VQ-1", "a.pdf");
    add_engine_case("VQ-1");

    AuditResult r = compute_audit_for_case(cfg, "VQ-1");
    EXPECT_EQ(r.flags, QStringList{FLAG_MEMO_MISSING});
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].description, "決裁資料が作成されていません");
    // A memo that does not exist has no event to take a time from, so the finding carries the
    // fixture's current time, to the minute.
    EXPECT_EQ(r.warnings[0].detected_at, local_text(0, "yyyy-MM-dd HH:mm"));
    EXPECT_FALSE(r.warnings[0].proceeded);
    EXPECT_EQ(r.decision_result, "—");
    EXPECT_EQ(r.checklist.has_contract_file, true);
    EXPECT_EQ(r.checklist.review_level, QString("none"));
    // An unset optional differs from false: with no decision recorded there is no answer about
    // approval, whereas the diff check below is definitely false.
    EXPECT_FALSE(r.checklist.has_approval.has_value());
    // False here raises no flag, because the case holds only its original file.
    // FLAG_DIFF_UNCHECKED appears once a second version is added further down.
    EXPECT_EQ(r.checklist.has_diff_check, false);
    EXPECT_FALSE(r.checklist.memo_not_stale.has_value());
    ASSERT_EQ(r.transition_logs.size(), 1u);
    EXPECT_FALSE(r.transition_logs[0].is_exception);
    ASSERT_EQ(r.timeline.size(), 2u);
    EXPECT_EQ(r.timeline[0].event_type, "受付");
    EXPECT_EQ(r.timeline[1].event_type, "ファイル登録(原本)");
    EXPECT_EQ(r.timeline[1].version_info, "v1");

    auto cases = list_audit_cases(cfg);
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].audit_status, "warningあり");
    EXPECT_EQ(cases[0].contract_type_label, "NDA（秘密保持契約）");

    // Status and history stay as they were, so the new flag and the changed review level can come
    // only from this file.
    add_file("VQ-1", "a_v2.pdf", "legal_revision", 2);
    r = compute_audit_for_case(cfg, "VQ-1");
    EXPECT_EQ(r.flags, (QStringList{FLAG_DIFF_UNCHECKED, FLAG_MEMO_MISSING}));
    EXPECT_EQ(r.checklist.review_level, QString("substantive"));  // the legal revision file
}

// One history row, from ready back to review, has to produce two separate warnings. The draft memo
// keeps FLAG_MEMO_MISSING out of the expected flags.
TEST_F(AuditCaseTest, ReturnFromReadyIsBothExceptionAndReturn) {
    add_request("VQ-2", "IN_REVIEW");
    add_history("VQ-2", std::nullopt, "RECEIVED", "2026-05-01 09:00:00");
    add_history("VQ-2", "READY_FOR_APPROVAL", "IN_REVIEW", "2026-05-02 09:30:00", "部長", "再検討");
    add_engine_case("VQ-2");
    add_memo("VQ-2", 1, "draft");

    const AuditResult r = compute_audit_for_case(cfg, "VQ-2");
    EXPECT_EQ(r.flags, (QStringList{FLAG_EXCEPTION_TRANS, FLAG_RETURNED}));
    ASSERT_EQ(r.warnings.size(), 2u);
    // Descriptions use the display names of the statuses, while the timeline entry below uses the
    // transition label with an exception suffix.
    EXPECT_EQ(r.warnings[0].description, "許容遷移表にない遷移: 決裁依頼中 → レビュー中");
    EXPECT_EQ(r.warnings[1].description, "差戻し: 決裁依頼中 → レビュー中");
    EXPECT_EQ(r.warnings[1].detected_at, "2026-05-02 09:30");
    EXPECT_EQ(r.warnings[1].actor, "部長");
    EXPECT_EQ(r.warnings[1].comment, "再検討");
    EXPECT_EQ(r.timeline[1].event_type, "レビュー開始【例外遷移】");
    // No legal revision file exists here, so the substantive level comes from the review status or
    // its history.
    EXPECT_EQ(r.checklist.review_level, QString("substantive"));
}

TEST_F(AuditCaseTest, StaleMemoOnReadyCaseProceedsAtTheLastMoveToReady) {
    add_request("VQ-3", RA);
    add_history("VQ-3", std::nullopt, "RECEIVED", "2026-05-01 09:00:00");
    add_history("VQ-3", "LEGAL_MANAGER_REVIEW", RA, "2026-05-03 11:00:00");
    // Going from ready to the requester counts as a return but not as an exception, which is why
    // FLAG_EXCEPTION_TRANS is absent from the flags below.
    add_history("VQ-3", RA, "REQUESTER_WAITING", "2026-05-04 11:00:00");
    add_history("VQ-3", "REQUESTER_WAITING", RA, "2026-05-05 15:45:00");
    add_engine_case("VQ-3");
    add_memo("VQ-3", 1, "final", true, "承認情報が更新されました");

    const AuditResult r = compute_audit_for_case(cfg, "VQ-3");
    // Flags are sorted by rank, so the proceed flag comes first although its warning is the last
    // one raised.
    EXPECT_EQ(r.flags, (QStringList{FLAG_WARNING_PROCEED, FLAG_RETURNED, FLAG_MEMO_STALE}));
    const auto& stale = r.warnings[1];
    EXPECT_EQ(stale.category, FLAG_MEMO_STALE);
    EXPECT_EQ(stale.description, "決裁資料がstale: 承認情報が更新されました");
    // The stale finding is itself marked as proceeded, in addition to the separate proceed warning
    // checked next.
    EXPECT_TRUE(stale.proceeded);
    const auto& proceed = r.warnings.back();
    EXPECT_EQ(proceed.description, "warning残置のまま承認フローへ進行（決裁資料stale）");
    // The case became ready twice, on 3 May at 11:00 and on 5 May at 15:45. The later move is the
    // one reported.
    EXPECT_EQ(proceed.detected_at, "2026-05-05 15:45");
    EXPECT_TRUE(proceed.proceeded);
    EXPECT_EQ(r.checklist.memo_not_stale, false);
}

TEST_F(AuditCaseTest, CompletedWithoutReadyAndMemoProceedsNow) {
    add_request("VQ-4", "COMPLETED");
    add_history("VQ-4", std::nullopt, "RECEIVED", "2026-05-01 09:00:00");
    // The case skips READY_FOR_APPROVAL, so there is no move to ready whose time the proceed
    // warning could use. It falls back to the fixture's current time, checked below.
    add_history("VQ-4", "RECEIVED", "COMPLETED", "2026-05-01 10:00:00");
    add_engine_case("VQ-4");

    const AuditResult r = compute_audit_for_case(cfg, "VQ-4");
    EXPECT_EQ(r.flags, (QStringList{FLAG_WARNING_PROCEED, FLAG_MEMO_MISSING}));
    // The proceed warning is raised after the finding it rests on, the reverse of the sorted flags
    // above.
    EXPECT_EQ(categories(r), (QStringList{FLAG_MEMO_MISSING, FLAG_WARNING_PROCEED}));
    EXPECT_EQ(r.warnings.back().description, "warning残置のまま承認フローへ進行（決裁資料未作成）");
    EXPECT_EQ(r.warnings.back().detected_at, local_text(0, "yyyy-MM-dd HH:mm"));
    EXPECT_TRUE(r.warnings.front().proceeded);
}

TEST_F(AuditCaseTest, NewestDecisionDecidesAndConditionalStillCountsInSummary) {
    add_request("VQ-5", "IN_REVIEW");
    add_engine_case("VQ-5");
    add_memo("VQ-5", 1, "draft");
    // The two decisions are a day apart, conditional and then approved. The case view follows the
    // later one, so the conditional flag must be gone while both entries stay in the approval log.
    add_decision("VQ-5", "conditional", QDateTime(QDate(2026, 5, 2), QTime(6, 0), Qt::UTC), "値下げ");
    add_decision("VQ-5", "approved", QDateTime(QDate(2026, 5, 3), QTime(6, 0), Qt::UTC));

    AuditResult r = compute_audit_for_case(cfg, "VQ-5");
    EXPECT_EQ(r.decision_result, "承認可");
    EXPECT_EQ(r.checklist.has_approval, true);
    EXPECT_FALSE(r.flags.contains(FLAG_CONDITIONAL));
    ASSERT_EQ(r.approval_logs.size(), 2u);
    EXPECT_EQ(r.approval_logs[0].decision, "条件付き承認");
    // Engine times are shown with their stored UTC clock reading: 06:00 stays 06:00.
    EXPECT_EQ(r.approval_logs[0].timestamp, "2026-05-02 06:00");
    // The summary still counts the case as conditional, although the later approval has cleared
    // that flag in the case view.
    EXPECT_EQ(compute_audit_summary_counts(cfg).conditional, 1);

    // A third, newer decision turns the case conditional again. It gives no condition text, so the
    // description uses the placeholder (条件不明).
    add_decision("VQ-5", "conditional", QDateTime(QDate(2026, 5, 4), QTime(6, 0), Qt::UTC));
    r = compute_audit_for_case(cfg, "VQ-5");
    EXPECT_TRUE(r.flags.contains(FLAG_CONDITIONAL));
    EXPECT_EQ(r.warnings.back().description, "条件付承認: (条件不明)");
    EXPECT_EQ(r.warnings.back().detected_at, "2026-05-04 06:00");
}

TEST_F(AuditCaseTest, EngineTimesSortAsStoredBesideLocalTimes) {
    add_request("VQ-6", "IN_REVIEW");
    add_history("VQ-6", std::nullopt, "RECEIVED", "2026-05-02 10:00:00");
    add_engine_case("VQ-6");
    // 06:00 UTC is placed before the 10:00 local history row by comparing clock readings without
    // conversion. In a UTC+9 zone, converting would make it 15:00 and reverse the two entries.
    add_decision("VQ-6", "rejected", QDateTime(QDate(2026, 5, 2), QTime(6, 0), Qt::UTC));
    const AuditResult r = compute_audit_for_case(cfg, "VQ-6");
    ASSERT_EQ(r.timeline.size(), 2u);
    EXPECT_EQ(r.timeline[0].event_type, "決裁判断(差戻し)");
    EXPECT_EQ(r.timeline[1].event_type, "受付");
}

TEST_F(AuditCaseTest, LongStayByWholeDaysAndSummaryByCalendarText) {
    // Three days and one hour ago: a long stay for the case, but the summary's text test
    // counts only starts on the fourth calendar day back or earlier.
    const QString three_days =
        fixed_utc().addSecs(-(3 * 86400 + 3600)).toLocalTime().toString(Qt::ISODateWithMs);
    const QString four_days =
        fixed_utc().addDays(-4).toLocalTime().toString(Qt::ISODateWithMs);
    // The last argument is the time the stay is measured from. 73 hours is three whole days with
    // an hour to spare, enough for the case flag but one calendar day short for the summary.
    add_request("VQ-7", "LEGAL_QUESTION", "営業部", "山田", "nda", three_days);
    add_request("VQ-8", "REQUESTER_WAITING", "営業部", "山田", "nda", four_days);
    add_request("VQ-9", "IN_REVIEW", "営業部", "山田", "nda", four_days);
    // A start time that cannot be parsed must give no long-stay finding, and the call must still
    // return a result.
    add_request("VQ-10", "LEGAL_QUESTION", "営業部", "山田", "nda", QStringLiteral("not a time"));

    const AuditResult r = compute_audit_for_case(cfg, "VQ-7");
    ASSERT_TRUE(r.flags.contains(FLAG_LONG_STAY));
    EXPECT_EQ(r.warnings.front().description, "ボトルネック状態が 3 日間継続中");
    // The case view flags a four-day stay in IN_REVIEW too, yet the summary below leaves that case
    // out.
    EXPECT_TRUE(compute_audit_for_case(cfg, "VQ-9").flags.contains(FLAG_LONG_STAY));
    EXPECT_FALSE(compute_audit_for_case(cfg, "VQ-10").flags.contains(FLAG_LONG_STAY));
    EXPECT_EQ(compute_audit_summary_counts(cfg).long_stay, 1);  // VQ-8 only
}

TEST_F(AuditCaseTest, MissingRequestRowHasEmptyListsAndNoIntakeTests) {
    // No request was added under this id. The call still returns a result, and the memo check
    // still runs and reports its finding.
    const AuditResult r = compute_audit_for_case(cfg, "VQ-404");
    EXPECT_TRUE(r.transition_logs.empty());
    EXPECT_TRUE(r.file_logs.empty());
    EXPECT_EQ(r.checklist.has_contract_file, false);
    EXPECT_EQ(r.checklist.review_level, QString("none"));
    EXPECT_EQ(r.flags, QStringList{FLAG_MEMO_MISSING});
}

TEST_F(AuditCaseTest, UnreachableEngineGivesNoEngineFindings) {
    add_request("VQ-11", "COMPLETED");
    add_history("VQ-11", std::nullopt, "RECEIVED", "2026-05-01 09:00:00");
    add_history("VQ-11", "RECEIVED", "IN_REVIEW", "2026-05-01 10:00:00");
    add_history("VQ-11", "READY_FOR_APPROVAL", "REQUESTER_WAITING", "2026-05-01 11:00:00");
    add_history("VQ-11", "IN_REVIEW", "COMPLETED", "2026-05-01 12:00:00");
    add_request("VQ-12", "RECEIVED");
    add_engine_case("VQ-11");
    add_gateway_action("VQ-11", "c1", "done_declared", "pending");
    // Comes after all the rows are written, so the results below show what lost access does, not
    // what an empty database does.
    make_engine_unreachable();

    const AuditResult r = compute_audit_for_case(cfg, "VQ-11");
    EXPECT_EQ(r.checklist.review_level, QString("substantive"));
    // Unset means the engine could not be asked. False would claim that no memo exists and would
    // raise FLAG_MEMO_MISSING on a completed case.
    EXPECT_FALSE(r.checklist.has_decision_memo.has_value());
    EXPECT_FALSE(r.checklist.has_approval.has_value());
    EXPECT_FALSE(r.checklist.has_diff_check.has_value());
    // Both flags rest on intake history alone. The return row accounts only for FLAG_RETURNED,
    // since the same move on VQ-3 raised no exception, so the exception comes from another row.
    EXPECT_EQ(r.flags, (QStringList{FLAG_EXCEPTION_TRANS, FLAG_RETURNED}));
    // With neither engine nor review history to go by, the level is unset, unlike the "none" given
    // for a received case when the engine answers.
    EXPECT_FALSE(compute_audit_for_case(cfg, "VQ-12").checklist.review_level.has_value());

    const AuditSummaryCounts c = compute_audit_summary_counts(cfg);
    EXPECT_EQ(c.total, 2);
    EXPECT_EQ(c.completed, 1);
    EXPECT_EQ(c.active, 1);
    // Counts cannot be negative, so a zero sum proves each of the five is zero. That includes
    // exceptions, even though VQ-11 has an exception flag in its case view.
    EXPECT_EQ(c.exception + c.warning + c.stale + c.conditional + c.legal_unconfirmed, 0);
    EXPECT_EQ(get_action_status_for_case("VQ-11"), ACTION_NONE);
    for (const auto& info : list_audit_cases(cfg)) EXPECT_EQ(info.action_status, ACTION_NONE);
}

TEST_F(AuditCaseTest, ActionStatusNeedsAnEngineCase) {
    add_request("VQ-13", "IN_REVIEW");
    add_request("VQ-14", "IN_REVIEW");
    add_request("VQ-15", "IN_REVIEW");
    add_engine_case("VQ-13");
    add_engine_case("VQ-14");
    add_gateway_action("VQ-13", "c1", "done_declared", "pending");
    // An accepted action outranks the pending one beside it, so VQ-13 counts as confirmed.
    add_gateway_action("VQ-13", "c2", "done_declared", "accepted");
    add_gateway_action("VQ-14", "c1", "done_declared", "pending");
    add_gateway_action("VQ-15", "c1", "done_declared", "accepted");  // no engine case

    // VQ-16 was never added, but every requested id must get an entry, or `at` would throw.
    const auto bulk = _bulk_action_status({"VQ-13", "VQ-14", "VQ-15", "VQ-16"});
    EXPECT_EQ(bulk.at("VQ-13"), ACTION_LEGAL_CONFIRMED);
    EXPECT_EQ(bulk.at("VQ-14"), ACTION_SALES_DECLARED);
    EXPECT_EQ(bulk.at("VQ-15"), ACTION_NONE);
    EXPECT_EQ(bulk.at("VQ-16"), ACTION_NONE);
    EXPECT_EQ(get_action_status_for_case("VQ-13"), ACTION_LEGAL_CONFIRMED);
    EXPECT_EQ(get_action_status_for_case("VQ-14"), ACTION_SALES_DECLARED);
    EXPECT_EQ(get_action_status_for_case("VQ-15"), ACTION_NONE);
    // Only VQ-14 counts: VQ-13 already has an accepted action and VQ-15 has no engine case.
    EXPECT_EQ(compute_audit_summary_counts(cfg).legal_unconfirmed, 1);
    EXPECT_TRUE(_bulk_action_status({}).empty());
}

TEST_F(AuditCaseTest, SummaryCountsFollowTheirOwnRules) {
    add_request("VQ-20", RA);  // no memo, ready: warning and exception
    add_request("VQ-21", "IN_REVIEW");  // stale memo: stale and warning
    add_request("VQ-22", "REQUESTER_WAITING");  // returned after approval request: exception
    // The summary treats this return as an exception, while the case view of the same move on VQ-3
    // gives only FLAG_RETURNED.
    add_history("VQ-22", RA, "REQUESTER_WAITING", "2026-05-01 09:00:00");
    add_request("VQ-23", "COMPLETED");
    add_memo("VQ-21", 1, "final", true, "x");
    add_memo("VQ-22", 1, "draft");
    add_memo("VQ-23", 1, "final");
    const AuditSummaryCounts c = compute_audit_summary_counts(cfg);
    EXPECT_EQ(c.total, 4);
    EXPECT_EQ(c.stale, 1);
    // VQ-20 and VQ-21 make up the warnings, VQ-20 and VQ-22 the exceptions. One case can add to
    // several counts, so they need not sum to the total.
    EXPECT_EQ(c.warning, 2);
    EXPECT_EQ(c.exception, 2);
    EXPECT_EQ(c.completed, 1);
    EXPECT_EQ(c.active, 3);
}

TEST_F(AuditCaseTest, ListRowsAndCrossTabs) {
    // The empty department and unknown contract type exercise the fallbacks: (未設定) as the group
    // label and the raw key as the type label.
    add_request("VQ-30", "COMPLETED", "", "佐藤", "custom_type");
    add_request("VQ-31", "IN_REVIEW", "法務部", "佐藤");
    add_request("VQ-32", "IN_REVIEW", "開発部", "鈴木");
    add_request("VQ-33", "IN_REVIEW", "開発部", "鈴木");
    // Draft memos keep missing-memo warnings out, so VQ-31's history row is the only source of
    // findings here.
    for (const char* id : {"VQ-30", "VQ-31", "VQ-32", "VQ-33"}) add_memo(id, 1, "draft");
    add_history("VQ-31", "READY_FOR_APPROVAL", "IN_REVIEW", "2026-05-01 09:00:00");

    const auto cases = list_audit_cases(cfg);
    ASSERT_EQ(cases.size(), 4u);
    std::map<QString, AuditCaseInfo> by_id;
    for (const auto& c : cases) by_id[c.request.request_id] = c;
    EXPECT_EQ(by_id["VQ-30"].contract_type_label, "custom_type");
    EXPECT_EQ(by_id["VQ-30"].audit_status, "正常");
    EXPECT_EQ(by_id["VQ-31"].audit_status, "例外あり");
    EXPECT_TRUE(by_id["VQ-31"].has_exception);
    // The single backward move gives an exception and a return. The status text still reads 例外あり,
    // so an exception takes precedence over warnings.
    EXPECT_EQ(by_id["VQ-31"].warning_count, 2);
    EXPECT_EQ(by_id["VQ-30"].last_updated, local_text(0, "yyyy-MM-dd"));

    // Fixed order of appearance: the list is newest-first and all share one update time.
    std::vector<AuditCaseInfo> ordered = {by_id["VQ-31"], by_id["VQ-30"], by_id["VQ-32"],
                                          by_id["VQ-33"]};
    // Groups are ordered by total, largest first: 開発部 leads with two cases although it first
    // appears third in the input.
    const CrossTabs tabs = compute_cross_tabs(ordered);
    ASSERT_EQ(tabs.dept.size(), 3u);
    EXPECT_EQ(tabs.dept[0].label, "開発部");
    EXPECT_EQ(tabs.dept[0].total, 2);
    EXPECT_EQ(tabs.dept[1].label, "法務部");  // equal totals keep first appearance
    EXPECT_EQ(tabs.dept[1].exception, 1);
    EXPECT_EQ(tabs.dept[2].label, "(未設定)");
    EXPECT_EQ(tabs.dept[2].completed, 1);
    ASSERT_EQ(tabs.requester.size(), 2u);
    EXPECT_EQ(tabs.requester[0].label, "佐藤");
    // Cross tabs count cases, not warnings: VQ-31 has two warnings but adds one here, and VQ-30
    // adds none.
    EXPECT_EQ(tabs.requester[0].warning, 1);
    EXPECT_EQ(tabs.contract_type[0].label, "NDA（秘密保持契約）");
    EXPECT_EQ(tabs.contract_type[0].total, 3);
}

// The list reads only some columns of each request: every one the home shows, searches, groups
// and judges by must come through as the whole record has it.
TEST_F(AuditCaseTest, ListedRequestsCarryWhatTheHomeUses) {
    add_request("VQ-40", "LEGAL_QUESTION", "開発部", "鈴木", "nda", local_text(-4 * 86400));
    // Sets the creation time to five days back while the stay began four days back, so a listing
    // that mixed up the two columns would fail the comparisons below.
    intake_exec(QStringLiteral("UPDATE requests SET counterparty = '北斗物産', created_at = ? "
                               "WHERE request_id = ?"),
                local_text(-5 * 86400), QStringLiteral("VQ-40"));

    const auto cases = list_audit_cases(cfg);
    ASSERT_EQ(cases.size(), 1u);
    const intake::Request& listed = cases[0].request;
    const auto whole = intake::RequestRepo::get_by_request_id(cfg, QStringLiteral("VQ-40"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(listed.id, whole->id);
    EXPECT_EQ(listed.request_id, whole->request_id);
    EXPECT_EQ(listed.title, whole->title);
    EXPECT_EQ(listed.counterparty, QStringLiteral("北斗物産"));
    EXPECT_EQ(listed.contract_type, whole->contract_type);
    EXPECT_EQ(listed.requester_name, whole->requester_name);
    EXPECT_EQ(listed.requester_dept, whole->requester_dept);
    EXPECT_EQ(listed.status, whole->status);
    // All three optionals are dereferenced next, so an empty one has to stop the test here.
    ASSERT_TRUE(listed.created_at && listed.updated_at && listed.bottleneck_start);
    EXPECT_EQ(*listed.created_at, *whole->created_at);
    EXPECT_EQ(*listed.updated_at, *whole->updated_at);
    EXPECT_EQ(*listed.bottleneck_start, *whole->bottleneck_start);
    // The flag depends on the status and the start of the stay, so this also shows that the
    // listing judges by the columns it reads.
    EXPECT_TRUE(cases[0].flags.contains(FLAG_LONG_STAY));
}

}  // namespace
}  // namespace varrow::testing
