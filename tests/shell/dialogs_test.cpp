// The common dialogs: their exact texts through the prompter, the busy overlay's single window,
// and the disclaimer dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "support/app_font.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "support/screenshots.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/saving_overlay.h"

using namespace varrow;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

TEST(CommonDialogs, StatusChangeConfirmation) {
    vt::FakePrompter p;
    // The fake prompter hands out these answers in order, one for each question, and records in
    // "shown" what was asked. The first question skips the review, RECEIVED straight to COMPLETED,
    // and so gets a warning text of its own.
    p.yes_no = {true, false};
    EXPECT_TRUE(ui::confirm_status_change(nullptr, "RECEIVED", "COMPLETED"));
    EXPECT_FALSE(ui::confirm_status_change(nullptr, "IN_REVIEW", "LEGAL_QUESTION"));
    ASSERT_EQ(p.count(Kind::YesNo), 2);
    EXPECT_EQ(p.shown[0].title, "確認");
    EXPECT_EQ(
        p.shown[0].text,
        "受付状態から直接「完了」に変更しようとしています。\n"
        "レビューを経ずに完了とする理由をコメント欄に記載してください。\n\n本当に完了にしますか？");
    EXPECT_EQ(p.shown[1].text,
              "ステータスを「確認中（追加情報待ち）」に変更します。よろしいですか？");
    // An unknown code shows as itself.
    EXPECT_EQ(ui::status_change_message("IN_REVIEW", "ODD"),
              "ステータスを「ODD」に変更します。よろしいですか？");
}

// The reason is optional: with one, a line naming it and a blank line go before the same message.
TEST(CommonDialogs, SensitivitySuggestionWithAndWithoutReason) {
    vt::FakePrompter p;
    p.yes_no = {true, false};
    EXPECT_TRUE(ui::SensitivitySuggestDialog::ask(nullptr));
    EXPECT_FALSE(ui::SensitivitySuggestDialog::ask(nullptr, "キーワード「買収」"));
    EXPECT_EQ(p.shown[0].title, "機微案件の可能性");
    EXPECT_EQ(p.shown[0].text, intake::S::SENSITIVE_SUGGEST_MSG);
    EXPECT_EQ(p.shown[1].text,
              "検出理由: キーワード「買収」\n\n" + intake::S::SENSITIVE_SUGGEST_MSG);
}

TEST(CommonDialogs, MessageBoxesAndIntegrityWarning) {
    vt::FakePrompter p;
    // One answer is enough, since only the first of the five calls asks a question.
    p.yes_no = {true};
    QWidget owner;
    EXPECT_TRUE(ui::ask_yes_no(&owner, "題", "本文"));
    ui::show_error(&owner, "失敗しました。");
    // show_error takes the message first and the title second, the reverse of ask_yes_no and
    // show_info, so the log below reads "保存エラー|失敗". With the message alone the title is "エラー".
    ui::show_error(&owner, "失敗", "保存エラー");
    ui::show_info(&owner, "お知らせ", "完了しました。");
    ui::IntegrityWarningDialog::show(&owner, "追加: a.pdf\n削除: b.pdf");
    EXPECT_EQ(p.log(),
              QStringList(
                  {"題|本文", "エラー|失敗しました。", "保存エラー|失敗", "お知らせ|完了しました。",
                   "⚠ ファイル変更を検知|00_Request フォルダ内のファイルに変更が検出されました。"
                   "\n\n追加: a.pdf\n削除: b.pdf\n\nこの情報は監査ログに記録されます。"}));
    EXPECT_EQ(p.shown[1].kind, Kind::Error);
    EXPECT_EQ(p.shown[4].kind, Kind::Warning);
    // Each box must be handed the caller's window as its parent.
    for (const auto& s : p.shown) EXPECT_EQ(s.parent, &owner);
}

