// The administrator's notebook in the real window, offscreen: its tabs, the users tab with its
// unlock, the user and reset dialogs, the way home, the idle logout over open dialogs, and the
// fit of every tab in the default window (screenshots when VARROW_SHOT_DIR is set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "admin_fixture.h"
#include "intake/db.h"
#include "support/app_font.h"
#include "support/fake_clock.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/admin_list.h"
#include "ui/admin/auth_log_tab.h"
#include "ui/admin/restore_tab.h"
#include "ui/admin/route_settings_tab.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/shell/app.h"
#include "util/sql.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

// Drives the administrator's notebook by calling its handlers or clicking its buttons, then checks
// three things: the prompts recorded, the rows and events in the database, and the texts in the
// lists. The fakes are never handed to the App, yet it answers to them, so they are fixture
// members that exist before each test builds its App and outlive it. Tests that need a modal
// dialog queue their steps with on_dialog first and then make the call that opens it, which blocks
// until those steps have closed the dialog.
class AdminFrameTest : public vt::AdminDbTest {
  protected:
    // Sets the session before after_login, then asks for the notebook explicitly so the result
    // does not depend on where the login lands. A function that returns a value cannot use ASSERT,
    // so a wrong frame comes back as null and each caller has to stop on it.
    AdminFrame* open(App& app, const access::UserSession& s) {
        access::set_current_session(s);
        app.after_login(s);
        app.show_admin();
        auto* f = qobject_cast<AdminFrame*>(app.current_frame());
        EXPECT_NE(f, nullptr);
        return f;
    }
    // Matches the login id in column 0. When no row matches, the selection stays as it was.
    static void select_login(AdminFrame* f, const QString& login) {
        for (int i = 0; i < f->user_list()->topLevelItemCount(); ++i)
            if (f->user_list()->topLevelItem(i)->text(0) == login)
                f->user_list()->setCurrentItem(f->user_list()->topLevelItem(i));
    }
    // Writes straight to the table, so a list already on screen shows the lock only after
    // _refresh_users. The default end is one hour after the fake clock's start, which makes the
    // lock still in force.
    void lock(qint64 user_id, const QString& until = "2026-05-01 10:00:00") {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db, QStringLiteral("UPDATE users SET locked_until = ? WHERE id = ?"), until,
                       user_id);
        });
    }
    // Runs fn on the next modal dialog once it is open.
    template <typename D, typename F>
    static void on_dialog(F fn) {
        // The zero timer fires only when an event loop runs, which here is the loop of the dialog
        // opened next. So on_dialog has to come before the opening call, and fn has to end by
        // closing the dialog or that call does not return. A failed ASSERT leaves just this
        // lambda, not the test.
        QTimer::singleShot(0, [fn] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            fn(d);
        });
    }

    vt::FakePrompter prompts;
    vt::FakeClock clock;  // 2026-05-01 09:00
    vt::FakeDesktopServices desktop;
};

TEST_F(AdminFrameTest, NotebookTabsInOrderAndUserList) {
    add_user("legal1", "法務 一郎", {{"legal", legal}});
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    QStringList tabs;
    // The order matters beyond looks, since other code here reaches pages by index, such as
    // page(4) and page(7).
    for (int i = 0; i < f->notebook()->count(); ++i) tabs << f->notebook()->tabText(i);
    EXPECT_EQ(tabs, admin_texts::TABS);
    // A role held without a department shows "―" in the department column, as for the
    // administrator.
    EXPECT_EQ(admin_list_texts(f->user_list()),
              (QStringList{"admin|管理者||システム管理者|―|有効||---",
                           "legal1|法務 一郎||法務担当|法務部|有効||---"}));
    EXPECT_EQ(admin_list_texts(f->dept_list()),
              (QStringList{"dept_001|営業部|有効", "dept_002|法務部|有効"}));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
}

