// The memo's assembly, its text preview and its stored form: pure calculations.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "engine/decision_memo/builder.h"
#include "engine/decision_memo/models.h"
#include "engine/decision_memo/renderer_preview.h"
#include "support/qt_print.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

// Fifty box-drawing characters. The preview prints this line before each section and once more at
// the end with no line break after it, so its exact width is part of every full-text comparison
// below.
const QString RULE = QString(50, QChar(0x2500));

// Score and level are set independently, so a test can pair a high score with "green" and see
// which of the two drives a result. An empty score is passed on as unset, not as 0.
DecisionMemoInput input_with(std::optional<qint64> score, const QString& level = "green") {
    DecisionMemoInput in;
    in.case_id = "C-1";
    in.case_name = "保守契約";
    in.original_score = score;
    in.original_level = level;
    return in;
}

// Labels are the key with a prefix, so the expected text shows which was used: "ラベルterm" comes
// from a tag's label, a bare "ip" from a key.
Json tags(std::initializer_list<const char*> keys) {
    Json out = Json::array();
    for (const char* k : keys)
        out.push_back(Json{{"key", k}, {"label", std::string("ラベル") + k}});
    return out;
}

// Only the id is set. The unset score counts as 0, which leads to plan A, the "リスク軽微" wording and
// the no-great-risk policy, while blank texts get bracketed placeholders.
TEST(MemoAssembly, BareCaseIdGivesEveryFallback) {
    DecisionMemoInput in;
    in.case_id = "C-0";
    const DecisionMemoDocument d = build_document(in);
    EXPECT_EQ(d.summary_30s,
              "（相手方未設定）の契約締結稟議。 リスク GREEN（低リスク）（0点）。 → 締結可。");
    EXPECT_EQ(d.department_comment, "（部署コメントなし）");
    EXPECT_TRUE(d.key_issues.empty());
    EXPECT_EQ(d.recommended_plan, "案A：原案ベースで進める");
    EXPECT_EQ(d.option_a.risk, "リスク軽微（0点）");
    EXPECT_EQ(d.option_b.summary, "条件面の微調整を行い締結");
    EXPECT_EQ(d.option_b.action, "主要条項の文言修正を提案");
    EXPECT_EQ(d.negotiation_strategy, "■ 方針: 大きなリスクなし。通常手順で締結を進めてください。");
    EXPECT_EQ(d.original_score, 0);
    EXPECT_EQ(d.contract_type, "unknown");
    EXPECT_EQ(d.version_no, 1);
}

// One row of the status table. The conclusion is compared with the end of the summary only, the
// plan with the whole recommended plan.
struct ConclusionCase {
    const char* name;
    const char* status;  // "" for none
    const char* conditions;
    const char* level;
    const char* conclusion;
    const char* plan;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const ConclusionCase& c, std::ostream* os) { *os << c.name; }

class MemoConclusion : public ::testing::TestWithParam<ConclusionCase> {};

// The score is fixed at 80 so that status and level do the choosing. The conclusion takes a known
// status first and then the level; the plan takes the status first and then the score. Hence
// "yellow" without a status ends in "締結可。" yet still recommends plan C, because 80 is above 70.
TEST_P(MemoConclusion, StatusWinsOverLevel) {
    const ConclusionCase& c = GetParam();
    DecisionMemoInput in = input_with(80, c.level);
    // An empty string leaves the optional unset, which tests a missing status. The "pending" row
    // covers the other route, a status that is present but not recognised.
    if (*c.status) in.approval_status = QString(c.status);
    in.approval_conditions = c.conditions;
    const DecisionMemoDocument d = build_document(in);
    EXPECT_TRUE(d.summary_30s.endsWith(QString::fromUtf8(c.conclusion))) << d.summary_30s;
    EXPECT_EQ(d.recommended_plan, QString::fromUtf8(c.plan));
}

