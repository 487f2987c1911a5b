// The approval summary window's rules without widgets: the template rule, the conditions and
// previous-conditions texts, the comparison warning and pre-approval question, the save's
// notice and what it writes.
#include <gtest/gtest.h>

#include "audit_pack_window_fixture.h"
#include "engine/layer1_intake/apps/styles.h"
#include "ui/audit/approval_summary_model.h"
#include "support/param_names.h"

namespace varrow::testing {
namespace {

using ui::audit_windows::ApprovalSummaryModel;
using ui::audit_windows::QUICK_PRESETS;

// Two expected templates, written out here so that a changed text in the model fails the test.
// STANDARD belongs to the third category of an approval, PRICE to the category a conditional
// decision selects by itself.
const QString STANDARD = QStringLiteral("当社標準契約条件に合致しており、特段の懸念事項はありません。");
const QString PRICE = QStringLiteral("価格条件について調整が必要です。再協議後に再申請してください。");

// One step on the model and the reason area it leaves behind.
struct TemplateCase {
    const char* name;
    // Empty means nothing is remembered, and the decision then selects its own first category.
    QString remembered_category;  // the process-wide category saved last
    // A null string leaves the first template untouched. Text of line breaks only is not null, so
    // it does replace the area.
    QString typed;                // what the user leaves in the area after the first template
    QString decision;             // then a decision change
    // Counted from 0 in the list of the decision chosen just before; -1 skips the step.
    int category = -1;            // then, when >= 0, a category choice
    QString expected;             // the area afterwards
};
void PrintTo(const TemplateCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

// The remembered decision and category outlive a model, so they are set before each case and reset
// after it. Without the reset a case that remembers "other" would change the templates seen by
// later tests in the same process.
class TemplateRule : public ::testing::TestWithParam<TemplateCase> {
  protected:
    void SetUp() override {
        engine::remember_saved_decision(QStringLiteral("approved"), GetParam().remembered_category);
    }
    void TearDown() override { engine::remember_saved_decision(QStringLiteral("approved"), QString()); }
};

// Plays the window's part: the model is given the current text and answers with a replacement or
// with nothing, and the test keeps the area. With "自分の理由" typed, a change to rejected gives no
// replacement, so the area still holds it at the end.
TEST_P(TemplateRule, AreaFollowsUntilTheUserWrites) {
    const TemplateCase& c = GetParam();
    ApprovalSummaryModel m(QStringLiteral("VQ-1"));
    m.change_decision(QStringLiteral("approved"));
    // An approval on an empty area should give a template; the marker <kept> would show up in the
    // comparison if the model gave none.
    QString area = m.apply_template(QString()).value_or(QStringLiteral("<kept>"));
    if (!c.typed.isNull()) area = c.typed;
    // An empty answer means the text is the user's and stays. A template that is itself empty is
    // still an answer, and clears the area.
    const auto step = [&] {
        if (auto t = m.apply_template(area)) area = *t;
    };
    // The decision must change before the category is chosen, since the index is looked up in that
    // decision's list.
    m.change_decision(c.decision);
    step();
    if (c.category >= 0) {
        m.select_category(c.category);
        step();
    }
    EXPECT_EQ(area, c.expected);
}

// The cases mark the border between template and user text. Line breaks at the end are ignored, so
// a template plus "\n" is still replaced, while one added "!" or two blanks make the text the
// user's.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRule,
    ::testing::Values(
        TemplateCase{"UntouchedTemplateFollowsDecision", {}, {}, "conditional", -1, PRICE},
        TemplateCase{"UntouchedTemplateFollowsCategory", {}, {}, "approved", 2, STANDARD},
        TemplateCase{"TypedReasonSurvivesDecision", {}, "自分の理由", "rejected", -1, "自分の理由"},
        TemplateCase{"TypedReasonSurvivesCategory", {}, "自分の理由", "approved", 1, "自分の理由"},
        TemplateCase{"OneEditedCharacterMakesItTheUsers", {},
                     QStringLiteral("すべての契約条件・リスク項目を確認し、問題なしと判断しました。!"),
                     "pending", -1,
                     QStringLiteral("すべての契約条件・リスク項目を確認し、問題なしと判断しました。!")},
        TemplateCase{"LineBreaksOnlyCountAsEmpty", {}, "\n\n", "conditional", -1, PRICE},
        TemplateCase{"BlanksOnlyCountAsTheUsers", {}, "  ", "conditional", -1, "  "},
        TemplateCase{"TemplateWithTrailingBreakStillFollows", {},
                     QStringLiteral("すべての契約条件・リスク項目を確認し、問題なしと判断しました。\n"),
                     "conditional", -1, PRICE},
        // After a save with "other", every decision selects その他, whose template is empty.
        TemplateCase{"RememberedOtherClearsTheTemplate", "other", {}, "rejected", -1, ""},
        TemplateCase{"RememberedCategoryOutsideTheListGivesTheFirst", "price_negotiation", {},
                     "approved", -1,
                     QStringLiteral("すべての契約条件・リスク項目を確認し、問題なしと判断しました。")}),
    CaseName());

// Clearing the remembered category first keeps an earlier test's save from deciding what this
// model selects.
TEST(ApprovalSummaryRules, QuickPresetSelectsItsCategoryAndConditionsTextIsCut) {
    engine::remember_saved_decision(QStringLiteral("approved"), QString());
    ApprovalSummaryModel m(QStringLiteral("VQ-1"));
    m.apply_quick(QUICK_PRESETS[1]);
    EXPECT_EQ(m.decision(), "rejected");
    EXPECT_EQ(m.category_key(), "risk_too_high");
    EXPECT_EQ(m.category_label(), "リスクが許容限度を超える");

    // One character over the limit: 401 characters become 400 plus an ellipsis. The cut applies to
    // the reason alone, and the next step and category lines follow whole.
    const QString reason(401, QChar(u'あ'));
    EXPECT_EQ(*ApprovalSummaryModel::conditions_text("conditional", reason, "次", "区"),
              QStringLiteral("修正内容: ") + QString(400, QChar(u'あ')) + "…\n次のステップ: 次\n区分: 区");
    // With all three parts empty a conditional decision still gets a text, the request to fill in
    // the reason.
    EXPECT_EQ(*ApprovalSummaryModel::conditions_text("conditional", "", "", ""),
              "（条件の詳細を理由欄に入力してください）");
    // No value, as opposed to an empty text, is what tells the window to hide the conditions
    // block.
    EXPECT_FALSE(ApprovalSummaryModel::conditions_text("approved", "x", "y", "z").has_value());
    EXPECT_EQ(ui::audit_windows::effective_user_name("  "), "system");
    // Only breaks at the end go, both "\n" and "\r\n"; the inner break and the blank before b
    // stay.
    EXPECT_EQ(ui::audit_windows::reason_without_trailing_breaks("a\n b\n\r\n"), "a\n b");
}

class ApprovalModelDb : public AuditWindowTest {};

// A conditional decision shows its conditions as current while it is the newest. Once an approval
// follows, the same conditions move to the previous-conditions text.
TEST_F(ApprovalModelDb, OpeningTextsFollowTheNewestDecision) {
    open_high_case("VQ-1");
    add_decision("VQ-1", "conditional", at(3), "上限を設けること");
    {
        // This model is confined to the block, because the texts under test are those at opening.
        // The next decision is checked on a newly built one.
        ApprovalSummaryModel m("VQ-1");
        EXPECT_EQ(m.initial_conditions().value_or("<hidden>"),
                  "修正内容: 上限を設けること\n次のステップ: 条件調整後に再申請");
        EXPECT_FALSE(m.previous_conditions_text().has_value());
    }
    add_decision("VQ-1", "approved", at(4), "");
    ApprovalSummaryModel m("VQ-1");
    EXPECT_FALSE(m.initial_conditions().has_value());
    EXPECT_EQ(m.previous_conditions_text().value_or("<hidden>"),
              "前回判定: 条件付き承認\n前回条件要旨: 上限を設けること");

    // Guidance: the earlier conditional decision, then the HIGH line of the kept figures.
    m.change_decision("approved");
    // The HIGH line of the guidance comes from figures this call keeps, so it has to run before
    // guidance_text.
    m.load_summary();
    EXPECT_EQ(m.guidance_text(),
              "条件付き承認履歴があります。条件の反映有無を確認してください。\n"
              "HIGH未対応 1 件あります。主要リスク条項を確認してください。");
    // Only the first line follows the decision; the count of open HIGH clauses is the same for
    // both.
    m.change_decision("conditional");
    EXPECT_EQ(m.guidance_text(),
              "条件内容が具体的な修正指示になっているか確認してください。\n"
              "HIGH未対応 1 件あります。主要リスク条項を確認してください。");
}

TEST_F(ApprovalModelDb, SummaryTextWithAndWithoutReview) {
    add_engine_case("VQ-0");
    ApprovalSummaryModel none("VQ-0");
    const auto t0 = none.load_summary();
    // A case without a review gives a placeholder in the muted colour instead of a line of zeros.
    EXPECT_EQ(t0.text, "（レビュー未実行）");
    EXPECT_EQ(t0.colour, engine::COLORS.text_muted);

    reviewed_case("VQ-1");
    engine::save_case_review_summary("VQ-1", std::nullopt, QStringLiteral("conditional"), "", "", "");
    ApprovalSummaryModel m("VQ-1");
    // The counts are the stored ones: three clauses and high_count 1 give 条項3 H1, with M0 and L0
    // although the items hold a MEDIUM and a LOW. The revise action on c1 gives 修正依頼1 and leaves
    // no HIGH open. c2 and c3 have no action row and are not counted as 未対応.
    EXPECT_EQ(m.load_summary().text,
              "最新: 2026-05-02 10:00  条項3 H1 M0 L0\n"
              "  未対応0/修正依頼1/許容0/保留0  HIGH未対応:0  承認判断: 条件付き承認");
}

struct WarningCase {
    const char* name;
    QString status;  // empty: no saved comparison
    QString expected;
};
void PrintTo(const WarningCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

// Joins the database fixture with the parameter interface, since each case needs its own seeded
// case and comparison.
class ComparisonWarning : public AuditWindowTest,
                          public ::testing::WithParamInterface<WarningCase> {};

TEST_P(ComparisonWarning, FollowsTheNewestRecordsStatus) {
    reviewed_case("VQ-1");
    if (!GetParam().status.isEmpty()) save_comparison("VQ-1", GetParam().status);
    // A missing warning is turned into an empty string, which is how the table writes "no
    // warning". Only pending and confirmed comparisons warn; approved and rejected ones stay
    // silent.
    EXPECT_EQ(ApprovalSummaryModel("VQ-1")._get_diff_approval_warning().value_or(QString()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ComparisonWarning,
    ::testing::Values(
        WarningCase{"NoComparison", {}, {}},
        WarningCase{"Pending", "pending",
                    "・最新の差分比較結果が未確認です。このまま承認すると、変更差分の確認を経ていない可能性があります。"},
        WarningCase{"Confirmed", "confirmed", "・最新の差分比較結果は確認済みですが、承認済みではありません。"},
        WarningCase{"Approved", "approved", {}}, WarningCase{"Rejected", "rejected", {}}),
    CaseName());

TEST_F(ApprovalModelDb, PreApprovalQuestionListsEveryProblem) {
    // A case without any review but with a saved pack is the quiet side of the rule: each possible
    // problem is absent.
    add_engine_case("VQ-2");
    save_pack("VQ-2");
    EXPECT_FALSE(ApprovalSummaryModel("VQ-2").pre_approval_question().has_value())
        << "no open HIGH, a saved pack and no comparison ask nothing";

    open_high_case("VQ-1");
    // Both problems appear as their own bullet in a single question, HIGH clauses first, then the
    // missing pack. The whole text is compared, so a change to the advice below the bullets fails
    // here too.
    EXPECT_EQ(ApprovalSummaryModel("VQ-1").pre_approval_question().value_or(QString()),
              "【警告】承認可として保存しようとしていますが、以下の問題があります:\n\n"
              "・HIGH 条項が 1 件未対応のまま残っています。\n"
              "・Audit Pack がまだ生成されていません。\n\n"
              "「OK」を押すとそのまま承認可として保存します。\n"
              "Audit Pack を先に生成する場合は「キャンセル」を押し、\n"
              "ウィンドウ下部の「Audit Pack を生成」ボタンをお使いください。");
}

TEST_F(ApprovalModelDb, SavingPendingShowsItsNextActionAndLeavesTheEngineStatus) {
    reviewed_case("VQ-1");
    // Taken before the save, so the check at the end compares with the real earlier value rather
    // than an assumed one.
    const QString before = engine_status("VQ-1");
    ApprovalSummaryModel m("VQ-1");
    m.change_decision("pending");
    int called = 0;
    // The two trailing breaks and the blank name test what is written: the log must hold "情報待ち"
    // and "system".
    const auto r = m.save("情報待ち\n\n", "  ", [&] { ++called; });
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.notice.text,
              "判断を保存しました\n次のアクション: 追加情報待ち（legal）\n"
              "法務または関係者が必要情報の補完を待ちます");
    EXPECT_EQ(r.notice.clear_after_ms, 5000);
    EXPECT_EQ(r.notice.colour, engine::COLORS.success);
    EXPECT_FALSE(r.conditions.has_value());
    EXPECT_EQ(called, 0) << "the callback runs only once the window has reloaded";
    // The callback is held back by save and run by this second call, so a window can reload
    // between the two. A caller that leaves it out never gets its callback.
    m.finish_save();
    EXPECT_EQ(called, 1);
    EXPECT_EQ(engine_status("VQ-1"), before);

    const auto logs = engine::load_approval_decision_logs("VQ-1");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].reason, "情報待ち");
    EXPECT_EQ(logs[0].user, "system") << "a blank name is written as system";
    EXPECT_EQ(logs[0].reason_category.value_or(QString()), "awaiting_legal_review");
    // The save is remembered for the whole process, which is what the second model below relies
    // on.
    EXPECT_EQ(engine::last_saved_decision(), "pending");

    // A second window starts on that decision and its category.
    ApprovalSummaryModel next("VQ-1");
    // Applying the decision it already has makes the model select a category, here the remembered
    // one.
    next.change_decision(next.decision());
    EXPECT_EQ(next.decision(), "pending");
    EXPECT_EQ(next.category_key(), "awaiting_legal_review");
    const auto rows = next.history_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].decision, "保留");
    EXPECT_EQ(rows[0].category, "法務レビュー待ち");
    EXPECT_EQ(rows[0].user, "system");
    // Nineteen characters is a date and a time to the second, as in 2026-05-02 10:00:00. The value
    // itself comes from the moment of the save, so only its length can be checked.
    EXPECT_EQ(rows[0].time.size(), 19);
}

