// The comparison window on a temporary engine database: opening, running, saving and exporting
// a comparison, the wheel binding; and the history window's review, re-show and PDF export.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include "audit/pdf_renderer.h"
#include "audit_pack_diff_fixture.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "ui/audit/audit_pack_diff_window.h"
#include "ui/audit/qt_pdf_renderer.h"
#include "ui/shell/app_wheel_binding.h"

namespace varrow::testing {
namespace {

using namespace ui::audit_windows;
using K = FakePrompter::Kind;

// Clicks through both windows by object name and checks what they show, write and store. A
// FakePrompter takes the place of the dialogs: a test queues answers in p.texts or p.files,
// clicks, then reads p.log() or p.shown. DiffWindow saves packs first and opens the window over
// them; DiffHistory builds on it and opens the history from that window, so a record saved in one
// is reviewed, exported or shown again in the other. Some tests damage or delete rows through a
// separate engine session to reach the error messages.
const QString CASE = QStringLiteral("VQ-30");

class DiffWindow : public DiffWindowTest {
  protected:
    void SetUp() override {
        DiffWindowTest::SetUp();
        engine::init_db();
    }
    void TearDown() override {
        // The QPointer is null when a test has already deleted its window, and deleting null does
        // nothing, so tests may do either.
        delete window.data();
        settle();
        // The renderer is registered for the whole process; without this reset a PDF test would
        // change which format later tests export.
        audit::register_pdf_renderer(nullptr);  // registered by the PDF tests only
        DiffWindowTest::TearDown();
    }
    // Two saved packs (base_pack older, target_pack newer) and the window over them.
    AuditPackDiffWindow* open_two() {
        // The last number is the day in the saved time: 2 is listed as 2026-05-02 09:00 and 3 as
        // 2026-05-03 09:00, which makes target_pack the newer one.
        older = add_pack(CASE, base_pack(), 2);
        newer = add_pack(CASE, target_pack(), 3, QStringLiteral("監査 花子"));
        return open();
    }
    // The window has no parent, so the test owns it. Delete an earlier one before calling this
    // again, because the member is overwritten and TearDown deletes just the last.
    AuditPackDiffWindow* open() {
        window = new AuditPackDiffWindow(nullptr, CASE);
        return window;
    }
    QString status_text() { return child<QLabel>(window, "diffStatusLabel")->text(); }
    // Needs a window over at least two packs, as result_area() is null otherwise. Labels come in
    // the order of the widget tree, so first() is the notice at the top.
    QStringList result_texts() {
        QStringList out;
        for (QLabel* l : window->result_area()->widget()->findChildren<QLabel*>()) out << l->text();
        return out;
    }
    // For tests without a session: with one, no name is asked and the queued answer would be left
    // for a later prompt. The id is read without a check, so the save must succeed.
    qint64 save_with_name(const QString& name) {
        p.texts.push_back(name);
        click(window, "diffSave");
        return *window->current_diff_record_id();
    }

