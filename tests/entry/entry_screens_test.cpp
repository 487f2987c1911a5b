// The entry screens in the real main window, offscreen: the login bands and the lock, the
// forced password change as a gate, the voluntary change, the setup wizard's refusals and a
// complete run, the department dialog opened from it, and the EULA window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "entry_fixture.h"
#include "intake/eula_manager.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "ui/admin/department_dialog.h"
#include "ui/shell/app.h"
#include "ui/shell/eula_consent_dialog.h"
#include "ui/shell/eula_consent_model.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/login_frame.h"
#include "ui/shell/password_change_frame.h"
#include "ui/shell/setup_wizard_frame.h"
#include "ui/shell/setup_wizard_model.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

// Identifies screens by object name, and gives a readable text instead of dereferencing null when
// no frame is shown, so it can also be used in failure messages.
QString current_name(const App& app) {
    return app.current_frame() ? app.current_frame()->objectName() : QStringLiteral("(none)");
}

// Sends real key events, so the entry's key handling runs as it does for a user. The field is
// cleared first because the keys add to the text already there.
void type_into(QLineEdit* e, const QString& text) {
    e->clear();
    QTest::keyClicks(e, text);
}

// Drives the screens through their own widgets and actions. The prompter stands in for message
// boxes and pickers: tests queue answers in it and read back what was shown. As a fixture member
// it outlives the App objects local to the tests.
class EntryScreens : public vt::EntryDbTest {
  protected:
    // Needs the login frame to be the current one. A failed ASSERT leaves just this helper, not
    // the calling test, so callers check the resulting screen themselves. A successful sign-in
    // replaces the frame, so the pointer is not kept.
    void sign_in(App& app, const QString& id, const QString& pw) {
        auto* login = qobject_cast<LoginFrame*>(app.current_frame());
        ASSERT_NE(login, nullptr) << current_name(app).toStdString();
        type_into(login->login_id_entry(), id);
        type_into(login->password_entry(), pw);
        QTest::mouseClick(login->login_button(), Qt::LeftButton);
    }
    // Shown and active, so that focus and keyboard focus changes are real.
    static bool show_active(App& app) {
        app.show();
        app.activateWindow();
        // The window system may refuse or delay activation, so the result is returned for the
        // caller to assert on; focus checks mean nothing in an inactive window.
        return QTest::qWaitForWindowActive(&app);
    }
    // Fires the action by its object name without opening a menu. The search covers the whole
    // window, so it does not matter which widget owns the action.
    void trigger(App& app, const char* action) {
        auto* a = app.findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    vt::FakePrompter prompts;
};

TEST_F(EntryScreens, WrongPasswordShowsTheBandAndTheFifthFailureLocks) {
    // With a stored administrator the App opens on the login frame. With an empty user table it
    // opens on the setup wizard, which the wizard tests below rely on.
    add_account("admin", "admin-pass", {"system_admin"});
    add_account("alice", "correct horse", {"legal"});
    App app(cfg, false);
    auto* login = qobject_cast<LoginFrame*>(app.current_frame());
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->error_shown());

    type_into(login->login_id_entry(), "alice");
    type_into(login->password_entry(), "wrong");
    // Return in the password entry signs in like the button.
    QTest::keyClick(login->password_entry(), Qt::Key_Return);
    EXPECT_TRUE(login->error_shown());
    EXPECT_EQ(login->error_text(), "ログインIDまたはパスワードが正しくありません。");
    // The fields keep what was typed.
    EXPECT_EQ(login->password_entry()->text(), "wrong");

    // Return above was the first failure and these four clicks make five. The sixth attempt uses
    // the right password and is still refused, which shows the lock rather than a wrong password.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(login->login_button(), Qt::LeftButton);
    type_into(login->password_entry(), "correct horse");
    QTest::mouseClick(login->login_button(), Qt::LeftButton);
    EXPECT_EQ(login->error_text(),
              "アカウントがロックされています。しばらく時間を置いてから再度お試しください。");
    // The same frame object is still current, so the refusal neither rebuilt the login screen nor
    // left it.
    EXPECT_EQ(app.current_frame(), login);
    EXPECT_FALSE(app.model().logged_in());