// The conditions hold a line break to show that they are flattened into the one-line summary:
// "上限\n設定" appears as "上限 設定". With empty conditions the bracketed part goes and the shorter
// wording is used. The row names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Conclusions, MemoConclusion,
    ::testing::Values(ConclusionCase{"ApprovedOnRed", "approved", "", "red", "→ 締結可。",
                                     "案A：原案ベースで進める"},
                      ConclusionCase{"ConditionalWithConditions", "conditional", "上限\n設定",
                                     "red", "→ 条件充足後に締結可（上限 設定）。",
                                     "案B：修正交渉の上で進める（条件付き承認）"},
                      ConclusionCase{"ConditionalWithout", "conditional", "", "green",
                                     "→ 条件付き承認。",
                                     "案B：修正交渉の上で進める（条件付き承認）"},
                      ConclusionCase{"Rejected", "rejected", "", "green",
                                     "→ 差戻し。再交渉または見送りを要判断。",
                                     "案C：見送り / 再設計"},
                      ConclusionCase{"OrangeWithoutStatus", "", "", "orange",
                                     "→ 交渉・修正が必要。", "案C：見送り / 再設計"},
                      ConclusionCase{"YellowWithoutStatus", "", "", "yellow",
                                     "→ 注意事項確認の上、締結可。", "案C：見送り / 再設計"},
                      ConclusionCase{"UnknownStatusFallsToLevel", "pending", "", "green",
                                     "→ 締結可。", "案C：見送り / 再設計"}),
    [](const auto& info) { return std::string(info.param.name); });

// One score with the three texts that depend on it. The policy is only the start of the strategy
// text, enough to tell the bands apart.
struct ScoreTurn {
    int score;
    const char* plan;
    const char* option_a_risk;
    const char* policy;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const ScoreTurn& c, std::ostream* os) { *os << "Score" << c.score; }

class MemoScoreTurns : public ::testing::TestWithParam<ScoreTurn> {};

// The level stays green and there are no tags or checks, so any change between rows comes from the
// score. The three texts turn at different bounds: the plan at 41 and 71, the risk of option A at
// 30 and 60, the policy at 30, 50 and 75.
TEST_P(MemoScoreTurns, PlanRiskAndPolicyTurnAtTheirBounds) {
    const ScoreTurn& t = GetParam();
    const DecisionMemoDocument d = build_document(input_with(t.score));
    EXPECT_EQ(d.recommended_plan, QString::fromUtf8(t.plan));
    EXPECT_EQ(d.option_a.risk, QString::fromUtf8(t.option_a_risk));
    EXPECT_TRUE(d.negotiation_strategy.startsWith(QString::fromUtf8(t.policy)))
        << d.negotiation_strategy;
}

// Each row sits on or beside a bound. Going from 40 to 41 moves only the plan from A to B, and
// from 59 upwards the risk wording changes at 60 while the plan stays B until 70. "重大リスクなし" fills
// the place where tag labels would stand, since these inputs have no tags. The score makes the
// test name, so no score may appear twice.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MemoScoreTurns,
    ::testing::Values(ScoreTurn{29, "案A：原案ベースで進める", "リスク軽微（29点）",
                                "■ 方針: 大きなリスクなし。"},
                      ScoreTurn{30, "案A：原案ベースで進める",
                                "軽微なリスク（30点）。運用対応で管理可能", "■ 方針: 確認事項を"},
                      ScoreTurn{40, "案A：原案ベースで進める",
                                "軽微なリスク（40点）。運用対応で管理可能", "■ 方針: 確認事項を"},
                      ScoreTurn{41, "案B：修正交渉の上で進める",
                                "軽微なリスク（41点）。運用対応で管理可能", "■ 方針: 確認事項を"},
                      ScoreTurn{50, "案B：修正交渉の上で進める",
                                "軽微なリスク（50点）。運用対応で管理可能", "■ 方針: 優先度の高い"},
                      ScoreTurn{60, "案B：修正交渉の上で進める",
                                "重大リスクなし（60点）が残存。運用負荷高", "■ 方針: 優先度の高い"},
                      ScoreTurn{70, "案B：修正交渉の上で進める",
                                "重大リスクなし（70点）が残存。運用負荷高", "■ 方針: 優先度の高い"},
                      ScoreTurn{71, "案C：見送り / 再設計",
                                "重大リスクなし（71点）が残存。運用負荷高", "■ 方針: 優先度の高い"},
                      ScoreTurn{75, "案C：見送り / 再設計",
                                "重大リスクなし（75点）が残存。運用負荷高", "■ 方針: 修正必須。"}),
    [](const auto& info) { return "Score" + std::to_string(info.param.score); });