    // Queue the answers before the click that asks for them. In texts, nullopt cancels while an
    // empty string is a valid answer; in files, an empty path cancels.
    FakePrompter p;
    QPointer<AuditPackDiffWindow> window;
    // Record ids of the two packs, 0 until open_two() has saved them.
    qint64 older = 0;
    qint64 newer = 0;
};

TEST_F(DiffWindow, OpensWithTheLatestTwoCompared) {
    AuditPackDiffWindow* w = open_two();
    EXPECT_EQ(w->windowTitle(), "Audit Pack 差分比較 — VQ-30");
    EXPECT_EQ(child<QLabel>(w, "diffHeader")->text(), "Audit Pack 差分比較  /  VQ-30");
    EXPECT_EQ(child<QComboBox>(w, "diffBaseList")->currentText(), "#1  2026-05-02 09:00  (監査 太郎)");
    EXPECT_EQ(child<QComboBox>(w, "diffTargetList")->currentText(), "#2  2026-05-03 09:00  (監査 花子)");
    EXPECT_EQ(w->base_record_id(), older);
    EXPECT_EQ(w->target_record_id(), newer);
    ASSERT_TRUE(w->current_diff().has_value());
    // The added clause is c4, which is in the target pack and not in the base pack.
    EXPECT_EQ((*w->current_diff())["summary"]["clause_added"], 1);
    for (const char* b : {"diffMarkdown", "diffHtml", "diffPdf", "diffSave", "diffHistory"})
        EXPECT_TRUE(child<QPushButton>(w, b)->isEnabled()) << b;
    EXPECT_EQ(status_text(), "未保存");
    const QStringList shown = result_texts();
    EXPECT_TRUE(shown.contains("[+追加] c4  反社会的勢力の排除  (MEDIUM / 未対応)"));
    EXPECT_TRUE(shown.contains("[−削除] c2  秘密保持  (MEDIUM / 修正依頼)"));
    EXPECT_TRUE(shown.contains("[変更] c1  損害賠償"));
    EXPECT_TRUE(shown.first().startsWith("※注意: redacted pack と full pack"));
    // The comparison made on opening raises no dialog.
    EXPECT_EQ(p.count(), 0);
}

TEST_F(DiffWindow, FewerThanTwoPacksShowOnlyTheText) {
    // Both passes use the same database: the first has no pack, the second adds one.
    for (int packs : {0, 1}) {
        if (packs == 1) add_pack(CASE, base_pack(), 2);
        AuditPackDiffWindow* w = open();
        EXPECT_EQ(child<QLabel>(w, "diffTooFew")->text(),
                  "確定版が2件以上保存されている場合に差分比較できます");
        EXPECT_EQ(w->result_area(), nullptr);
        EXPECT_EQ(w->findChild<QComboBox*>(), nullptr);
        EXPECT_EQ(w->findChild<QPushButton*>("diffSave"), nullptr);
        EXPECT_EQ(w->findChild<QLabel*>("diffStatusLabel"), nullptr);
        // With no result area there is nothing to scroll, so no wheel binding is made.
        EXPECT_EQ(ui::AppWheelBinding::active(), nullptr);
        delete w;
    }
}

// Three refusals in turn: the same record twice, a list without a selection, and a pack that can't
// be read. After the first and the last the earlier diff is compared with the current one.
TEST_F(DiffWindow, RunRefusalsKeepThePreviousResult) {
    AuditPackDiffWindow* w = open_two();
    const Json before = *w->current_diff();
    auto* base = child<QComboBox>(w, "diffBaseList");
    auto* target = child<QComboBox>(w, "diffTargetList");

    // Index 0 is the newest pack, which the target list already stands on, so both lists now name
    // one record.
    base->setCurrentIndex(0);
    click(w, "diffRun");
    EXPECT_EQ(p.log(), QStringList{"同一レコード|異なるレコードを2件選択してください。"});
    EXPECT_EQ(p.last().kind, K::Info);
    EXPECT_EQ(*w->current_diff(), before);

    // Index -1 leaves the combo box without a selection.
    base->setCurrentIndex(-1);
    click(w, "diffRun");
    EXPECT_EQ(p.last().title + "|" + p.last().text, "選択エラー|比較対象を2件選択してください。");
    EXPECT_EQ(p.last().kind, K::Warning);

    // "最新2件を比較" resets the lists without running.
    p.clear();
    click(w, "diffLatestTwo");
    // The lists run newest first, so the older of the latest two is at index 1 and the newest at
    // 0.
    EXPECT_EQ(base->currentIndex(), 1);
    EXPECT_EQ(target->currentIndex(), 0);

    {
        auto s = engine::SessionLocal();
        // Id 1 is the older pack, which the base list is back on. The window is already open, so
        // the error shows that a run loads the packs from the database again. The block closes the
        // session before the click.
        s->db().exec("UPDATE audit_pack_records SET json_blob = 'broken' WHERE id = 1");
    }
    click(w, "diffRun");
    EXPECT_EQ(p.log(), QStringList{"読み込みエラー|Audit Pack の読み込みに失敗しました。"});
    EXPECT_EQ(*w->current_diff(), before);
}

TEST_F(DiffWindow, SavingSetsTheStatusAndARunClearsIt) {
    AuditPackDiffWindow* w = open_two();
    p.texts.push_back(std::nullopt);  // cancelled
    click(w, "diffSave");
    EXPECT_TRUE(engine::get_audit_pack_diff_history(CASE).empty());
    // The one entry is the name prompt; a cancelled save adds no message.
    EXPECT_EQ(p.count(), 1);

    // The spaces around the name are there to be trimmed: the record below holds it without them.
    const qint64 id = save_with_name(QStringLiteral("  監査 花子 "));
    // mid(1) leaves out the prompt of the cancelled save above.
    EXPECT_EQ(p.log().mid(1), (QStringList{"確定保存|確定者名を入力してください（省略可）:",
                                           QStringLiteral("保存完了|差分を確定版として保存しました。\nRecord ID: %1").arg(id)}));
    const auto history = engine::get_audit_pack_diff_history(CASE);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["saved_by"], "監査 花子");
    EXPECT_EQ(history[0]["base_audit_pack_record_id"], older);
    EXPECT_EQ(history[0]["target_audit_pack_record_id"], newer);
    EXPECT_EQ(status_text(), QStringLiteral("保存済み #%1（未確認）").arg(id));