TEST_F(ApprovalModelDb, ConditionalSaveAddsItsConditionAndFailureWritesNothing) {
    reviewed_case("VQ-1");
    ApprovalSummaryModel m("VQ-1");
    m.change_decision("conditional");
    // The second category of the conditional list; its label must come back both in the notice and
    // as the 区分 line of the conditions.
    m.select_category(1);
    const auto r = m.save("条項を直す", "決裁者", {});
    ASSERT_TRUE(r.saved);
    EXPECT_TRUE(r.notice.text.endsWith("\n条件: 免責・損害賠償条項の修正が必要"));
    EXPECT_EQ(r.conditions.value_or(QString()),
              "修正内容: 条項を直す\n次のステップ: 条件調整後に再申請\n区分: 免責・損害賠償条項の修正が必要");

    // Cut off only after a good save, so there is a remembered decision that the failed save could
    // wrongly disturb.
    make_engine_unreachable();
    // A failure comes back as a result with its own notice, not as an exception; it shows for 2
    // seconds, against 5 for a success.
    const auto failed = m.save("x", "y", {});
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(failed.notice.text, "保存失敗");
    EXPECT_EQ(failed.notice.clear_after_ms, 2000);
    EXPECT_EQ(failed.notice.colour, engine::COLORS.danger);
    EXPECT_EQ(engine::last_saved_decision(), "conditional") << "a failed save is not remembered";
}

}  // namespace
}  // namespace varrow::testing