// The legal score replaces the original one when the plan is chosen: 20 gives plan A although the
// original is 80 and sales expects 50. The conclusion does not follow it and still speaks for the
// "red" level.
TEST(MemoAssembly, LegalScoreIsTheEffectiveScoreButZeroSuppressesTheNote) {
    DecisionMemoInput in = input_with(80, "red");
    in.legal_score = 20;
    in.sales_score = 50;
    DecisionMemoDocument d = build_document(in);
    EXPECT_EQ(d.recommended_plan, "案A：原案ベースで進める");
    EXPECT_TRUE(d.summary_30s.contains("（80点）。 法務確認後 20点。 → 交渉・修正が必要。"))
        << d.summary_30s;
    // Without a legal score the sales estimate is shown instead, marked as not yet confirmed by
    // legal.
    in.legal_score.reset();
    EXPECT_TRUE(build_document(in).summary_30s.contains(" 営業見込み 50点（法務未確認）。"));
    // An original score of 0 drops the note even though a sales score of 50 is still set.
    in.original_score = 0;
    EXPECT_FALSE(build_document(in).summary_30s.contains("営業見込み"));
}

// Covers the order of the sources, the removal of duplicates and the limit on tag issues, each
// with an input that isolates it.
TEST(MemoAssembly, KeyIssuesComeFromActionsThenTagsThenChecks) {
    DecisionMemoInput in = input_with(55, "orange");
    // The second "liability" action repeats a tag and is dropped. The "ip" action has neither
    // title nor ask, so its tag serves as the issue and its fallback text as the comment.
    in.next_actions = Json::parse(R"([
        {"tag": "liability", "title": "損害賠償", "ask": "上限を確認"},
        {"tag": "liability", "title": "重複"},
        {"tag": "ip", "fallback": "帰属を確認"}])");
    // Two of these tags are already covered by actions, so only "term" adds an issue, under its
    // label.
    in.active_tags = tags({"liability", "ip", "term"});
    GatewayCheckRecord accepted;
    // The record is matched by tag, and acceptance turns that issue into "対応済み" with no room left
    // to negotiate.
    accepted.tag_key = "ip";
    accepted.legal_status = LegalStatus::ACCEPTED;
    in.gateway_actions = {accepted};
    const Json issues = build_document(in).key_issues;
    // Comparing the serialised line also fixes the key order and the empty "basis" that every
    // issue here carries.
    EXPECT_EQ(
        varrow::util::json_line(issues),
        R"([{"issue": "損害賠償", "recommendation": "要対応", "negotiation_room": "あり", "comment": "上限を確認", "basis": ""}, )"
        R"({"issue": "ip", "recommendation": "対応済み", "negotiation_room": "—", "comment": "帰属を確認", "basis": ""}, )"
        R"({"issue": "ラベルterm", "recommendation": "確認要", "negotiation_room": "要確認", "comment": "", "basis": ""}])");

    // Five tags give three issues, the first three in order. The check must not appear, because
    // the tags have already supplied issues.
    DecisionMemoInput five = input_with(10);
    five.active_tags = tags({"a", "b", "c", "d", "e"});
    five.checks = Json::parse(R"([{"id": "x", "label": "使われない"}])");
    const Json from_tags = build_document(five).key_issues;
    ASSERT_EQ(from_tags.size(), 3u);
    EXPECT_EQ(from_tags[2]["issue"], "ラベルc");

    // With no actions or tags the checks are used. The advice becomes the comment, and the check
    // with an empty label is skipped.
    DecisionMemoInput only_checks = input_with(10);
    only_checks.checks = Json::parse(
        R"([{"id": "1", "label": "表明保証", "advice": "範囲を確認"}, {"id": "2", "label": ""}])");
    EXPECT_EQ(
        varrow::util::json_line(build_document(only_checks).key_issues),
        R"([{"issue": "表明保証", "recommendation": "確認要", "negotiation_room": "—", "comment": "範囲を確認", "basis": ""}])");
}