    // Every save makes a new record; a run sets the status back.
    const qint64 again = save_with_name(QString());
    // The empty name was accepted as an answer, so this save went through, under an id of its own.
    EXPECT_NE(again, id);
    click(w, "diffRun");
    EXPECT_EQ(status_text(), "未保存");
    // A fresh result belongs to no record, so the id goes together with the status text.
    EXPECT_FALSE(w->current_diff_record_id().has_value());
}

TEST_F(DiffWindow, WithASessionTheSaverIsTheOperatorAndNotAsked) {
    access::set_current_session(make_session(5, {"auditor"}));
    AuditPackDiffWindow* w = open_two();
    click(w, "diffSave");
    // Counts text prompts alone, because a successful save still shows its completion message.
    EXPECT_EQ(p.count(K::Text), 0);
    EXPECT_EQ(engine::get_audit_pack_diff_history(CASE)[0]["saved_by"], "利用者5");
}

TEST_F(DiffWindow, TextExportsCarryTheSavedStatus) {
    AuditPackDiffWindow* w = open_two();
    const QString md = path("before.md");
    p.files.push_back(md);
    click(w, "diffMarkdown");
    // shown[0] is the file dialog, whose text is the suggested file name; the message after the
    // export is entry 1.
    EXPECT_EQ(p.shown[0].title, "差分 Markdown を保存");
    EXPECT_EQ(p.shown[0].text, "diff_VQ-30.md");
    EXPECT_EQ(p.log()[1], "出力完了|Markdown を保存しました:\n" + md);
    QFile f(md);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString before_save = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(before_save.contains("c4"));
    // The status section comes from the saved record, and nothing has been saved yet.
    EXPECT_FALSE(before_save.contains("Diff Record Status"));

    save_with_name(QStringLiteral("監査"));
    const QString md2 = path("after");  // no suffix: the dialog's is added
    p.files.push_back(md2);
    click(w, "diffMarkdown");
    QFile f2(md2 + ".md");
    ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f2.readAll()).contains("Diff Record Status"));

    const QString html = path("diff.html");
    p.files.push_back(html);
    click(w, "diffHtml");
    EXPECT_EQ(p.last().text, "HTML を保存しました:\n" + html);
    EXPECT_EQ(xpath(html, "count(//h1)"), "1");
    EXPECT_TRUE(xpath(html, "string(//body)").contains("反社会的勢力の排除"));

    // Cancelling writes and shows nothing; an unwritable folder is reported.
    p.clear();
    p.files.push_back(QString());
    click(w, "diffHtml");
    // The single entry is the file dialog itself.
    EXPECT_EQ(p.count(), 1);
    // The parent folder does not exist and the export does not create it, so the write fails.
    p.files.push_back(path("missing/dir/x.html"));
    click(w, "diffHtml");
    EXPECT_EQ(p.last().kind, K::Error);
    EXPECT_EQ(p.last().title, "出力エラー");
    EXPECT_TRUE(p.last().text.startsWith("保存に失敗しました:\n")) << p.last().text.toStdString();
}