TEST_F(AdminFrameTest, ToolbarUnlock) {
    const access::UserSession u = add_user("locked1", "ロック 花子", {{"requester", sales}});
    lock(u.user_id);
    // The administrator is locked as well, so the refusal below can only come from the row being
    // one's own and not from there being no lock.
    lock(admin.user_id);
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);

    // Oneself: refused before any question.
    select_login(f, "admin");
    // The button is enabled even on one's own locked row; the refusal is made by the handler.
    EXPECT_TRUE(f->unlock_button()->isEnabled());
    f->_on_unlock_selected();
    EXPECT_EQ(prompts.log(),
              QStringList{"操作不可|自分自身のロックを解除することはできません。\n"
                          "別の管理者に解除を依頼してください。"});

    prompts.clear();
    select_login(f, "locked1");
    ASSERT_TRUE(f->unlock_button()->isEnabled());
    const qint64 before = last_event_id();
    // One answer for each question in turn: the direct call below gets No, the mouse click after
    // it gets Yes.
    prompts.yes_no = {false, true};
    f->_on_unlock_selected();  // No
    // Declining leaves the log untouched, so the single event found later belongs to the click.
    EXPECT_EQ(last_event_id(), before);
    QTest::mouseClick(f->unlock_button(), Qt::LeftButton);
    EXPECT_EQ(prompts.log(),
              (QStringList{"ロック解除の確認|ユーザー「ロック 花子」(locked1)のロックを解除しますか?\n"
                           "ログイン失敗カウントもリセットされます。",
                           "ロック解除の確認|ユーザー「ロック 花子」(locked1)のロックを解除しますか?\n"
                           "ログイン失敗カウントもリセットされます。",
                           "完了|ロックを解除しました。"}));
    // An unlock from the toolbar is told apart by its "via" key, which the event from the user
    // dialog does not have.
    EXPECT_EQ(events_after(before),
              QStringList{"user_unlocked|{\"target_user_id\": " + QString::number(u.user_id) +
                          ", \"target_login_id\": \"locked1\", \"via\": \"toolbar\"}"});
    EXPECT_FALSE(f->unlock_button()->isEnabled());

    // A lock that ran out after the row was selected: told and the list reloaded.
    lock(u.user_id, "2026-05-01 09:30:00");
    // The lock was written behind the list's back, so the row has to be reloaded before the button
    // can be enabled for it.
    f->_refresh_users();
    select_login(f, "locked1");
    ASSERT_TRUE(f->unlock_button()->isEnabled());
    // One hour takes the clock from 09:00 to 10:00, past the lock's end at 09:30, while the
    // selected row still shows it as locked.
    clock.advance(60 * 60 * 1000);
    prompts.clear();
    f->_on_unlock_selected();
    EXPECT_EQ(prompts.log(), QStringList{"情報|" + user_texts::NOT_LOCKED});
    // Reloading the list drops the selection, which is how the reload is seen here.
    EXPECT_EQ(f->user_list()->currentItem(), nullptr);
}