// The same tags and checks are cut differently by each text: option A and the strategy name three
// tags, the summary two. Option B lists both checks, while the strategy asks only about the one
// still pending.
TEST(MemoAssembly, OptionsAndStrategyListTagsAndPendingChecks) {
    DecisionMemoInput in = input_with(65, "orange");
    in.active_tags = tags({"a", "b", "c", "d"});
    in.checks = Json::parse(R"([{"id": "k1", "label": "確認1"}, {"id": "k2", "label": "確認2"}])");
    GatewayCheckRecord accepted;
    // This acceptance is matched by check id, not by tag. It removes "確認1" from the strategy's
    // questions but not from option B.
    accepted.check_id = "k1";
    accepted.legal_status = LegalStatus::ACCEPTED;
    in.gateway_actions = {accepted};
    // No approval status is set, yet the strategy still lists the conditions as mandatory.
    in.approval_conditions = "条件X";
    const DecisionMemoDocument d = build_document(in);
    EXPECT_EQ(d.option_a.risk, "ラベルa、ラベルb、ラベルc（65点）が残存。運用負荷高");
    EXPECT_EQ(d.option_b.summary, "以下を交渉し修正: 確認1、確認2");
    EXPECT_EQ(d.option_b.action, "相手方と 確認1、確認2 について協議");
    EXPECT_EQ(d.negotiation_strategy,
              "■ 交渉ポイント: ラベルa, ラベルb, ラベルc\n■ 相手方に確認: 確認2\n■ "
              "承認条件（必須）: 条件X\n"
              "■ 方針: 優先度の高い項目から交渉。相手方の反応を見て譲歩ラインを判断してください。");
    EXPECT_TRUE(d.summary_30s.contains(" 注意: ラベルa, ラベルb。")) << d.summary_30s;
}

// The limit counts whole characters and includes the ellipsis, so a cut text is never longer than
// the limit.
TEST(MemoAssembly, TruncationCountsCharactersAndEndsInAnEllipsis) {
    EXPECT_EQ(_truncate(""), "");
    EXPECT_EQ(_truncate(" a\nb ", 10), "a b");
    const QString emoji = QString::fromUtf8("😀");
    // With a limit of 8, five kana, two emoji and the ellipsis remain. An emoji takes two UTF-16
    // units, so the result has a QString size of 10; cutting by size instead could split a pair.
    const QString t = _truncate(QString(5, QChar(u'あ')) + emoji.repeated(10), 8);
    EXPECT_EQ(t, QString(5, QChar(u'あ')) + emoji + emoji + QString::fromUtf8("…"));
    DecisionMemoInput in = input_with(10);
    in.case_name = QString(300, QChar(u'件'));
    const QString summary = build_document(in).summary_30s;
    // These characters take one unit each, so size() equals the character count here and the 200
    // includes the ellipsis.
    EXPECT_EQ(summary.size(), 200);
    EXPECT_TRUE(summary.endsWith(QString::fromUtf8("…")));
    // A short name is needed again, or the risk part would be cut off with the tail. A level
    // without a label is shown in capitals alone.
    in.case_name = "x";
    in.original_level = "unknown";
    EXPECT_TRUE(build_document(in).summary_30s.contains("リスク UNKNOWN（10点）"));
}

// Shared by the preview and stored-form tests, which rely on the untidy line breaks and blanks in
// its texts. Changing a value here changes the expected output of both.
DecisionMemoDocument preview_document() {
    DecisionMemoDocument d;
    d.case_name = "業務委託契約の締結";
    // The outer blank lines and the trailing blank are trimmed away. The inner blank line stays
    // and is printed as an indented empty line.
    d.background_override = "\n新規取引先との保守業務。\n\n年間契約。 \n";
    d.counterparty = "株式会社テスト";
    d.contract_type = "outsource_contract";
    d.department_name = "営業部";
    d.requester_name = "山田";
    d.base_file_name = "契約書.docx";
    d.base_file_version = 2;
    d.original_score = 62;
    d.original_level = "orange";
    d.legal_score = 48;
    d.key_issues = Json::parse(R"([
        {"issue": "損害賠償の上限", "recommendation": "要対応", "negotiation_room": "あり", "comment": "上限額を確認", "basis": ""},
        {"issue": "再委託", "recommendation": "確認要", "negotiation_room": "要確認", "comment": "", "basis": ""}])");
    // The second line is an approval line kept inside the legal comment. The preview leaves it out
    // of "【法務所見】", and reading the stored form strips it.
    d.legal_comment = "第5条を修正してください。\n承認理由: 旧形式";
    d.approval_status = "conditional";
    d.approval_reason_category = "liability_clause";
    // Unlike the background, the reason loses its inner blank line, and the indent of the last
    // line is replaced by the preview's own.
    d.approval_reason = "賠償上限の修正が条件\n\n  期限内に";
    d.approval_conditions = "上限を契約金額まで";
    return d;
}