TEST_F(DiffWindow, PdfExportWithTheRenderer) {
    ui::register_qt_pdf_renderer();
    ASSERT_TRUE(engine::is_pdf_renderer_available());
    AuditPackDiffWindow* w = open_two();
    // The chosen template becomes part of the suggested file name, here "_executive"; the fallback
    // test below leaves the list alone and gets "_full".
    child<QComboBox>(w, "diffTemplate")->setCurrentText("executive");
    const QString pdf = path("diff.pdf");
    p.files.push_back(pdf);
    click(w, "diffPdf");
    EXPECT_EQ(p.shown[0].title, "差分 PDF を保存");
    EXPECT_EQ(p.shown[0].text, "diff_VQ-30_executive.pdf");
    EXPECT_EQ(p.log()[1], "出力完了|PDF を保存しました:\n" + pdf);
    EXPECT_FALSE(pdf_text(pdf).isEmpty());

    p.files.push_back(path("missing/dir/x.pdf"));
    click(w, "diffPdf");
    EXPECT_EQ(p.log().last(), "出力エラー|PDF 保存に失敗しました。\n" + path("missing/dir/x.pdf"));
}

TEST_F(DiffWindow, PdfExportWithoutTheRendererSavesHtml) {
    // Holds to the end of the test, so each export below takes the HTML path.
    audit::ScopedPdfRendererSwitch off(false);
    AuditPackDiffWindow* w = open_two();
    const QString chosen = path("diff_VQ-30_full.html");
    p.files.push_back(chosen);
    click(w, "diffPdf");
    EXPECT_EQ(p.shown[0].title, "差分 HTML を保存（PDF 非対応のため HTML 出力）");
    EXPECT_EQ(p.shown[0].text, "diff_VQ-30_full.html");
    EXPECT_EQ(p.log()[1], "HTML として保存|PDF 出力に対応していないため HTML を保存しました:\n" + chosen);
    EXPECT_EQ(xpath(chosen, "count(//h1)"), "1");

    // The chosen HTML file is replaced when exported again.
    p.files.push_back(chosen);
    click(w, "diffPdf");
    EXPECT_EQ(p.last().title, "HTML として保存");

    // A ".pdf" name typed anyway: the HTML goes beside it, never over a file that is there.
    QFile mine(path("other.html"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // other.pdf turns into other.html, the file just written, so the export has to stop with an
    // error and leave "mine" in it.
    p.files.push_back(path("other.pdf"));
    click(w, "diffPdf");
    EXPECT_EQ(p.last().kind, K::Error);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
}

TEST_F(DiffWindow, WheelScrollsTheResultWhileTheWindowLives) {
    AuditPackDiffWindow* w = open_two();
    w->resize(700, 500);
    w->show();
    // The scroll bar gets its range from the layout, which needs the window shown and its events
    // processed.
    QApplication::processEvents();
    QScrollBar* bar = w->result_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3 * bar->singleStep()) << "the result must be taller than the area";
    ASSERT_EQ(ui::AppWheelBinding::active()->area(), w->result_area());

    // Sends the wheel to the header, outside the result area, since the binding is meant to catch
    // it anywhere in the window.
    auto wheel = [&](int delta) {
        QWidget* anywhere = child<QLabel>(w, "diffHeader");
        QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(anywhere, &ev);
    };
    const int step = bar->singleStep();
    // One notch is 120 units and moves one step. From 3 steps, +120 goes up to 2, -240 goes down
    // two to 4, and +60 is half a notch and moves nothing.
    bar->setValue(3 * step);
    wheel(120);
    EXPECT_EQ(bar->value(), 2 * step);
    wheel(-240);
    EXPECT_EQ(bar->value(), 4 * step);
    wheel(60);
    EXPECT_EQ(bar->value(), 4 * step);

    delete w;
    EXPECT_EQ(ui::AppWheelBinding::active(), nullptr);
}

// ---- history window ----

class DiffHistory : public DiffWindow {
  protected:
    // Needs an open window, which becomes the owner that a re-shown record goes to.
    AuditPackDiffHistoryWindow* open_history() {
        history = window->open_history();
        return history;
    }
    // Rows are found by index on each call, because a review action reloads the table and items
    // held from before it can't be relied on. For the same reason tests select again before the
    // next click.
    void select(int row) { history->table()->setCurrentItem(history->table()->topLevelItem(row)); }
    // Columns the tests read: 0 is the record id, 9 the status, 10 the confirmer, 11 the approver
    // or rejecter. The placeholder row has its text in column 1.
    QString cell(int row, int col) { return history->table()->topLevelItem(row)->text(col); }
    QString background(int row, int col) {
        return history->table()->topLevelItem(row)->background(col).color().name();
    }
    QString foreground(int row, int col) {
        return history->table()->topLevelItem(row)->foreground(col).color().name();
    }
    // Becomes null when the window closes itself, which is how the re-show tests tell whether it
    // did.
    QPointer<AuditPackDiffHistoryWindow> history;
};

TEST_F(DiffHistory, NoRecordsShowsThePlaceholderRow) {
    open_two();
    AuditPackDiffHistoryWindow* h = open_history();
    EXPECT_EQ(h->windowTitle(), "差分履歴 — VQ-30");
    ASSERT_EQ(h->table()->topLevelItemCount(), 1);
    EXPECT_EQ(cell(0, 0), "—");
    EXPECT_EQ(cell(0, 1), "保存済みの差分履歴はありません");
    for (const char* b : {"diffHistoryConfirm", "diffHistoryApprove", "diffHistoryReject",
                          "diffHistoryRerender", "diffHistoryExportPdf"}) {
        // Undoes the select(0) of the previous pass. Qt keeps the current item when the selection
        // is cleared, so the message shows that the buttons go by the selection.
        h->table()->clearSelection();
        p.clear();
        click(h, b);
        EXPECT_EQ(p.log(), QStringList{"未選択|履歴を1件選択してください。"}) << b;
        // The placeholder row can be selected but stands for no record, so the buttons do nothing
        // and show nothing.
        select(0);
        p.clear();
        click(h, b);
        EXPECT_EQ(p.count(), 0) << b;
    }
}

// Takes one record from unconfirmed to rejected, then approved, then confirmed, reading the row
// again after each action.
TEST_F(DiffHistory, ReviewActionsMoveTheStatusAndColourTheRow) {
    open_two();
    const qint64 id = save_with_name(QStringLiteral("保存者"));
    AuditPackDiffHistoryWindow* h = open_history();
    auto* table = h->table();
    ASSERT_EQ(table->topLevelItemCount(), 1);
    EXPECT_EQ(cell(0, 0), QString::number(id));
    EXPECT_EQ(cell(0, 9), "未確認");
    EXPECT_EQ(background(0, 9), "#f1f5f9");

    // Cancelling the name prompt: nothing changes and nothing is said.
    p.clear();
    select(0);
    p.texts.push_back(std::nullopt);
    click(h, "diffHistoryReject");
    // The only entry is the name prompt: cancelling it ends the action before the note is asked.
    EXPECT_EQ(p.count(), 1);
    EXPECT_EQ(cell(0, 9), "未確認");

    // Rejected with the note cancelled: the rejecter stands under 承認者.
    p.clear();
    select(0);
    // Answers are used in order, name first and then note. A cancelled note just leaves the note
    // out; the rejection still happens.
    p.texts = {QStringLiteral("差戻し 三郎"), std::nullopt};
    click(h, "diffHistoryReject");
    EXPECT_EQ(p.log(), (QStringList{"差戻し者名|差戻し者名を入力してください:",
                                    "差戻しメモ|差戻し理由（省略可）:",
                                    QStringLiteral("完了|差分 #%1 を差戻しにしました。").arg(id)}));
    EXPECT_EQ(cell(0, 9), "差戻し");
    EXPECT_EQ(cell(0, 11), "差戻し 三郎");
    // Column 0 is checked here and column 9 above, as the colour covers more than the status cell.
    EXPECT_EQ(background(0, 0), "#fee2e2");
    EXPECT_EQ(foreground(0, 0), "#b91c1c");

    select(0);
    p.texts = {QStringLiteral("承認 次郎"), QStringLiteral("問題なし")};
    click(h, "diffHistoryApprove");
    EXPECT_EQ(cell(0, 9), "承認済");
    EXPECT_EQ(cell(0, 11), "承認 次郎");

    // Confirming an approved record keeps it approved and names the confirmer.
    select(0);
    p.texts = {QStringLiteral("確認 一郎"), QString()};
    click(h, "diffHistoryConfirm");
    EXPECT_EQ(p.last().text, QStringLiteral("差分 #%1 を確認済みにしました。").arg(id));
    EXPECT_EQ(cell(0, 9), "承認済");
    EXPECT_EQ(cell(0, 10), "確認 一郎");
    // The row keeps the colour of an approved record after the confirmation.
    EXPECT_EQ(background(0, 0), "#dcfce7");
}

TEST_F(DiffHistory, AFailedStatusChangeIsReported) {
    open_two();
    save_with_name(QStringLiteral("保存者"));
    AuditPackDiffHistoryWindow* h = open_history();
    {
        auto s = engine::SessionLocal();
        // The table was filled before this, so its row can still be selected and the update finds
        // no record to change.
        s->db().exec("DELETE FROM audit_pack_diff_records");
    }
    select(0);
    p.clear();
    p.texts = {QStringLiteral("確認 一郎"), QString()};
    click(h, "diffHistoryConfirm");
    EXPECT_EQ(p.log().last(), "失敗|確認済み更新に失敗しました。");
    EXPECT_EQ(cell(0, 1), "保存済みの差分履歴はありません");  // reloaded either way
}

TEST_F(DiffHistory, WithASessionOnlyTheNoteIsAsked) {
    access::set_current_session(make_session(7, {"auditor"}));
    open_two();
    // Clicks directly instead of using save_with_name(), whose queued name would not be asked for
    // with a session set.
    click(window, "diffSave");
    AuditPackDiffHistoryWindow* h = open_history();
    select(0);
    p.clear();
    // One answer is enough: the approver's name comes from the session, so the first prompt is the
    // note.
    p.texts = {QStringLiteral("メモ")};
    click(h, "diffHistoryApprove");
    EXPECT_EQ(p.shown[0].title, "承認メモ");
    EXPECT_EQ(cell(0, 11), "利用者7");
}

TEST_F(DiffHistory, ReshowSetsTheOwnersResultNotItsLists) {
    AuditPackDiffWindow* w = open_two();
    // Kept to compare with the result after the re-show; the record was made from packs #1 and #2.
    const Json saved_diff = *w->current_diff();
    const qint64 id = save_with_name(QStringLiteral("保存者"));
    // Approve it, then move on to another comparison in the window.
    ASSERT_TRUE(engine::mark_audit_pack_diff_approved(id, QStringLiteral("承認 次郎")));
    const qint64 third = add_pack(CASE, base_pack(), 4);
    (void)third;
    // The lists must include the third pack, so the window is closed and opened again over all
    // three.
    delete w;
    w = open();  // three packs now: lists on #2 and #3
    EXPECT_EQ(w->base_record_id(), newer);
    auto* base = child<QComboBox>(w, "diffBaseList");
    // Puts the lists on #1 and #3, a pair that is neither the one on show (#2 and #3) nor the
    // saved one (#1 and #2).
    base->setCurrentIndex(2);  // the oldest, not run
    const int target_index = child<QComboBox>(w, "diffTargetList")->currentIndex();

    AuditPackDiffHistoryWindow* h = open_history();
    select(0);
    p.clear();
    click(h, "diffHistoryRerender");
    // Lets the history window's deferred deletion happen before the pointer is checked.
    settle();
    EXPECT_TRUE(history.isNull());
    EXPECT_EQ(p.log(), QStringList{QStringLiteral("再表示完了|差分 #%1 を再表示しました。").arg(id)});
    EXPECT_EQ(engine::compute_diff_hash(*w->current_diff()), engine::compute_diff_hash(saved_diff));
    // These ids follow the result on show and not the lists: they give #1 and #2 while the target
    // list still stands on #3.
    EXPECT_EQ(w->base_record_id(), older);
    EXPECT_EQ(w->target_record_id(), newer);
    EXPECT_EQ(w->current_diff_record_id(), id);
    EXPECT_EQ(status_text(), QStringLiteral("承認済み #%1  by 承認 次郎").arg(id));
    EXPECT_EQ(base->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w, "diffTargetList")->currentIndex(), target_index);
    EXPECT_TRUE(result_texts().contains("[+追加] c4  反社会的勢力の排除  (MEDIUM / 未対応)"));
}