TEST_F(AdminFrameTest, UserDialogSavesFromItsFieldsAndAddsADepartmentTicked) {
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    // Queued now and run inside _on_create_user further down; captured locals and the fixture stay
    // alive because that call blocks.
    on_dialog<UserEditDialog>([this](UserEditDialog* d) {
        EXPECT_EQ(d->windowTitle(), "ユーザー作成");
        EXPECT_GE(d->width(), 480);
        EXPECT_GE(d->height(), 520);
        auto* initial = d->findChild<QLineEdit*>("user_password");
        initial->setText("pw1");
        EXPECT_EQ(initial->displayText(), "***");  // every character shown as "*"
        initial->clear();
        // A new user gets no active checkbox.
        EXPECT_EQ(d->findChild<QCheckBox*>("user_active"), nullptr);
        // Markup in the name has to be kept character for character; the list is checked for the
        // same text at the end.
        d->findChild<QLineEdit*>("user_display_name")->setText("<b>新人</b>");
        d->role_box("legal")->setChecked(true);
        QTest::mouseClick(d->findChild<QPushButton*>("user_save"), Qt::LeftButton);
        // Login id and password are still empty here, yet the missing department is what gets
        // reported, so that check comes first.
        EXPECT_EQ(d->error_text(), user_texts::DEPT_REQUIRED);

        // "＋ 部署追加": the new department comes back ticked, the ticked one stays.
        d->dept_box(sales)->setChecked(true);
        // Nested the same way: queued before _on_add_department opens the second dialog over this
        // one.
        on_dialog<DeptEditDialog>([](DeptEditDialog* dd) {
            dd->name_entry()->setText("総務部");
            dd->_on_save();
        });
        d->_on_add_department();
        ASSERT_EQ(d->dept_box_ids().size(), 3);
        qint64 added = 0;
        // With three boxes, the id that is neither sales nor legal is the department just created.
        for (qint64 id : d->dept_box_ids())
            if (id != sales && id != legal) added = id;
        EXPECT_TRUE(d->dept_box(added)->isChecked());
        EXPECT_TRUE(d->dept_box(sales)->isChecked());
        EXPECT_FALSE(d->dept_box(legal)->isChecked());

        d->findChild<QLineEdit*>("user_login_id")->setText("shinjin");
        // Seven characters are refused and eight accepted, which pins the limit from both sides.
        // The refused save keeps the dialog open for another try.
        d->findChild<QLineEdit*>("user_password")->setText("1234567");
        d->_on_save();
        EXPECT_EQ(d->error_text(), "パスワードは8文字以上で入力してください。");
        d->findChild<QLineEdit*>("user_password")->setText("12345678");
        d->primary_radio("legal")->setChecked(true);
        // This save succeeds and closes the dialog, which lets _on_create_user return.
        d->_on_save();
    });
    f->_on_create_user();
    EXPECT_EQ(f->open_dialog(), nullptr);
    // Saved with both departments, the first in name order primary; the list shows it.
    EXPECT_EQ(sql("SELECT d.department_name, ur.is_primary FROM user_roles ur JOIN users u ON "
                  "u.id = ur.user_id JOIN departments d ON d.id = ur.department_id WHERE "
                  "u.login_id = 'shinjin' ORDER BY ur.id"),
              (QStringList{"営業部|1", "総務部|0"}));
    EXPECT_TRUE(admin_list_texts(f->user_list())
                    .contains("shinjin|<b>新人</b>||法務担当|営業部, 総務部|有効||---"))
        << admin_list_texts(f->user_list()).join("\n").toStdString();
    // The departments tab keeps its old list until reloaded.
    EXPECT_EQ(f->dept_list()->topLevelItemCount(), 2);
}

TEST_F(AdminFrameTest, DialogUnlockAndPasswordReset) {
    const access::UserSession u = add_user("locked1", "ロック 花子", {{"requester", sales}});
    lock(u.user_id);
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    const qint64 before = last_event_id();

    // Both dialogs are handled in here: the reset dialog opens and closes within the user dialog's
    // own handler.
    on_dialog<UserEditDialog>([&](UserEditDialog* d) {
        EXPECT_EQ(d->windowTitle(), "ユーザー編集");
        EXPECT_TRUE(d->findChild<QLineEdit*>("user_login_id")->isReadOnly());
        // The unlock button is looked up because this user is locked.
        ASSERT_NE(d->findChild<QPushButton*>("user_unlock"), nullptr);
        on_dialog<PasswordResetDialog>([&](PasswordResetDialog* r) {
            // Nothing has been entered or generated yet, so there is nothing to copy.
            r->_on_copy();
            EXPECT_EQ(r->message_text(), user_texts::COPY_EMPTY);
            r->_on_generate();
            EXPECT_EQ(r->entry()->text().size(), 12);
            EXPECT_EQ(r->entry()->displayText(), QString(12, '*'));
            // Makes the fake clipboard fail once; the same copy has to work again as soon as the
            // error is cleared, with the generated password unchanged.
            desktop.clipboard_error = "clipboard busy";
            r->_on_copy();
            EXPECT_EQ(r->message_text(), "コピーに失敗しました: clipboard busy");
            desktop.clipboard_error.clear();
            r->_on_copy();
            EXPECT_EQ(r->message_text(), user_texts::COPY_DONE);
            EXPECT_EQ(desktop.clipboard, r->entry()->text());
            r->_on_reset();
        });
        d->_on_reset_password();
        EXPECT_TRUE(d->isVisible());  // the user dialog stays open
        // A single answer is enough, because the reset asks no question and only reports that it
        // is done.
        prompts.yes_no = {true};
        // The last step of this handler, so it is also what closes the user dialog and lets
        // open_user_dialog return.
        d->_on_unlock();
    });
    f->open_user_dialog(u.user_id);
    const QString id = QString::number(u.user_id);
    EXPECT_EQ(events_after(before),
              (QStringList{"password_reset|{\"target_user_id\": " + id + "}",
                           "user_unlocked|{\"target_user_id\": " + id +
                               ", \"target_login_id\": \"locked1\"}"}));
    // The question here has full-width brackets and question mark, unlike the toolbar's, so the
    // two expected texts cannot be shared.
    EXPECT_EQ(prompts.log(),
              (QStringList{"完了|" + user_texts::RESET_DONE,
                           "ロック解除の確認|ユーザー「ロック 花子」（locked1）のロックを解除しますか？\n"
                           "ログイン失敗カウントもリセットされます。",
                           "完了|ロックを解除しました。"}));
    // COALESCE turns the cleared lock into a visible word, since the sqlite3 client prints NULL as
    // nothing. The reset also makes the user change the password.
    EXPECT_EQ(sql("SELECT force_password_change, COALESCE(locked_until, 'none') FROM users "
                  "WHERE id = " + id),
              QStringList{"1|none"});
    EXPECT_EQ(f->open_dialog(), nullptr);
}