    // Empty fields clear the old band and show their own.
    type_into(login->login_id_entry(), "  ");
    // The password entry still holds text, so the blank login ID alone causes this refusal: two
    // spaces count as empty.
    QTest::keyClick(login->login_id_entry(), Qt::Key_Return);
    EXPECT_EQ(login->error_text(), "ログインIDとパスワードを入力してください。");
    login->clear();
    EXPECT_FALSE(login->error_shown());
    // Refusals at sign-in appear in the band alone; none of the steps above opened a message box.
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(EntryScreens, CompanyNameAboveTheProductOnlyWhenSet) {
    add_account("admin", "admin-pass", {"system_admin"});
    {
        // The inner scope destroys this window before the second one is built with a company name.
        App app(cfg, false);
        EXPECT_EQ(app.current_frame()->findChild<QLabel*>("company_name"), nullptr);
    }
    cfg.company_name = "株式会社テスト";
    App app(cfg, false);
    auto* company = app.current_frame()->findChild<QLabel*>("company_name");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->text(), "株式会社テスト");
    // Asks the window which child holds its focus, which works without the window being shown or
    // active.
    EXPECT_EQ(app.focusWidget(), app.current_frame()->findChild<QLineEdit*>("login_id"));
}

TEST_F(EntryScreens, PasswordsMaskWithStarsAndTheCheckBoxesDrawNoFocusRing) {
    add_account("admin", "admin-pass", {"system_admin"});
    App app(cfg, false);
    // The Tab key and hasFocus() below depend on an active window.
    ASSERT_TRUE(show_active(app));
    auto* login = qobject_cast<LoginFrame*>(app.current_frame());
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(login->password_entry(), "abc");
    EXPECT_EQ(login->password_entry()->displayText(), "***");
    login->show_password_box()->setChecked(true);
    EXPECT_EQ(login->password_entry()->displayText(), "abc");
    login->show_password_box()->setChecked(false);
    EXPECT_EQ(login->password_entry()->displayText(), "***");

    // Tabbing onto the box gives it the focus, and the style's ring would show now.
    login->password_entry()->setFocus();
    // Taken while the password entry has the focus, so it shows the box without a ring. The later
    // picture must be identical pixel by pixel.
    const QImage unfocused = login->show_password_box()->grab().toImage();
    QTest::keyClick(login->password_entry(), Qt::Key_Tab);
    // Also fixes the tab order: the box comes directly after the password entry.
    ASSERT_TRUE(login->show_password_box()->hasFocus());
    EXPECT_EQ(login->show_password_box()->grab().toImage(), unfocused);
    // Without a ring the box must still work from the keyboard, so Space has to tick it.
    QTest::keyClick(login->show_password_box(), Qt::Key_Space);
    EXPECT_TRUE(login->show_password_box()->isChecked());

    // The wizard's password fields mask the same way.
    app.show_setup();
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    QTest::keyClicks(wizard->confirm_entry(), "abcd");
    EXPECT_EQ(wizard->confirm_entry()->displayText(), "****");
}