TEST_F(DiffHistory, ReshowWithoutAnOwnerOrARecord) {
    open_two();
    const qint64 id = save_with_name(QStringLiteral("保存者"));
    // Opened without an owner, so there is no window to hand the record to. Setting `history` as
    // well lets select() work on it.
    auto* h = new AuditPackDiffHistoryWindow(nullptr, CASE);
    history = h;
    select(0);
    p.clear();
    click(h, "diffHistoryRerender");
    settle();
    // A re-show with an owner closes the history; without one it stays open.
    ASSERT_FALSE(history.isNull());
    EXPECT_EQ(p.log(), QStringList{QStringLiteral("再表示|差分 #%1 を読み込みました。\n（AuditPackDiffWindow が見つからないため差分比較ウィンドウを参照してください）").arg(id)});

    {
        auto s = engine::SessionLocal();
        // The row was loaded before this and stays selectable; the stored diff is read when a
        // button is clicked, and both buttons report the failure.
        s->db().exec("UPDATE audit_pack_diff_records SET diff_json_blob = 'broken'");
    }
    for (const char* b : {"diffHistoryRerender", "diffHistoryExportPdf"}) {
        p.clear();
        select(0);
        click(h, b);
        EXPECT_EQ(p.log(), QStringList{"読み込みエラー|差分レコードの読み込みに失敗しました。"}) << b;
    }
    // It has no parent, and TearDown deletes just the comparison window.
    delete h;
}

