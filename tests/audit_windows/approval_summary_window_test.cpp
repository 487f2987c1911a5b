// The approval summary window on a seeded engine database: what it shows at opening, the
// pre-approval question, the save's notice and its timer, the name entry under a session, and
// the audit-pack button's text after the audit pack window has gone (a screenshot when
// VARROW_SHOT_DIR is set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "audit_pack_window_fixture.h"
#include "ui/audit/approval_summary_window.h"
#include "ui/audit/audit_pack_window.h"

namespace varrow::testing {
namespace {

using ui::audit_windows::ApprovalSummaryWindow;
using ui::audit_windows::AuditPackWindow;

// Runs the real window with a scripted prompter and a hand-driven clock, so no dialog blocks and
// no test waits for a timer. Tests press widgets by object name, which makes those names part of
// the contract.
class SummaryWindow : public AuditWindowTest {
  protected:
    // The window goes before the base class takes down what it works on. If a test has already
    // closed it the QPointer is null, and deleting null does nothing.
    void TearDown() override {
        delete window;
        AuditWindowTest::TearDown();
    }
    // The window has no parent, so the fixture owns it. It is shown at once because visibility
    // checks and mouse clicks need a visible window.
    ApprovalSummaryWindow* open(const QString& rid, std::function<void()> cb = {}) {
        window = new ApprovalSummaryWindow(nullptr, rid, std::move(cb));
        window->show();
        return window;
    }
    // A wrong name or type fails the test but still returns null, so a caller that uses the result
    // directly will crash after the message.
    template <class T>
    T* get(const char* name) {
        T* w = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton); }
    // Deferred deletes wait for an event loop that these tests do not run, so they are sent by
    // hand after a close.
    static void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    FakePrompter prompter;
    FakeClock clock;
    // Becomes null by itself when the window is deleted, which lets tests check that closing
    // really destroys it.
    QPointer<ApprovalSummaryWindow> window;
};

TEST_F(SummaryWindow, OpensOnTheNewestConditionalDecisionWithAnEmptyReason) {
    reviewed_case("VQ-1");
    add_decision("VQ-1", "conditional", at(3), "上限額を定めること");
    open("VQ-1");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("承認判断ログ \u2014 VQ-1"));
    EXPECT_TRUE(get<QGroupBox>("conditionsBlock")->isVisible());
    // No 区分 line here: at opening the text is built from the stored decision's reason and the next
    // step.
    EXPECT_EQ(get<QLabel>("conditionsLabel")->text(),
              "修正内容: 上限額を定めること\n次のステップ: 条件調整後に再申請");
    EXPECT_FALSE(get<QLabel>("previousConditionsLabel")->isVisible());
    EXPECT_TRUE(get<QPlainTextEdit>("reasonEdit")->toPlainText().isEmpty())
        << "a category is selected, but the first change fills the template";
    EXPECT_EQ(get<QTreeWidget>("historyTable")->topLevelItemCount(), 1);
    EXPECT_TRUE(get<QLabel>("summaryLabel")->text().startsWith("最新: 2026-05-02 10:00"));

    // A radio button fills the template and follows with the conditions block.
    click("decision_rejected");
    // Leaving the conditional decision hides the block, and the untouched empty reason takes the
    // template.
    EXPECT_FALSE(get<QGroupBox>("conditionsBlock")->isVisible());
    EXPECT_EQ(get<QPlainTextEdit>("reasonEdit")->toPlainText(),
              "リスクが当社の許容限度を超えるため、差戻しとします。詳細は担当者に確認してください。");
    get<QPlainTextEdit>("reasonEdit")->setPlainText("独自の理由");
    click("decision_conditional");
    EXPECT_EQ(get<QPlainTextEdit>("reasonEdit")->toPlainText(), "独自の理由");
    // The line with 修正内容 is gone: after a change of decision neither the stored condition nor the
    // text now typed is put into the label.
    EXPECT_EQ(get<QLabel>("conditionsLabel")->text(), "次のステップ: 条件調整後に再申請");
    EXPECT_TRUE(get<QLabel>("guidanceLabel")->isVisible());
}

TEST_F(SummaryWindow, CancellingThePreApprovalCheckWritesNothing) {
    reviewed_case("VQ-1");
    // A confirmed comparison is one step short of approved, so it adds a bullet to the question.
    save_comparison("VQ-1", "confirmed");
    open("VQ-1");
    ASSERT_TRUE(get<QRadioButton>("decision_approved")->isChecked());
    prompter.yes_no = {false};
    click("saveButton");
    ASSERT_EQ(prompter.count(FakePrompter::Kind::OkCancel), 1);
    EXPECT_EQ(prompter.last().title, "承認前チェック");
    // The break on each side proves that the warning stands on a line of its own within the longer
    // message.
    EXPECT_TRUE(prompter.last().text.contains(
        "\n・最新の差分比較結果は確認済みですが、承認済みではありません。\n"));
    EXPECT_EQ(decision_count("VQ-1"), 0u);
    EXPECT_TRUE(get<QLabel>("noticeLabel")->text().isEmpty());

    // The same window is used again, which shows that cancelling leaves it ready for another try.
    prompter.yes_no = {true};
    click("saveButton");
    EXPECT_EQ(decision_count("VQ-1"), 1u);
    EXPECT_EQ(get<QTreeWidget>("historyTable")->topLevelItemCount(), 1);
    // Column 2 holds the decision as shown to the user, so the table was reloaded after the save.
    EXPECT_EQ(get<QTreeWidget>("historyTable")->topLevelItem(0)->text(2), "承認可");
}