TEST_F(AdminFrameTest, GoHomeTakesTheFirstBusinessRole) {
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    f->_go_home();
    EXPECT_EQ(prompts.log(), QStringList{"情報|" + admin_texts::NO_BUSINESS_ROLE});
    EXPECT_EQ(app.current_frame(), f);

    // A copy changed in memory only, to try role orders without adding users.
    access::UserSession s = admin;
    // system_admin is skipped and legal, the next in the list, maps to legal_staff. With approver
    // first, as below, the answer is approver: the order of the codes decides, not a fixed rank.
    s.role_codes = {"system_admin", "legal", "approver"};
    EXPECT_EQ(admin_home_role(&s), QString("legal_staff"));
    s.role_codes = {"approver", "legal"};
    EXPECT_EQ(admin_home_role(&s), QString("approver"));
    EXPECT_EQ(admin_home_role(nullptr), std::nullopt);

    const access::UserSession both =
        add_user("admin2", "兼務", {{"system_admin", std::nullopt}, {"legal", legal}});
    AdminFrame* g = open(app, both);
    ASSERT_NE(g, nullptr);
    g->_go_home();
    EXPECT_EQ(app.current_role(), QString("legal_staff"));
    EXPECT_EQ(app.current_frame()->objectName(), "home_legal");
}