// The raw strings hold significant blanks: the line between the two background sentences is two
// spaces, so an editor that trims line ends would break the test. The second issue has no comment
// and therefore no "備考" line, and the judgment rests on the conditional status rather than on a
// score.
TEST(MemoPreview, InternalViewByteForByte) {
    const QString expected = RULE + R"(
【件名】
  業務委託契約の締結

)" + RULE + R"(
【背景・目的】
  新規取引先との保守業務。
  
  年間契約。

)" + RULE + R"(
【契約概要】
  相手方:   株式会社テスト
  契約種別: outsource_contract
  申請部署: 営業部
  申請者:   山田
  対象文書: 契約書.docx（版: 2）

)" + RULE + R"(
【主なリスクと対応】
  リスクスコア: 62点（ORANGE（要注意）） → 法務確認後 48点

  1. 損害賠償の上限
     対応: 要対応
     備考: 上限額を確認
  2. 再委託
     対応: 確認要

  【法務所見】
    第5条を修正してください。

)" + RULE + R"(
【参考：システム分析】
  条件付可
  （根拠: 法務レビュー: 条件付き承認）

)" + RULE + R"(
【決裁者コメント】
  決裁結果: 条件付き承認
  区分: 免責・損害賠償条項の修正が必要
  理由:
    賠償上限の修正が条件
    期限内に
  承認条件: 上限を契約金額まで

)" + RULE;
    EXPECT_EQ(render_ringi_preview(preview_document()), expected);
}

// The legal role loses the system judgment only, the approver role loses the decider's comment as
// well.
TEST(MemoPreview, RolesHideTheJudgmentAndTheDecidersComment) {
    const DecisionMemoDocument d = preview_document();
    const QString legal = render_ringi_preview(d, "legal");
    EXPECT_FALSE(legal.contains("【参考：システム分析】"));
    EXPECT_TRUE(legal.contains("【決裁者コメント】"));
    const QString approver = render_ringi_preview(d, "approver");
    EXPECT_FALSE(approver.contains("【参考：システム分析】"));
    EXPECT_FALSE(approver.contains("【決裁者コメント】"));
    // With both sections hidden, the text must close with the legal findings and one rule, leaving
    // no empty heading or doubled rule.
    EXPECT_TRUE(approver.endsWith("  【法務所見】\n    第5条を修正してください。\n\n" + RULE));
}

TEST(MemoPreview, EmptyDocumentFallbacks) {
    DecisionMemoDocument d;
    d.legal_score = 30;  // no arrow on a score of 0
    // Both lines are approval lines, so nothing is left to show and the whole "【法務所見】" block
    // disappears.
    d.legal_comment = "承認理由: a\n承認条件: b";
    d.approval_reason = "理由のみ";
    // A category without a label is printed as it is stored.
    d.approval_reason_category = "not_a_category";
    d.approval_conditions = "条件は条件付きでのみ";
    // The legal score of 30 is not shown beside the original score, but it still decides the
    // judgment: 30 falls in the "注意" band, while the original 0 would give "締結可". The conditions
    // are left out because the status is not conditional.
    const QString text = render_ringi_preview(d);
    const QString expected = RULE + R"(
【件名】
  (未設定)

)" + RULE + R"(
【背景・目的】
  （未入力）

)" + RULE + R"(
【契約概要】
  相手方:   —
  契約種別: —
  申請部署: —
  申請者:   —

)" + RULE + R"(
【主なリスクと対応】
  リスクスコア: 0点（GREEN（低リスク））

  重大なリスク項目なし

)" + RULE + R"(
【参考：システム分析】
  条件付可
  （根拠: リスクスコア 30点（注意） — 確認事項あり）

)" + RULE + R"(
【決裁者コメント】
  区分: not_a_category
  理由:
    理由のみ

)" + RULE;
    EXPECT_EQ(text, expected);
}

// The expected text holds both printed lines, judgment and basis, with their indents.
struct JudgmentCase {
    const char* name;
    const char* status;
    int score;
    const char* level;
    const char* lines;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const JudgmentCase& c, std::ostream* os) { *os << c.name; }

class MemoJudgment : public ::testing::TestWithParam<JudgmentCase> {};

// The heading is joined to the expected lines, so the judgment must come directly below it and not
// merely somewhere in the text.
TEST_P(MemoJudgment, FirstRuleThatApplies) {
    DecisionMemoDocument d;
    d.approval_status = GetParam().status;
    d.original_score = GetParam().score;
    d.original_level = GetParam().level;
    EXPECT_TRUE(render_ringi_preview(d).contains(QStringLiteral("【参考：システム分析】\n") +
                                                 QString::fromUtf8(GetParam().lines)));
}