// Follows one notice through its full time, then closes the window while a second one is still
// counting.
TEST_F(SummaryWindow, TheNoticeClearsAfterItsTimeAndATimerAfterCloseIsHarmless) {
    reviewed_case("VQ-1");
    int saved = 0;
    open("VQ-1", [&] { ++saved; });
    click("decision_pending");
    click("saveButton");
    EXPECT_EQ(prompter.count(), 0) << "only an approval is questioned";
    EXPECT_EQ(saved, 1);
    QLabel* notice = get<QLabel>("noticeLabel");
    EXPECT_EQ(notice->text(),
              "判断を保存しました\n次のアクション: 追加情報待ち（legal）\n法務または関係者が必要情報の補完を待ちます");
    // The notice lasts 5000 ms: it must still stand at 4999 and be gone one millisecond later.
    clock.advance(4999);
    EXPECT_FALSE(notice->text().isEmpty());
    clock.advance(1);
    EXPECT_TRUE(notice->text().isEmpty());

    click("saveButton");
    // Exactly one, because the first notice's timer has already run out; this one belongs to the
    // second save.
    EXPECT_EQ(clock.active_timers(), 1);
    window->close();
    flush_deletes();
    EXPECT_TRUE(window.isNull());
    // The timer must go with its window. Moving past 5000 ms afterwards would otherwise reach a
    // deleted label.
    EXPECT_EQ(clock.active_timers(), 0);
    clock.advance(6000);
    EXPECT_EQ(decision_count("VQ-1"), 2u);
}

TEST_F(SummaryWindow, WithASessionTheNameIsTheOperatorsAndReadOnly) {
    reviewed_case("VQ-1");
    // The session has to be set before the window opens, as the name entry is checked right after
    // opening.
    access::set_current_session(make_session(9, {"approver"}));
    open("VQ-1");
    QLineEdit* user = get<QLineEdit>("userEntry");
    EXPECT_TRUE(user->isReadOnly());
    EXPECT_EQ(user->text(), "利用者9");
    click("decision_rejected");
    click("saveButton");
    // The name written to the log is the session's, with nothing typed by the test.
    EXPECT_EQ(engine::load_approval_decision_logs("VQ-1").front().user, "利用者9");
}

TEST_F(SummaryWindow, AuditPackButtonFollowsTheClosedPackWindow) {
    reviewed_case("VQ-1");
    open("VQ-1");
    QPushButton* button = get<QPushButton>("auditPackButton");
    EXPECT_EQ(button->text(), "Audit Pack を生成");

    click("auditPackButton");
    // A QPointer, so the test can see the pack window vanish without touching freed memory.
    QPointer<AuditPackWindow> pack = window->audit_pack_window();
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->isVisible());
    pack->close();
    flush_deletes();
    EXPECT_TRUE(pack.isNull());
    EXPECT_EQ(button->text(), "Audit Pack を生成") << "closed without saving";

    click("auditPackButton");
    pack = window->audit_pack_window();
    ASSERT_TRUE(pack);
    // Answers for the dialogs of the final save, queued before the click because the prompter is
    // asked while the click is being handled.
    prompter.yes_no = {true};
    prompter.texts = {QStringLiteral("監査 太郎")};
    QTest::mouseClick(pack->findChild<QPushButton*>("saveFinal"), Qt::LeftButton);
    EXPECT_EQ(prompter.last().title, "保存完了");
    EXPECT_EQ(button->text(), "Audit Pack を生成") << "refreshed only when the window goes";
    pack->close();
    // The button's text changes only once the pack window is destroyed, so the deferred delete
    // must run before the next check.
    flush_deletes();
    EXPECT_EQ(button->text(), "Audit Pack を開く");

    // Closing the summary window with its pack window open takes both down quietly.
    click("auditPackButton");
    pack = window->audit_pack_window();
    ASSERT_TRUE(pack);
    // The pack window is left open on purpose: one close and one flush must remove both windows.
    window->close();
    flush_deletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(pack.isNull());
}

TEST_F(SummaryWindow, Screenshot) {
    const QString shots = qEnvironmentVariable("VARROW_SHOT_DIR");
    // Skipped unless a target directory is given, so a normal run writes no image.
    if (shots.isEmpty()) GTEST_SKIP() << "VARROW_SHOT_DIR not set";
    reviewed_case("VQ-1");
    add_decision("VQ-1", "approved", at(3), "標準条件");
    add_decision("VQ-1", "conditional", at(4), "損害賠償の上限額を契約金額の範囲に定めること",
                 "決裁者");
    open("VQ-1");
    window->resize(1100, 700);
    // Gives the window time to lay out and paint at its new size before it is grabbed.
    QTest::qWait(50);
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(QDir(shots).filePath("approval-summary-window.png")));
}

}  // namespace
}  // namespace varrow::testing