TEST_F(EntryScreens, WizardReturnMovesOnFromTheFocusedFirstFieldAndFixedCausesClearTheBand) {
    App app(cfg, false);
    ASSERT_TRUE(show_active(app));
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    // Return presses "次へ →" wherever the focus is, except on a button, which it presses.
    const auto press_return = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };

    // The keys go to whichever widget has the focus, so the focus checks after each step also
    // confirm where the next Return will land.
    EXPECT_EQ(QApplication::focusWidget(), wizard->general_entry());
    // Step 1 can be left untouched because its storage fields are already filled from the
    // configuration.
    press_return();
    ASSERT_EQ(wizard->step(), 2) << wizard->error_text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), wizard->company_entry());
    // A company name is entered because an empty one would bring up a question before step 3.
    wizard->company_entry()->insert("株式会社テスト");
    press_return();
    ASSERT_EQ(wizard->step(), 3);
    EXPECT_EQ(QApplication::focusWidget(), wizard->dept_boxes().front());
    for (QCheckBox* box : wizard->dept_boxes()) box->setChecked(false);
    press_return();
    EXPECT_EQ(wizard->error_text(), "部署を 1 つ以上選択してください。");
    // Ticking one box removes the cause, so the band goes at once, before Return is pressed again.
    wizard->dept_boxes()[1]->setChecked(true);
    EXPECT_FALSE(wizard->error_shown());
    press_return();
    ASSERT_EQ(wizard->step(), 4);
    EXPECT_EQ(QApplication::focusWidget(), wizard->display_name_entry());

    // A band stays while its cause does, even when other fields change, and goes once it
    // is fixed (without showing the next refusal before the next attempt).
    const struct {
        GuardedEntry* entry;
        // Inserted at the cursor and not replacing the field, so "short" followed by "er-pass"
        // leaves "shorter-pass" in the password entry.
        const char* typed;
        const char* band_after;  // "" when cleared
    } steps[] = {
        {wizard->display_name_entry(), "", "表示名を入力してください。"},
        {wizard->login_id_entry(), "admin", "表示名を入力してください。"},
        {wizard->display_name_entry(), "管理者", ""},
        {wizard->password_entry(), "short", "パスワードは 8 文字以上で入力してください。"},
        {wizard->confirm_entry(), "short", "パスワードは 8 文字以上で入力してください。"},
        {wizard->password_entry(), "er-pass", ""},
    };
    for (const auto& s : steps) {
        s.entry->setFocus();
        s.entry->insert(QString::fromUtf8(s.typed));
        // Return is pressed only when a band is expected and none is shown, which is so for the
        // first and fourth rows. In the other rows the band must stay or vanish through typing
        // alone.
        if (wizard->step() == 4 && !wizard->error_shown() && *s.band_after) press_return();
        EXPECT_EQ(wizard->error_text(), QString::fromUtf8(s.band_after)) << s.typed;
        EXPECT_EQ(wizard->error_shown(), *s.band_after != 0) << s.typed;
    }
    // The password is now "shorter-pass", long enough, while the confirmation is still "short";
    // the mismatch is reported only on this new attempt.
    press_return();
    EXPECT_EQ(wizard->error_text(), "パスワードが一致しません。もう一度入力してください。");

    // On a focused button Return presses that button.
    wizard->back_button()->setFocus();
    press_return();
    // Had Return acted as the next button here, the mismatch would have kept the wizard on step 4.
    EXPECT_EQ(wizard->step(), 3);
}

TEST_F(EntryScreens, WizardStepFourKeepsTheBandAndTheFinishButtonInView) {
    App app(cfg, false);
    EXPECT_EQ(app.size(), QSize(1100, 700));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    auto* canvas = wizard->findChild<QScrollArea*>("setup_canvas");
    ASSERT_NE(canvas, nullptr);
    // Maps the widget into the scroll area's viewport and requires its whole rectangle inside, so
    // a partly scrolled-off button fails.
    const auto in_view = [&](QWidget* w) {
        const QRect r(w->mapTo(canvas->viewport(), QPoint(0, 0)), w->size());
        return canvas->viewport()->rect().contains(r);
    };
    // Three clicks lead from step 1 to step 4. The storage fields are prefilled, the company name
    // is set so that no question appears, and step 3 opens with a department already ticked.
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    wizard->company_entry()->setText("株式会社テスト");
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    ASSERT_EQ(wizard->step(), 4);
    QCoreApplication::processEvents();
    // The page is taller than the window, yet the button is in view from the start.
    EXPECT_TRUE(in_view(wizard->next_button()));

    // With the display name filled in, the empty login ID becomes the first refusal.
    wizard->display_name_entry()->setText("管理者");
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    // Lets the event loop lay out the new band and finish any scrolling before positions are
    // measured.
    QTest::qWait(20);
    EXPECT_EQ(wizard->error_text(), "ログインIDを入力してください。");
    EXPECT_TRUE(in_view(wizard->next_button()));
    EXPECT_TRUE(in_view(wizard->findChild<QWidget*>("error_band")));
}