TEST_F(AdminFrameTest, IdleLogoutClosesOpenDialogsAndALateSaveWritesNothing) {
    // Set before the App is built from this configuration.
    cfg.idle_timeout_minutes = 15;
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    // Each QPointer turns null when its object is deleted, so the checks at the end never touch a
    // dead frame or dialog.
    QPointer<AdminFrame> frame(f);
    QPointer<UserEditDialog> user_dialog;
    QPointer<PasswordResetDialog> reset_dialog;
    std::unique_ptr<UserEditModel> late;
    const qint64 before = last_event_id();
    on_dialog<UserEditDialog>([&](UserEditDialog* d) {
        user_dialog = d;
        // Created while the administrator is still logged in and owned outside the dialogs, so it
        // survives the logout and can try to save afterwards.
        late = std::make_unique<UserEditModel>(cfg, std::nullopt, clock.now_local());
        on_dialog<PasswordResetDialog>([&](PasswordResetDialog* r) {
            reset_dialog = r;
            // 15 * 60 * 1000 ms is exactly the timeout. Nothing else closes these two dialogs, so
            // the logout has to end both nested loops or open_user_dialog would not return.
            clock.advance(15 * 60 * 1000);
        });
        d->_on_reset_password();
    });
    f->open_user_dialog(admin.user_id);
    // Objects released with deleteLater go only when this event is delivered, and no event loop
    // runs here any more. Without this line the pointers could still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(user_dialog.isNull());
    EXPECT_TRUE(reset_dialog.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(app.current_frame()->objectName(), "login");

    // The form is otherwise filled in, with an eight-character password and a role, so that the
    // refusal is about the rights. These are checked when saving, not when the model was made.
    UserForm form;
    form.login_id = "late";
    form.display_name = "遅刻";
    form.password = "12345678";
    form.role_ids = {access::RoleRepo::get_by_code(cfg, "approver")->id};
    EXPECT_EQ(late->save(cfg, form).error, QStringLiteral("システム管理者権限がありません。"));
    EXPECT_TRUE(sql("SELECT id FROM users WHERE login_id = 'late'").isEmpty());
    // The logout is the only event: the refused save leaves no trace in the log.
    EXPECT_EQ(events_after(before), QStringList{"logout|{}"});
}

TEST_F(AdminFrameTest, RouteAndLogTabsThroughTheirWidgets) {
    App app(cfg, false);
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    RouteSettingsTab* route = f->route_tab();
    route->mode_radio("single_legal")->setChecked(true);
    // Choosing single_legal moves the flow to manager_only by itself and rules out the full flow.
    EXPECT_TRUE(route->flow_radio("manager_only")->isChecked());
    EXPECT_FALSE(route->flow_radio("full")->isEnabled());
    route->flow_radio("no_approval")->setChecked(true);
    // Without an approval there is nobody to assign, so both the assignment and the approver are
    // disabled.
    EXPECT_FALSE(route->assign_radio("fixed")->isEnabled());
    EXPECT_FALSE(route->approver_box()->isEnabled());
    QTest::mouseClick(route->findChild<QPushButton*>("route_save"), Qt::LeftButton);
    EXPECT_EQ(prompts.log(), QStringList{"完了|承認経路設定を保存しました。"});
    // The stamp ends with the display name of whoever saved, not the login id.
    EXPECT_TRUE(route->last_update_text().endsWith(" (管理者)"));
    // "リセット" reloads the stored row over unsaved choices.
    route->mode_radio("standard")->setChecked(true);
    QTest::mouseClick(route->findChild<QPushButton*>("route_reset"), Qt::LeftButton);
    EXPECT_TRUE(route->mode_radio("single_legal")->isChecked());
    EXPECT_TRUE(route->flow_radio("no_approval")->isChecked());

    AuthLogTab* log = f->audit_tab();
    // Queries again, which brings in the event written by the save above; it is expected in the
    // first row.
    QTest::mouseClick(log->findChild<QPushButton*>("audit_search"), Qt::LeftButton);
    QStringList rows = admin_list_texts(log->list());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first().contains("|承認経路変更|admin|管理者|{\"operation_mode\""))
        << rows.first().toStdString();
    // Nobody has logged out in this test, so filtering by that type has to leave the list empty.
    log->type_box()->setCurrentText("ログアウト");
    log->_refresh_audit();
    EXPECT_EQ(log->list()->topLevelItemCount(), 0);
    log->_reset_audit_filter();
    EXPECT_EQ(log->type_box()->currentText(), "(すべて)");
    // Resetting the filter also reloads the list, and neither step adds an event, so the rows are
    // the same as before.
    EXPECT_EQ(admin_list_texts(log->list()), rows);

    // Detail text that does not parse as JSON is shown and copied as it stands.
    std::unique_ptr<AuthLogDetailDialog> d(log->_open_audit_detail_dialog(
        "2026-05-01 09:00:00", "ログイン成功", "admin", "管理者", "not json"));
    EXPECT_EQ(d->windowTitle(), "監査ログ詳細");
    EXPECT_EQ(d->shown_text(), "not json");
    EXPECT_EQ(d->findChild<QLabel*>("detail_user")->text(), "ユーザー: 管理者 (admin)");
    desktop.clipboard_error = "refused";
    d->_on_copy();  // only logged
    desktop.clipboard_error.clear();
    d->_on_copy();
    EXPECT_EQ(desktop.clipboard, "not json");
}

// Laid out in a named font, not the machine's default: every tab scrolls, so its content is
// never cut, and the notebook asks no more than the default window has.
class AdminFrameFit : public AdminFrameTest, public ::testing::WithParamInterface<QString> {};