TEST_F(DiffHistory, PdfExportOfARecord) {
    open_two();
    const qint64 id = save_with_name(QStringLiteral("保存者"));
    AuditPackDiffHistoryWindow* h = open_history();
    {
        // The switch ends with this block, so the export after it can produce a real PDF.
        audit::ScopedPdfRendererSwitch off(false);
        select(0);
        p.clear();
        p.files.push_back(QString());  // cancelled: nothing written or shown
        click(h, "diffHistoryExportPdf");
        EXPECT_EQ(p.count(), 1);
        EXPECT_EQ(p.shown[0].title, QStringLiteral("差分 #%1 HTML を保存（PDF 非対応）").arg(id));
        // The suggested name carries the record id, where the comparison window puts the template.
        EXPECT_EQ(p.shown[0].text, QStringLiteral("diff_VQ-30_%1.html").arg(id));
        const QString html = path("record.html");
        p.files.push_back(html);
        click(h, "diffHistoryExportPdf");
        EXPECT_EQ(p.last().text, "PDF 出力に対応していないため HTML を保存しました:\n" + html);
        EXPECT_TRUE(xpath(html, "string(//body)").contains("未確認")) << "the record's status";
    }
    ui::register_qt_pdf_renderer();
    const QString pdf = path("record.pdf");
    p.clear();
    select(0);
    p.files.push_back(pdf);
    click(h, "diffHistoryExportPdf");
    EXPECT_EQ(p.shown[0].title, QStringLiteral("差分 #%1 PDF を保存").arg(id));
    EXPECT_EQ(p.last().text, "PDF を保存しました:\n" + pdf);
    EXPECT_TRUE(pdf_text(pdf).contains("Diff Record Status"));
}

}  // namespace
}  // namespace varrow::testing