TEST_F(EntryScreens, ForcedChangeBlocksWorkUntilDone) {
    add_account("admin", "admin-pass", {"system_admin"});
    add_account("newbie", "temp-pass-1", {"requester"}, /*force_change=*/true);
    App app(cfg, false);
    sign_in(app, "newbie", "temp-pass-1");
    auto* change = qobject_cast<PasswordChangeFrame*>(app.current_frame());
    ASSERT_NE(change, nullptr) << current_name(app).toStdString();
    EXPECT_TRUE(change->force());
    // The forced form offers no field for the current password and no way to cancel, so both
    // accessors return null; code that uses them has to allow for that.
    EXPECT_EQ(change->current_entry(), nullptr);
    EXPECT_EQ(change->cancel_button(), nullptr);
    // Signing in has already opened the access session, yet the model does not count the user as
    // logged in until the change is done. The two states must not be treated as one.
    ASSERT_TRUE(access::get_current_session());
    EXPECT_FALSE(app.model().logged_in());

    // No ordinary screen while the change is pending.
    for (const char* action :
         {"action_new_request", "action_refresh", "action_password_change", "action_settings"}) {
        // Cleared per action so that last() cannot return the message of the previous one.
        prompts.clear();
        trigger(app, action);
        EXPECT_EQ(app.current_frame(), change) << action;
        EXPECT_EQ(prompts.last().text, "ログインしていません。") << action;
    }

    // Seven characters, one short of the minimum of eight. Both fields agree, so length is the
    // sole cause.
    type_into(change->new_entry(), "1234567");
    type_into(change->confirm_entry(), "1234567");
    QTest::mouseClick(change->submit_button(), Qt::LeftButton);
    EXPECT_EQ(change->message(), "パスワードは8文字以上で入力してください。");
    EXPECT_EQ(app.current_frame(), change);

    prompts.clear();
    type_into(change->new_entry(), "brand-new-pass");
    type_into(change->confirm_entry(), "brand-new-pass");
    QTest::mouseClick(change->submit_button(), Qt::LeftButton);
    // The log joins title and text with a bar. Since it was cleared just before, the comparison
    // also proves that no other prompt appeared.
    EXPECT_EQ(prompts.log(), QStringList{"完了|パスワードを変更しました。"});
    EXPECT_EQ(current_name(app), "home_requester");
    EXPECT_TRUE(app.model().logged_in());

    // The next sign-in goes straight to the home.
    app.logout();
    // Signing in with the new password shows that it was stored, and landing on the home shows
    // that the forced-change mark was removed.
    sign_in(app, "newbie", "brand-new-pass");
    EXPECT_EQ(current_name(app), "home_requester");
}

TEST_F(EntryScreens, LogoutDuringTheForcedChangeAsksAgainNextTime) {
    add_account("admin", "admin-pass", {"system_admin"});
    add_account("newbie", "temp-pass-1", {"requester"}, true);
    App app(cfg, false);
    sign_in(app, "newbie", "temp-pass-1");
    ASSERT_EQ(current_name(app), "password_change");
    // Unlike the four actions refused in the previous test, logout works while the change is
    // pending.
    trigger(app, "action_logout");
    EXPECT_EQ(current_name(app), "login");
    // Leaving early changed nothing: the temporary password still signs in and the change is
    // demanded again.
    sign_in(app, "newbie", "temp-pass-1");
    EXPECT_EQ(current_name(app), "password_change");
}

TEST_F(EntryScreens, VoluntaryChangeAsksTheCurrentPasswordAndCanBeCancelled) {
    add_account("admin", "admin-pass", {"system_admin"});
    App app(cfg, false);
    sign_in(app, "admin", "admin-pass");
    ASSERT_EQ(current_name(app), "admin");
    trigger(app, "action_password_change");
    auto* change = qobject_cast<PasswordChangeFrame*>(app.current_frame());
    ASSERT_NE(change, nullptr);
    EXPECT_FALSE(change->force());
    ASSERT_NE(change->current_entry(), nullptr);

    // The new password is valid and confirmed correctly, so the refusal can come only from the
    // current one.
    type_into(change->current_entry(), "not-it-at-all");
    type_into(change->new_entry(), "another-pass");
    type_into(change->confirm_entry(), "another-pass");
    QTest::mouseClick(change->submit_button(), Qt::LeftButton);
    EXPECT_EQ(change->message(), "現在のパスワードが正しくありません。");
    QTest::mouseClick(change->cancel_button(), Qt::LeftButton);
    EXPECT_EQ(current_name(app), "admin");
    // Checked against the stored hash and salt, so neither the refused attempt nor the cancel
    // altered the account.
    EXPECT_TRUE(access::verify_password(
        "admin-pass", access::UserRepo::get_by_login_id(cfg, "admin")->password_hash,
        access::UserRepo::get_by_login_id(cfg, "admin")->password_salt));
}