TEST_P(AdminFrameFit, EveryTabFitsTheDefaultWindow) {
    // In place before the App is built, so its widgets are laid out in this font.
    vt::ScopedAppFont font(GetParam());
    const access::UserSession lg = add_user("legal1", "法務 一郎", {{"legal", legal}});
    add_user("sales1", "営業 花子", {{"requester", sales}, {"requester", legal}});
    add_user("kessai", "決裁 太郎", {{"approver", std::nullopt}});
    lock(lg.user_id);
    // steps[0] is the review step and steps[1] the approval step; the instances below are placed
    // on them.
    const QList<qint64> steps = add_flow("t", {{"review", "role", "legal", "法務レビュー"},
                                               {"approval", "role", "approver", "決裁"}});
    add_instance(add_case({"VQ-2026-000001", intake::Status::RECEIVED}), steps[1]);
    add_instance(add_case({"VQ-2026-000002", intake::Status::IN_REVIEW}), steps[0], "returned");
    add_instance(add_case({"VQ-2026-000003", intake::Status::IN_REVIEW}), steps[0]);
    App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    AdminFrame* f = open(app, admin);
    ASSERT_NE(f, nullptr);
    // Rows are selected in the log and diagnostics tabs so that they are measured in that state
    // too.
    f->_refresh_audit();
    f->audit_tab()->list()->setCurrentItem(f->audit_tab()->list()->topLevelItem(0));
    auto* diag = f->page(4)->findChild<QTreeWidget*>("invariants_list");
    ASSERT_NE(diag, nullptr);
    diag->setCurrentItem(diag->topLevelItem(1));
    // The restore tab with a preview of its eight lines, Japanese text among them.
    auto* restore = qobject_cast<RestoreTab*>(f->page(7));
    ASSERT_NE(restore, nullptr);
    restore->_restore_preview_set(
        "モード: full\n作成日時: 2026-12-01 10:00:00\n作成者: admin\nアプリバージョン: 1.0.5\n"
        "\n含まれるファイル:\n  ✓ intake_db (1.2 MB)\n  ✓ storage (3.4 MB / 12 ファイル)");
    const QString shots = qEnvironmentVariable("VARROW_SHOT_DIR");
    // Indexed by tab position, so it needs an entry for each tab, in the notebook's order.
    const QStringList names = {"users", "departments", "route", "builder",
                               "diagnostics", "log", "backup", "restore"};
    for (int i = 0; i < f->notebook()->count(); ++i) {
        f->notebook()->setCurrentIndex(i);
        // Lets the page just brought to the front be laid out before its size is read.
        QApplication::processEvents();
        const QSize need = f->notebook()->widget(i)->minimumSizeHint();
        const QSize have = f->notebook()->widget(i)->size();
        EXPECT_LE(need.width(), have.width()) << names[i].toStdString();
        EXPECT_LE(need.height(), have.height()) << names[i].toStdString();
        // The content itself gets all it needs; what the window lacks is scrolled to.
        QWidget* content = f->page(i);
        ASSERT_NE(content, nullptr) << names[i].toStdString();
        // Compared the other way round from the page above: the content may be larger than its
        // minimum but must not be squeezed below it.
        EXPECT_GE(content->height(), content->minimumSizeHint().height()) << names[i].toStdString();
        EXPECT_GE(content->width(), content->minimumSizeHint().width()) << names[i].toStdString();
        if (!shots.isEmpty())
            app.grab().save(QDir(shots).filePath(
                QStringLiteral("admin-%1-%2.png")
                    .arg(names[i], QString::fromStdString(vt::font_case_name(GetParam())))));
    }
    // The restore tab is the last one visited, so its layout is current. A scroll bar maximum of 0
    // means no line is out of view.
    auto* preview = restore->findChild<QPlainTextEdit*>("restore_preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->verticalScrollBar()->maximum(), 0) << "all eight lines show";
}

// Runs the test once for each font family. GoogleTest accepts only letters, digits and underscores
// in these names, so the family goes through font_case_name.
INSTANTIATE_TEST_SUITE_P(Fonts, AdminFrameFit, ::testing::ValuesIn(vt::screen_font_families()),
                         [](const auto& info) { return vt::font_case_name(info.param); });

}  // namespace
