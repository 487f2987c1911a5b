// The audit pack window on a seeded engine database: its sections and "差分比較", exports and
// the final-version save through the prompter, the PDF fallback, and the application-wide
// wheel binding (a screenshot when VARROW_SHOT_DIR is set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "audit/pdf_renderer.h"
#include "audit_pack_window_fixture.h"
#include "ui/audit/audit_pack_window.h"
#include "ui/shell/app_wheel_binding.h"

namespace varrow::testing {
namespace {

using ui::AppWheelBinding;
using ui::audit_windows::AuditPackWindow;

// Drives a real AuditPackWindow through clicks and wheel events on its named child widgets, while
// a FakePrompter stands in for its dialogs. A test seeds the case, calls open, queues the answers
// and then clicks; the order matters because the window decides at opening whether comparison is
// enabled, and a click runs its dialogs at once. Afterwards the boxes recorded by the prompter
// tell what the user would have seen. The window is held in a QPointer, so a test may destroy it
// before TearDown does.
class PackWindow : public AuditWindowTest {
  protected:
    void TearDown() override {
        // The window goes before the base fixture takes down what it was built on. If the test has
        // deleted it already, the QPointer is null and delete does nothing.
        delete window;
        AuditWindowTest::TearDown();
    }
    AuditPackWindow* open(const QString& rid) {
        // Without a parent nothing else owns the window, so TearDown has to delete it.
        window = new AuditPackWindow(nullptr, rid);
        window->show();
        return window;
    }
    QPushButton* button(const char* name) {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
        // ASSERT_NE cannot be used in a function that returns a value, so a missing button is
        // recorded here and null is returned.
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Seven selections on the standard reviewed case.
    void seed_selections(const QString& rid) {
        const qint64 log = reviewed_case(rid);
        for (int i = 1; i <= 7; ++i)
            ASSERT_TRUE(engine::add_audit_selection(rid, log, QStringLiteral("c%1").arg(i)));
    }
    // sendEvent delivers the event before it returns, so the scroll bar can be read right after
    // the call. The delta is in eighths of a degree, 120 being one notch of an ordinary wheel.
    static void wheel(QWidget* target, int delta) {
        QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }

    FakePrompter prompter;
    QPointer<AuditPackWindow> window;
};

TEST_F(PackWindow, SevenSelectionsInAFiveRowTableAndComparisonEnabledByTwoPacks) {
    seed_selections("VQ-1");
    // Both packs must be stored before open, since the button's state is not looked up again
    // later.
    save_pack("VQ-1");
    save_pack("VQ-1");
    open("VQ-1");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Audit Pack \u2014 VQ-1"));
    auto* table = window->findChild<QTreeWidget*>("selectionTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->topLevelItemCount(), 7);
    // The row height depends on style and font, so it is measured. With rows of 20 pixels the body
    // must be at least 100 and less than 120.
    const int row = table->visualItemRect(table->topLevelItem(0)).height();
    const int body = table->viewport()->height();
    EXPECT_GE(body, 5 * row);
    EXPECT_LT(body, 6 * row) << "five rows high";
    // The total counts all seven selections, also the two that have to be scrolled to.
    EXPECT_EQ(window->findChild<QLabel*>("selectionTotal")->text(),
              "合計 7 件が Audit 対象として選択されています。");
    EXPECT_TRUE(button("openDiff")->isEnabled());

    // The comparison opens over this window and returns at once.
    click("openDiff");
    // Found among the children of this window, so it is owned by it, and still a window of its
    // own.
    QWidget* diff = window->findChild<QWidget*>("auditPackDiffWindow");
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->isWindow());
    EXPECT_TRUE(diff->isVisible());
    ASSERT_NE(AppWheelBinding::active(), nullptr);
    EXPECT_TRUE(diff->isAncestorOf(AppWheelBinding::active()->area()))
        << "the comparison window above takes the wheel";
    // Deleted directly instead of with deleteLater, so the wheel must have changed hands by the
    // next line.
    delete diff;
    ASSERT_NE(AppWheelBinding::active(), nullptr);
    EXPECT_EQ(AppWheelBinding::active()->area(), window->scroll_area())
        << "once the comparison window has gone the wheel returns here";
}

TEST_F(PackWindow, OneSavedPackLeavesComparisonDisabledEvenAfterASecondSave) {
    reviewed_case("VQ-1");
    save_pack("VQ-1", "先任者");
    open("VQ-1");
    EXPECT_FALSE(button("openDiff")->isEnabled());
    // The section is not built at all when there is nothing to show, instead of being hidden.
    EXPECT_EQ(window->findChild<QWidget*>("sectionSelection"), nullptr) << "no selections";

    prompter.yes_no = {true};
    prompter.texts = {std::nullopt};  // the name prompt cancelled: the save goes on
    click("saveFinal");
    // The three boxes are the question, the name prompt and the confirmation. Only No at the first
    // one stops the save; cancelling the second merely leaves the name empty.
    ASSERT_EQ(prompter.count(), 3);
    EXPECT_EQ(prompter.shown[0].title, "確定版として保存");
    EXPECT_TRUE(prompter.shown[0].text.contains(" / 確定者: 先任者\n\n再保存しますか？"));
    EXPECT_EQ(prompter.shown[1].title, "確定者名");
    EXPECT_EQ(prompter.shown[2].title, "保存完了");
    EXPECT_TRUE(prompter.shown[2].text.contains("\n確定者: （名前未入力）\n"));
    EXPECT_TRUE(prompter.shown[2].text.endsWith("保存済み件数: 2 件"));
    EXPECT_FALSE(button("openDiff")->isEnabled()) << "fixed until the window is opened again";

    prompter.clear();
    prompter.yes_no = {false};
    click("saveFinal");
    // The question now speaks of the pack saved above without a name, no longer of the one by 先任者.
    EXPECT_TRUE(prompter.last().text.contains(" / 確定者: （名前未記録）\n"));
    EXPECT_EQ(engine::get_audit_pack_history("VQ-1").size(), 2u) << "No stops the save";
}

TEST_F(PackWindow, UnderASessionTheNameIsNotAskedFor) {
    reviewed_case("VQ-1");
    access::set_current_session(make_session(6, {"auditor"}));
    open("VQ-1");
    prompter.yes_no = {true};
    click("saveFinal");
    // Counted by kind, because the question and the confirmation still appear.
    EXPECT_EQ(prompter.count(FakePrompter::Kind::Text), 0);
    EXPECT_TRUE(prompter.last().text.contains("\n確定者: 利用者6\n"));
}

TEST_F(PackWindow, ExportsThroughTheSaveDialog) {
    seed_selections("VQ-1");
    open("VQ-1");
    // Cancelled: nothing written, nothing shown.
    prompter.files = {QString()};
    click("exportJson");
    ASSERT_EQ(prompter.count(), 1);
    EXPECT_EQ(prompter.last().kind, FakePrompter::Kind::SaveFile);
    EXPECT_EQ(prompter.last().title, "Audit Pack JSON 出力");
    EXPECT_EQ(prompter.last().text, "audit_pack_VQ-1.json") << "the proposed name";
    EXPECT_TRUE(QDir(path("")).entryList({"*.json"}).isEmpty());

    // A name without extension gets the default one.
    prompter.files = {path("out/pack")};
    // The export does not create folders, as the last step of this test shows, so the target
    // folder is made first.
    QDir().mkpath(path("out"));
    click("exportJson");
    EXPECT_EQ(prompter.last().title, "出力完了");
    EXPECT_EQ(prompter.last().text, "JSON を出力しました:\n" + path("out/pack.json"));
    const auto jq = test::run_tool("jq", {"-r", ".case_info.case_id", path("out/pack.json")});
    EXPECT_EQ(jq.output.trimmed(), "VQ-1");

    prompter.files = {path("out/ext.html")};
    click("exportRedactedHtml");
    // The confirmation is the last box, so the save dialog stands at count() - 2; its recorded
    // text is the proposed name and not the path chosen.
    EXPECT_EQ(prompter.shown[prompter.count() - 2].text, "audit_pack_VQ-1_external.html");
    EXPECT_EQ(xpath(path("out/ext.html"), "count(//h1)"), "1");

    // An unwritable folder: the error box, and no file.
    prompter.files = {path("missing/dir/p.md")};
    click("exportMarkdown");
    EXPECT_EQ(prompter.last().kind, FakePrompter::Kind::Error);
    EXPECT_EQ(prompter.last().title, "出力エラー");
    EXPECT_TRUE(prompter.last().text.startsWith("Markdown 出力に失敗しました:\n"));
    EXPECT_FALSE(QFile::exists(path("missing/dir/p.md")));
}

TEST_F(PackWindow, WithoutThePdfRendererTheInstructionsComeInsteadOfADialog) {
    reviewed_case("VQ-1");
    varrow::audit::ScopedPdfRendererSwitch off(false);
    open("VQ-1");
    click("exportPdf");
    // The instructions are the only box: the missing renderer is noticed before a file name is
    // asked for.
    ASSERT_EQ(prompter.count(), 1);
    EXPECT_EQ(prompter.count(FakePrompter::Kind::SaveFile), 0);
    EXPECT_EQ(prompter.last().kind, FakePrompter::Kind::Info);
    EXPECT_EQ(prompter.last().title, QStringLiteral("PDF 出力 \u2014 代替手順"));
    EXPECT_TRUE(prompter.last().text.endsWith("4. 「保存」をクリック"));
}

TEST_F(PackWindow, TheWheelScrollsThisWindowFromAnywhereUntilItIsDestroyed) {
    seed_selections("VQ-1");
    add_decision("VQ-1", "approved", at(3), "理由");
    open("VQ-1");
    window->resize(720, 560);
    // Lets the event loop lay out the resized window, since the scroll range read below depends on
    // it.
    QTest::qWait(20);
    QScrollBar* bar = window->scroll_area()->verticalScrollBar();
    const int step = bar->singleStep();
    ASSERT_GT(bar->maximum(), 4 * step) << "the sections must overflow the small window";
    // Starting two steps down leaves room both ways. The turns below lead to step 1, then to 3,
    // and stay there, so neither end of the bar cuts a movement short.
    bar->setValue(2 * step);
    QWidget* elsewhere = window->findChild<QLabel*>("packHeader");

    // moved_units counts single steps of the bar, positive downwards, so its sign is opposite to
    // that of delta. A delta of 60, half a notch, moves nothing.
    struct Turn {
        int delta;
        int moved_units;
    };
    for (const Turn t : {Turn{120, -1}, Turn{-240, 2}, Turn{60, 0}}) {
        const int before = bar->value();
        wheel(elsewhere, t.delta);
        EXPECT_EQ(bar->value() - before, t.moved_units * step) << "delta " << t.delta;
    }
    delete window;
    EXPECT_EQ(AppWheelBinding::active(), nullptr) << "the binding goes with the window";
}

TEST_F(PackWindow, Screenshot) {
    const QString shots = qEnvironmentVariable("VARROW_SHOT_DIR");
    // Skips before anything is seeded, so an ordinary run spends no time here.
    if (shots.isEmpty()) GTEST_SKIP() << "VARROW_SHOT_DIR not set";
    seed_selections("VQ-1");
    add_decision("VQ-1", "conditional", at(3, 9), "損害賠償の上限を定めること", "決裁者A");
    add_decision("VQ-1", "pending", at(4, 9), "追加資料待ち", "決裁者B");
    save_pack("VQ-1", "監査 太郎");
    save_pack("VQ-1", "監査 太郎");
    open("VQ-1");
    window->resize(1100, 700);
    QTest::qWait(50);
    // QPixmap::save does not create folders, so the target is made first.
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(QDir(shots).filePath("audit-pack-window.png")));
}

}  // namespace
}  // namespace varrow::testing