TEST_F(EntryScreens, WizardRefusesBadStepsAndCompletesAGoodRun) {
    App app(cfg, false);
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr) << current_name(app).toStdString();
    EXPECT_EQ(wizard->indicator_text(), "Step 1 / 4");
    EXPECT_FALSE(wizard->back_button()->isEnabled());
    EXPECT_EQ(wizard->general_entry()->text(), cfg.storage_root_general);
    // Snapshot of the file's text, used to show that step 1 writes nothing when unchanged and that
    // finishing does write.
    const QString config_before = config_text();

    const QString general = wizard->general_entry()->text();
    wizard->general_entry()->clear();
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 1);
    EXPECT_TRUE(wizard->error_shown());
    EXPECT_EQ(wizard->error_text(), "一般案件の保存フォルダを指定してください。");
    // Both entries get the same folder; each is valid alone, and only their being equal is
    // refused.
    wizard->legal_entry()->setText(general);
    wizard->general_entry()->setText(general);
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->error_text(), "一般案件と機密案件は別フォルダを指定してください。");
    wizard->legal_entry()->setText(cfg.storage_root_legal_only);

    // Unchanged storage values: nothing is written on the way to step 2.
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 2);
    EXPECT_FALSE(wizard->error_shown());
    EXPECT_EQ(config_text(), config_before);

    // An empty company name asks; No stays, Yes goes on.
    prompts.yes_no = {false, true};
    // Takes the queued No, so the wizard stays on step 2.
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 2);
    EXPECT_EQ(prompts.last().title, "会社名が空です");
    // One character over the limit of 200. This is refused in the band without a question, which
    // leaves the queued Yes for the blank name below.
    wizard->company_entry()->setText(QString(201, QChar(u'社')));
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->error_text(), "会社名は 200 文字以内で入力してください。");
    // Blanks count as an empty name, so the question comes again and this time gets Yes.
    wizard->company_entry()->setText("  ");
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 3);

    for (QCheckBox* box : wizard->dept_boxes()) box->setChecked(false);
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->error_text(), "部署を 1 つ以上選択してください。");
    // Exactly two departments are ticked, which is the number of rows expected after finishing.
    wizard->dept_boxes()[0]->setChecked(true);
    wizard->dept_boxes()[1]->setChecked(true);
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 4);
    EXPECT_EQ(wizard->next_button()->text(), "セットアップを完了する");

    // Back and forth keeps what was entered, without tests on the way back.
    QTest::mouseClick(wizard->back_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 3);
    EXPECT_EQ(wizard->next_button()->text(), "次へ →");
    // Step 3 lets the wizard through without ticking anything again, so the ticks survived going
    // back.
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->step(), 4);

    wizard->display_name_entry()->setText("管理者");
    type_into(wizard->login_id_entry(), "admin");
    type_into(wizard->password_entry(), "admin-pass");
    // Differs from the password in the last letter alone, so no other check can refuse it.
    type_into(wizard->confirm_entry(), "admin-pasz");
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(wizard->error_text(), "パスワードが一致しません。もう一度入力してください。");
    // A refused finish must leave the user table empty, otherwise the next start would no longer
    // open the wizard.
    EXPECT_EQ(count_rows("users"), 0);

    prompts.clear();
    type_into(wizard->confirm_entry(), "admin-pass");
    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    EXPECT_EQ(prompts.log(),
              QStringList{"完了|セットアップが完了しました。\nログイン画面に進みます。"});
    EXPECT_EQ(current_name(app), "login");
    EXPECT_EQ(count_rows("departments"), 2);
    // The company name was written, empty, after the commit.
    EXPECT_NE(config_text(), config_before);
    // Read again from disk: the two blanks entered in step 2 were stored as an empty name.
    EXPECT_EQ(intake::load_config(config_file, true, false).company_name, "");

    // The new administrator signs in straight to his screen.
    sign_in(app, "admin", "admin-pass");
    EXPECT_EQ(current_name(app), "admin");
}

