// The role selection screen and the version dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "intake/config.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/shell_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/role_select_frame.h"
#include "ui/shell/system_info_dialog.h"
#include "ui/shell/system_info_model.h"
#include "ui/shell/theme.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

// Exercises the role selection screen and the version dialog with synthetic mouse events. The role
// tests build a full App over the test's own database and read the result from the card's hover
// state, the current role and the current frame. The dialog tests first check the rows and the
// text made from them, then that the copy button puts that same text on the clipboard. Message
// boxes and the clipboard are replaced by fakes that keep what they were given.
class RoleSelect : public vt::ShellDbTest {
  protected:
    vt::FakePrompter prompts;
};

TEST_F(RoleSelect, HoverStaysAcrossPartsAndTakesTheIconColour) {
    ui::App app(cfg, true);
    auto* screen = dynamic_cast<ui::RoleSelectFrame*>(app.current_frame());
    ASSERT_NE(screen, nullptr);
    for (const ui::RoleCardSpec& spec : ui::RoleSelectFrame::_ROLES()) {
        ui::RoleCard* card = screen->card(spec.key);
        ASSERT_NE(card, nullptr) << spec.key.toStdString();
        QPoint pointer = card->mapToGlobal(QPoint(20, 20));
        // The card asks this function where the pointer is, and it reads the local variable by
        // reference. Assigning to pointer therefore moves the mouse for the card without touching
        // the real one.
        card->pointer_position = [&pointer] { return std::optional<QPoint>(pointer); };
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        auto* title = card->findChild<QLabel*>("role_card_title");
        auto* desc = card->findChild<QLabel*>("role_card_desc");
        QApplication::sendEvent(title, &enter);
        EXPECT_TRUE(card->hovered());
        QApplication::sendEvent(title, &leave);  // pointer still on the card: on to the description
        QApplication::sendEvent(desc, &enter);
        EXPECT_TRUE(card->hovered());
        EXPECT_EQ(ui::role_card_look(true, spec.icon_colour).border, spec.icon_colour);
        // Five pixels past the right edge: on a card 300 wide that is x = 305. Now the same leave
        // event must end the hover.
        pointer = card->mapToGlobal(QPoint(card->width() + 5, 5));
        QApplication::sendEvent(desc, &leave);
        EXPECT_FALSE(card->hovered());
    }
}

TEST_F(RoleSelect, CardsOpenTheirHomesAndTheLegalCardAsksWhichRole) {
    struct Case {
        const char* key;
        const char* role;
        const char* screen;
    };
    for (const Case& c : {Case{"requester", "requester", "home_requester"},
                          Case{"approver", "approver", "home_approver"}}) {
        // A new App for each case, so that each one starts from the role selection.
        ui::App app(cfg, true);
        auto* screen = dynamic_cast<ui::RoleSelectFrame*>(app.current_frame());
        ASSERT_NE(screen, nullptr);
        QTest::mouseClick(screen->card(c.key)->findChild<QLabel*>("role_card_title"), Qt::LeftButton);
        EXPECT_EQ(app.current_role(), QString(c.role));
        EXPECT_EQ(app.current_frame()->objectName(), c.screen);
    }
    for (const char* choice : {"choose_legal_staff", "choose_legal_manager"}) {
        ui::App app(cfg, true);
        auto* screen = dynamic_cast<ui::RoleSelectFrame*>(app.current_frame());
        // Queued before the click, because the chooser has to be answered while the click is still
        // being handled: the frame is checked straight after it. The callback finds the chooser by
        // object name among the top-level windows and presses the wanted button.
        QTimer::singleShot(0, [choice] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "legal_role_chooser")
                    if (auto* b = w->findChild<QPushButton*>(choice)) b->click();
        });
        QTest::mouseClick(screen->card("legal")->findChild<QLabel*>("role_card_title"), Qt::LeftButton);
        EXPECT_EQ(app.current_frame()->objectName(), "home_legal");
        auto* title = app.current_frame()->findChild<QLabel*>("home_title");
        ASSERT_NE(title, nullptr);
        // Both legal roles open the same frame, so only the title tells which one was chosen.
        EXPECT_EQ(title->text(), QString(choice) == "choose_legal_manager" ? "法務責任者ホーム"
                                                                           : "法務担当者ホーム");
    }
}

TEST(SystemInfo, RowsClipboardTextAndPlacement) {
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    intake::AppConfig cfg;
    cfg.db_path = QDir(dir.path()).filePath("tamblin.db");
    const auto rows = ui::SystemInfoModel::_collect_info(cfg);
    // Put back before the first ASSERT, which would leave the test early and keep the process in a
    // directory about to be deleted.
    QDir::setCurrent(old);
    // The checks below go by position, so a row added or moved has to be followed here.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[1].value, "v1.0.5   build 20260503-v105");
    EXPECT_EQ(rows[3].label, "config 読込パス");
    EXPECT_EQ(rows[3].value, intake::_find_config_path());
    EXPECT_EQ(ui::SystemInfoModel::config_path_text(QString()), "(見つかりません)");
    // Only db_path was set above, so these two settings must show the placeholder and not an empty
    // value.
    EXPECT_EQ(rows[5].value, "(未設定)");
    EXPECT_EQ(rows[6].value, "(未設定)");
    EXPECT_EQ(rows[8].label, "Qt");
    EXPECT_EQ(rows[8].value, QString::fromLatin1(qVersion()));
    const QString text = ui::SystemInfoModel::_format_clipboard_text(rows);
    const QStringList lines = text.split('\n');
    // The heading, ten rows and the empty line, each ending in a line break.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], "[Varrow バージョン情報 / システム情報]");
    EXPECT_TRUE(text.endsWith(lines[10] + "\n\n"));
    EXPECT_TRUE(lines[11].isEmpty());
    EXPECT_TRUE(lines[12].isEmpty());
    // Labels are filled to the longest one by characters.
    EXPECT_EQ(lines[1], QString("アプリ").leftJustified(11, ' ') + " : 法務依頼受付 – Varrow");
    // Over a parent smaller than the dialog it starts at the parent's corner.
    EXPECT_EQ(ui::SystemInfoDialog::placement(QRect(100, 80, 300, 200), QSize(700, 420)),
              QPoint(100, 80));
    // The spare width is 1100 − 700 = 400 and half of it, 200, lies to the left. The spare height
    // is 700 − 400 = 300 and a third of it, 100, lies above, so the dialog sits higher than the
    // middle.
    EXPECT_EQ(ui::SystemInfoDialog::placement(QRect(0, 0, 1100, 700), QSize(700, 400)),
              QPoint(200, 100));
}

TEST(SystemInfo, CopyPutsTheTextOnTheClipboard) {
    // Both fakes are declared before the dialog, so they are in place when it is built and outlive
    // it.
    vt::FakePrompter prompts;
    vt::FakeDesktopServices desk;
    intake::AppConfig cfg;
    ui::SystemInfoDialog dlg(nullptr, cfg);
    QTest::mouseClick(dlg.findChild<QPushButton*>("info_copy"), Qt::LeftButton);
    // Compared with the dialog's own rows and not a new collection, so the clipboard must match
    // what the user sees.
    EXPECT_EQ(desk.clipboard_text(), ui::SystemInfoModel::_format_clipboard_text(dlg.rows()));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "システム情報をクリップボードにコピーしました。");
    EXPECT_TRUE(dlg.findChild<QLineEdit*>("info_value_1")->isReadOnly());
}

}  // namespace