// The rows show the precedence: an approval wins over a red 90, a rejection over a green 0, and a
// red level over a score of 10. With no status and a green level the score decides, high from 75
// and "要注意" at 50.
INSTANTIATE_TEST_SUITE_P(
    Judgments, MemoJudgment,
    ::testing::Values(
        JudgmentCase{"ApprovedBeatsScore", "approved", 90, "red",
                     "  締結可\n  （根拠: 法務レビュー承認済み）"},
        JudgmentCase{"Rejected", "rejected", 0, "green",
                     "  見送り\n  （根拠: 法務レビュー: 差戻し）"},
        JudgmentCase{"RedLevel", "", 10, "red",
                     "  見送り\n  （根拠: リスクスコア 10点（高リスク））"},
        JudgmentCase{"Score75", "", 75, "green",
                     "  見送り\n  （根拠: リスクスコア 75点（高リスク））"},
        JudgmentCase{"Score50", "", 50, "green",
                     "  条件付可\n  （根拠: リスクスコア 50点（要注意） — 交渉・条件確認が必要）"},
        JudgmentCase{"Low", "", 29, "green",
                     "  締結可\n  （根拠: リスクスコア 29点（低リスク））"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixes the stored text itself, including key order and spacing, and then reads it back.
TEST(MemoStoredForm, RoundTripsInItsExactLayout) {
    DecisionMemoDocument d = preview_document();
    d.case_id = "VQ-1";
    // The time is stored without a zone or fractions of a second. Whole UTC seconds are used so
    // that it comes back equal.
    d.generated_at = QDateTime(QDate(2026, 12, 1), QTime(9, 5, 7), QTimeZone::utc());
    d.version_no = 3;
    const QString text = document_to_json_text(d);
    EXPECT_TRUE(text.startsWith(
        R"({"case_id": "VQ-1", "case_name": "業務委託契約の締結", "counterparty": )"));
    EXPECT_TRUE(text.contains(
        R"("option_a": {"title": "", "summary": "", "action": "", "risk": "", "decision_point": ""}, )"));
    // Scores that are not set are written as null, not left out.
    EXPECT_TRUE(
        text.contains(R"("sales_score": null, "legal_score": 48, "best_possible_score": null, )"));
    EXPECT_TRUE(text.endsWith(R"("generated_at": "2026-12-01 09:05:07", "version_no": 3})"))
        << text;
    const DecisionMemoDocument back = _dict_to_document(Json::parse(text.toStdString()));
    // The stored legal comment carried an old approval line: it moves out only where empty.
    EXPECT_EQ(back.legal_comment, "第5条を修正してください。");
    // The reason was already filled, so the old approval line is dropped from the comment without
    // replacing it.
    EXPECT_EQ(back.approval_reason, d.approval_reason);
    EXPECT_EQ(back.generated_at, d.generated_at);
    // Comparing the two serialised texts covers all stored fields at once. The lambda copies the
    // source and applies the one change that reading is expected to make.
    EXPECT_EQ(document_to_json_text(back), document_to_json_text([&] {
                  DecisionMemoDocument e = d;
                  e.legal_comment = "第5条を修正してください。";
                  return e;
              }()));
}

// The reason is empty and takes the trimmed text "急ぎ"; the conditions are filled and keep "既存".
// Once both lines are gone the comment is empty and gets its placeholder. An option that is a
// string instead of an object reads as an empty option.
TEST(MemoStoredForm, ApprovalLinesFillEmptyFieldsAndMissingTimeIsNow) {
    // One second of slack allows for a stored time that is coarser than the clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const DecisionMemoDocument d = _dict_to_document(Json::parse(
        R"({"legal_comment": "承認理由:  急ぎ \n\n承認条件: 上限", "approval_conditions": "既存", "option_b": "x"})"));
    EXPECT_EQ(d.legal_comment, "（法務コメントなし）");
    EXPECT_EQ(d.approval_reason, "急ぎ");
    EXPECT_EQ(d.approval_conditions, "既存");
    EXPECT_EQ(d.option_b.title, "");
    EXPECT_GE(d.generated_at, before);
}

}  // namespace