TEST_F(EntryScreens, BrowsedFoldersAreAppliedWhenLeavingStepOne) {
    App app(cfg, false);
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    // Answers are used in the order of the clicks below; the empty one stands for a cancelled
    // picker.
    prompts.files = {path("picked/general"), "", path("picked/db")};
    QTest::mouseClick(wizard->findChild<QPushButton*>("general_folder_browse"), Qt::LeftButton);
    QTest::mouseClick(wizard->findChild<QPushButton*>("legal_folder_browse"), Qt::LeftButton);
    QTest::mouseClick(wizard->findChild<QPushButton*>("db_path_browse"), Qt::LeftButton);
    EXPECT_EQ(prompts.shown[0].title, "フォルダを選択");
    EXPECT_EQ(prompts.shown[2].title, "データベースを保存するフォルダを選択");
    EXPECT_EQ(wizard->general_entry()->text(), QDir::toNativeSeparators(path("picked/general")));
    // A cancelled picker leaves the field as it was.
    EXPECT_EQ(wizard->legal_entry()->text(), cfg.storage_root_legal_only);
    // The database picker chooses a folder, and the file name tamblin.db is added to it.
    EXPECT_EQ(wizard->db_entry()->text(), QDir::toNativeSeparators(path("picked/db/tamblin.db")));

    QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
    ASSERT_EQ(wizard->step(), 2) << wizard->error_text().toStdString();
    // The fields show native separators while the configuration keeps forward slashes, so on
    // Windows the two texts differ for the same folder.
    EXPECT_EQ(app.cfg().storage_root_general, path("picked/general"));
    EXPECT_EQ(app.cfg().resolved_db_path(), path("picked/db/tamblin.db"));
    EXPECT_TRUE(config_text().contains(path("picked/db/tamblin.db")));
    // Leaving step 1 also creates the database at the new place, not just the setting that points
    // to it.
    EXPECT_TRUE(QFile::exists(path("picked/db/tamblin.db")));
}

TEST_F(EntryScreens, WizardCancelAsksBeforeClosingTheWindow) {
    App app(cfg, false);
    // The window has to be shown first, since isVisible() is what tells a refused close from a
    // real one.
    app.show();
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    prompts.yes_no = {false, true};
    QTest::mouseClick(wizard->cancel_button(), Qt::LeftButton);
    EXPECT_TRUE(app.isVisible());
    EXPECT_EQ(prompts.last().text,
              "セットアップを中止しますか？\n次回起動時に同じ画面が表示されます。");
    // The second click takes the queued Yes and closes the window.
    QTest::mouseClick(wizard->cancel_button(), Qt::LeftButton);
    EXPECT_FALSE(app.isVisible());
}

TEST_F(EntryScreens, DepartmentAddedFromTheWizardIsStoredAndTicked) {
    App app(cfg, false);
    auto* wizard = qobject_cast<SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    wizard->_show_step(3);
    QString seen_error;
    // The click below opens a modal dialog and does not return until it closes. The timer is
    // therefore set beforehand and fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<DeptEditDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "部署追加");
        dlg->name_entry()->setText("  ");
        dlg->_on_save();
        // Copied out while the dialog is still open, because the dialog is no longer available
        // once the click returns.
        seen_error = dlg->error_text();
        dlg->name_entry()->setText("総務部");
        // This save succeeds and closes the dialog, which lets the blocked click return.
        dlg->_on_save();
    });
    QTest::mouseClick(wizard->findChild<QPushButton*>("add_dept"), Qt::LeftButton);
    EXPECT_EQ(seen_error, "部署名を入力してください。");
    // The new department comes after four suggested ones. Those are not stored yet, so the table
    // holds one row and the first generated code, dept_001, is free.
    ASSERT_EQ(wizard->dept_boxes().size(), 5u);
    EXPECT_EQ(wizard->dept_boxes().back()->text(), "総務部");
    EXPECT_TRUE(wizard->dept_boxes().back()->isChecked());
    EXPECT_EQ(wizard->model().departments().back().code, "dept_001");
    EXPECT_EQ(count_rows("departments"), 1);
}

// Needs the redirected consent folder but no database, so the consent record a test saves stays in
// its temporary folder.
class EulaWindow : public vt::ConsentFolderTest {
  protected:
    vt::FakePrompter prompts;
};