TEST(SavingOverlay, ShowsOneWindowAndHidesOnce) {
    QWidget parent;
    parent.resize(800, 600);
    // Moved off the screen's corner, so that the position check below can tell global coordinates
    // from the parent's own.
    parent.move(100, 50);
    parent.show();
    ui::SavingOverlay overlay(&parent);
    overlay.show();
    // A QPointer turns null when its dialog is destroyed, which is how the test sees later that
    // hide() deleted the window and did not merely hide it.
    QPointer<QDialog> w = overlay.window();
    ASSERT_TRUE(w);
    overlay.show();  // already shown: the same window
    EXPECT_EQ(overlay.window(), w.data());
    EXPECT_EQ(parent.findChildren<QDialog*>("saving_overlay").size(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "処理中…");
    EXPECT_EQ(w->width(), 320);
    EXPECT_GE(w->height(), 100);
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(w->findChild<QLabel*>("saving_message")->text(),
              "保存しています。しばらくお待ちください。");
    const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
    // Centred on the parent: (800 - 320) / 2 = 240 across. The height depends on the font, so it
    // is read from the window; at 100 high the offset would be 250.
    EXPECT_EQ(w->pos(), QPoint(origin.x() + 240, origin.y() + (600 - w->height()) / 2));

    // Its close box does nothing.
    w->close();
    EXPECT_TRUE(w->isVisible());

    overlay.hide();
    // Null straight after hide(), with no events processed in between, so the deletion must not be
    // deferred.
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(overlay.is_shown());
    overlay.hide();  // nothing left to hide
    EXPECT_FALSE(overlay.is_shown());

    ui::SavingOverlay custom(&parent, "書き出しています…");
    custom.show();
    EXPECT_EQ(custom.window()->findChild<QLabel*>("saving_message")->text(), "書き出しています…");
}

class SavingOverlayFonts : public ::testing::TestWithParam<QString> {};

// The message shows whole in either font, and the overlay goes before any box opens.
TEST_P(SavingOverlayFonts, MessageFitsAndABoxClosesTheOverlayFirst) {
    // Declared first, so the widgets below are built under this font and are destroyed before it
    // goes.
    vt::ScopedAppFont font(GetParam());
    QWidget parent;
    parent.resize(1100, 700);
    parent.show();
    ui::SavingOverlay overlay(&parent);
    overlay.show();
    auto* label = overlay.window()->findChild<QLabel*>("saving_message");
    ASSERT_NE(label, nullptr);
    // Measured in two ways: by the label's own wrapping, then by the font metrics in a box 10000
    // high, where the height can't limit the result.
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    EXPECT_LE(label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                Qt::TextWordWrap, label->text()).height(),
              label->height());
    if (!vt::shots_dir().isEmpty()) {
        // What the screen shows while the caller's work blocks the event loop.
        QTest::qSleep(300);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(QDir(vt::shots_dir()).filePath(
            QStringLiteral("saving-overlay-%1.png").arg(QString::fromStdString(vt::font_case_name(GetParam()))))));
    }

    vt::FakePrompter p;
    std::vector<bool> overlay_open;
    // Notes whether the overlay is still up at the moment a box appears. Looking only after the
    // call would not show which came first.
    p.on_shown = [&](const vt::FakePrompter::Shown&) { overlay_open.push_back(overlay.is_shown()); };
    p.yes_no.push_back(true);
    ui::show_info(&parent, "完了", "依頼を受け付けました。");
    EXPECT_FALSE(overlay.is_shown());
    // The box before has closed the overlay, so it is shown again to give the next kind of box
    // something to close.
    overlay.show();
    ui::show_error(&parent, "失敗しました。");
    overlay.show();
    EXPECT_TRUE(ui::ask_yes_no(&parent, "確認", "よろしいですか？"));
    EXPECT_EQ(overlay_open, (std::vector<bool>{false, false, false}));
}

INSTANTIATE_TEST_SUITE_P(Fonts, SavingOverlayFonts, ::testing::ValuesIn(vt::screen_font_families()),
                         [](const auto& info) { return vt::font_case_name(info.param); });

// The negative case is the telling one: plain C++ integer division cuts towards zero, so (501 -
// 700) / 2 would give -99 where -100 is expected.
TEST(Dialogs, CentringRoundsDownLikeWholeNumberDivision) {
    QWidget parent;
    parent.resize(501, 401);
    parent.move(0, 0);
    const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
    // (501 - 700) / 2 rounds down to -100, (401 - 600) / 2 to -100.
    EXPECT_EQ(ui::centred_on(&parent, 700, 600), origin + QPoint(-100, -100));
    // (501 - 320) / 2 = 90.5 gives 90 and (401 - 100) / 2 = 150.5 gives 150; for positive values
    // rounding down and cutting agree.
    EXPECT_EQ(ui::centred_on(&parent, 320, 100), origin + QPoint(90, 150));
}

TEST(DisclaimerDialog, ShowsTheTextsOpensTheSiteAndClosesItself) {
    vt::FakeDesktopServices desktop;
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    QPointer<QDialog> dlg = ui::DisclaimerDialog::show(&parent);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());  // returned at once, still open
    EXPECT_EQ(dlg->windowTitle(), "免責事項");
    EXPECT_EQ(dlg->size(), QSize(700, 600));
    EXPECT_EQ(dlg->pos(), ui::centred_on(&parent, 700, 600));
    EXPECT_EQ(dlg->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dlg->findChild<QLabel*>("disclaimer_notice")->text(), intake::S::DISCLAIMER_NOTICE);
    auto* body = dlg->findChild<QPlainTextEdit*>("disclaimer_text");
    EXPECT_TRUE(body->isReadOnly());
    EXPECT_EQ(body->toPlainText(), intake::S::DISCLAIMER_TEXT);

    auto* open_site = dlg->findChild<QPushButton*>("disclaimer_open_site");
    EXPECT_EQ(open_site->text(), "公式サイトを開く");
    // The fake desktop, set up before the click, records the address instead of a browser opening
    // it.
    QTest::mouseClick(open_site, Qt::LeftButton);
    ASSERT_EQ(desktop.opened_urls.size(), 1);
    EXPECT_EQ(desktop.opened_urls[0].toString(), ui::DISCLAIMER_SITE_URL);
    // The address opened must also stand in the text shown to the user.
    EXPECT_TRUE(ui::DISCLAIMER_WEBSITE.contains(ui::DISCLAIMER_SITE_URL));

    auto* close = dlg->findChild<QPushButton*>("disclaimer_close");
    EXPECT_EQ(close->text(), "閉じる");
    QTest::mouseClick(close, Qt::LeftButton);
    // No event loop runs in this test, so a deletion left to one would stay pending. Sending the
    // deferred deletes by hand lets the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

}  // namespace