TEST_F(EulaWindow, AcceptNeedsTheTickAndSavesTheConsent) {
    EulaConsentDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "Varrow - 使用許諾契約・重要事項の確認");
    EXPECT_EQ(dlg.minimumSize(), QSize(560, 520));
    EXPECT_EQ(dlg.findChild<QLabel*>("eula_version")->text(),
              "Varrow v1.0.5    使用許諾バージョン: 2026-05-03");
    EXPECT_TRUE(dlg.body()->isReadOnly());
    dlg.show();
    EXPECT_FALSE(dlg.accept_button()->isEnabled());
    // A click on the disabled button must have no effect; the missing record confirms it.
    QTest::mouseClick(dlg.accept_button(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(consent_file()));
    dlg.check_box()->setChecked(true);
    EXPECT_TRUE(dlg.accept_button()->isEnabled());
    // Taking the tick back has to disable the button again, not just leave it as first enabled.
    dlg.check_box()->setChecked(false);
    EXPECT_FALSE(dlg.accept_button()->isEnabled());
    dlg.check_box()->setChecked(true);
    QTest::mouseClick(dlg.accept_button(), Qt::LeftButton);
    EXPECT_TRUE(dlg.accepted_consent());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // Reads the saved record back through the same check the start-up uses, beyond the dialog's
    // own answer.
    EXPECT_TRUE(intake::is_accepted());
}

TEST_F(EulaWindow, ASaveFailureIsShownAndTheWindowStays) {
    // A plain file takes the place of the consent folder, so creating the folder fails whatever
    // rights the test runs with.
    QFile blocker(consent_folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EulaConsentDialog dlg;
    dlg.show();
    dlg.check_box()->setChecked(true);
    QTest::mouseClick(dlg.accept_button(), Qt::LeftButton);
    ASSERT_EQ(prompts.count(Kind::Error), 1);
    EXPECT_EQ(prompts.last().title, "保存エラー");
    EXPECT_TRUE(prompts.last().text.startsWith(
        "同意情報の保存に失敗しました。\n以下の場所への書き込み権限をご確認ください:\n\n"));
    EXPECT_TRUE(prompts.last().text.contains(consent_folder()));
    // The window stays open with the consent not counted, so the user can correct the cause and
    // try again.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.accepted_consent());
}

TEST_F(EulaWindow, DeclineAndEscapeAnswerNo) {
    {
        EulaConsentDialog dlg;
        dlg.show();
        // Ticked on purpose: the tick alone is no consent, and declining overrides it.
        dlg.check_box()->setChecked(true);
        QTest::mouseClick(dlg.decline_button(), Qt::LeftButton);
        EXPECT_FALSE(dlg.accepted_consent());
        EXPECT_FALSE(dlg.isVisible());
    }
    EulaConsentDialog dlg;
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.accepted_consent());
    // Covers both windows above, as they share one consent folder: neither way of saying no leaves
    // a record.
    EXPECT_FALSE(QFile::exists(consent_file()));
}

TEST(EulaPlacement, SizedAndCentredOnTheScreen) {
    struct Case {
        int sw, sh;
        WindowPlacement p;
    };
    // The window prefers 660×620, never goes below 560×520 and is centred: on 1920×1080 the left
    // edge is (1920 - 660) / 2 = 630 and the top (1080 - 620) / 2 = 230. On 500×400 the minimum is
    // larger than the screen, and centring would give -30 and -60, so both become 0 and the title
    // bar stays reachable. At 1000×640 only the height shrinks, to 560.
    const Case cases[] = {
        {1920, 1080, {630, 230, 660, 620}},
        {600, 560, {20, 20, 560, 520}},
        {500, 400, {0, 0, 560, 520}},
        {1000, 640, {170, 40, 660, 560}},
    };
    for (const Case& c : cases) {
        const WindowPlacement p = eula_window_placement(c.sw, c.sh);
        // Compared as rectangles so that a failure reports all four values at once.
        EXPECT_EQ(QRect(p.left, p.top, p.width, p.height),
                  QRect(c.p.left, c.p.top, c.p.width, c.p.height))
            << c.sw << "x" << c.sh;
    }
}

}  // namespace
