// The main window offscreen: its start, refusals that leave the screen as it was, the cache
// across role changes and logout, the idle logout on a fake clock, capture mode and the menus.
#include "ui/case/detail_frame.h"
#include "ui/shell/app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/fake_clock.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "support/shell_fixture.h"
#include "ui/shell/placeholder_frame.h"
#include "ui/shell/role_switcher_dialog.h"
#include "ui/shell/widgets.h"

using namespace varrow;
namespace vt = varrow::testing;
using access::UserSession;
using Kind = vt::FakePrompter::Kind;

namespace {

// Qt deletes a widget passed to deleteLater when its DeferredDelete event is handled. Sending
// those events at once, for all objects, lets a test see through a QPointer what is gone without
// running the event loop.
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The cache key of the screen shown (the screens' own object names may differ from it).
QString current_name(const ui::App& app) {
    // A window without a screen gives a readable word in the failure message instead of a crash.
    if (!app.current_frame()) return QStringLiteral("(none)");
    for (const QString& key : app.frame_keys())
        if (app.frame(key) == app.current_frame()) return key;
    // Reached when the shown widget is not in the cache, so a mismatch between the two becomes
    // visible in the test.
    return app.current_frame()->objectName();
}

// Runs the action as if it had been chosen in the menu, looked up by object name so that changed
// menu texts do not matter. The fatal check leaves just this helper, and the calling test
// continues.
void trigger(ui::App& app, const char* action) {
    auto* a = app.findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
}

class AppTest : public vt::ShellDbTest {
  protected:
    // The base set-up goes first, since the users and departments are added through it. The active
    // administrator is what makes a new window open on the login instead of the setup.
    void SetUp() override {
        ShellDbTest::SetUp();
        admin = add_user("admin", "管理者", {{"system_admin", std::nullopt}});
        dept_sales = add_department("sales1", "営業一部");
        dept_other = add_department("sales2", "営業二部");
    }

    // The login screen's part: the process session first, then the window takes over.
    void log_in(ui::App& app, const UserSession& s) {
        access::set_current_session(s);
        app.after_login(s);
    }

    // A fixture member, so it is in place before a test creates its window: the constructor of the
    // window can already show a message.
    vt::FakePrompter prompts;
    UserSession admin;
    qint64 dept_sales = 0;
    qint64 dept_other = 0;
};

TEST_F(AppTest, FirstStartRunsSetupOtherwiseLoginWithFocus) {
    {
        // A database whose only user is not an active administrator needs the setup.
        intake::with_retry(
            cfg, [](intake::Connection& db) { util::exec(db, "UPDATE users SET is_active = 0"); });
        // The start screen is chosen while the window is constructed, so each state of the
        // database needs its own window; this one ends with the block.
        ui::App app(cfg, false);
        EXPECT_EQ(current_name(app), "setup");
        EXPECT_EQ(app.frame_keys(), QStringList({"setup"}));
    }
    intake::with_retry(
        cfg, [](intake::Connection& db) { util::exec(db, "UPDATE users SET is_active = 1"); });
    ui::App app(cfg, false);
    EXPECT_EQ(app.windowTitle(), "法務依頼受付 – Varrow");
    EXPECT_EQ(app.size(), QSize(1100, 700));
    EXPECT_EQ(app.minimumSize(), QSize(900, 550));
    EXPECT_EQ(current_name(app), "login");
    // Compared as pointers inside the window, so this holds offscreen, where the window may not be
    // active.
    EXPECT_EQ(app.focusWidget(), app.current_frame()->findChild<QLineEdit*>("login_id"));
    EXPECT_EQ(app.status_bar_text(), "ユーザー: ---  |  ロール: 未選択");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(AppTest, UnreadableDatabaseShowsTheErrorAndTheLoginNeverTheSetup) {
    cfg.db_path = path("a_folder.db");
    // A folder stands where the database file should be, so SQLite cannot open it as a database.
    QDir().mkpath(cfg.db_path);
    ui::App app(cfg, false);
    // A failed lookup must not be read as the absence of administrators, or a passing fault would
    // offer the first-time setup.
    EXPECT_EQ(current_name(app), "login");
    ASSERT_EQ(prompts.count(), 1);
    EXPECT_EQ(prompts.last().kind, Kind::Error);
    EXPECT_EQ(prompts.last().title, "エラー");
    // The wording of the failure is left open; what matters is that the user is told something.
    EXPECT_FALSE(prompts.last().text.isEmpty());
}

TEST_F(AppTest, MenusInTheirOrder) {
    ui::App app(cfg, false);
    QStringList titles;
    for (QAction* a : app.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"ファイル", "ヘルプ"}));
    QStringList file;
    // Separators have no text, so they are written as a dash to fix the grouping of the entries as
    // well as their order.
    for (QAction* a : app.menuBar()->actions()[0]->menu()->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(file, QStringList({"ロール切替", "-", "新規依頼", "一覧を更新", "-", "パスワード変更",
                                 "設定", "-", "ログアウト", "終了"}));
    QStringList help;
    for (QAction* a : app.menuBar()->actions()[1]->menu()->actions())
        help << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(help, QStringList({"免責事項", "-", "バージョン情報"}));

    // The version dialog opens over the window; the plain box is only its fallback.
    QString opened;
    // The action returns after the dialog has closed, so the closing has to be arranged first: the
    // zero timer fires in the event loop of the dialog. If no such dialog appears, opened stays
    // empty and the check below fails.
    QTimer::singleShot(0, [&opened] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "system_info_dialog" && w->isVisible()) {
                opened = w->windowTitle();
                w->close();
            }
    });
    trigger(app, "action_about");
    EXPECT_EQ(opened, "バージョン情報 / システム情報");
    EXPECT_TRUE(prompts.log().isEmpty());
}

TEST_F(AppTest, MenusBeforeLoginWarnAndChangeNothing) {
    ui::App app(cfg, false);
    // The guarded pointer turns null if the screen is destroyed, so a login screen replaced by an
    // equal one is noticed.
    QPointer<QWidget> login = app.current_frame();
    for (const char* a : {"action_role_switch", "action_new_request", "action_refresh",
                          "action_password_change", "action_settings"})
        trigger(app, a);
    ASSERT_EQ(prompts.count(Kind::Warning), 5);
    for (const auto& s : prompts.shown) {
        EXPECT_EQ(s.title, "警告");
        EXPECT_EQ(s.text, "ログインしていません。");
        // The message has to belong to the window, as a box without a parent could end up behind
        // it.
        EXPECT_EQ(s.parent, &app);
    }
    // Pending deletions are carried out first; otherwise a discarded login screen would still look
    // alive.
    flush_deletes();
    EXPECT_EQ(app.current_frame(), login.data());
    EXPECT_EQ(app.frame_keys(), QStringList({"login"}));
    EXPECT_TRUE(audit_events().isEmpty());

    // During a forced password change the process has a session but nobody is logged in.
    const UserSession u = add_user("legal1", "法務 一郎", {{"legal", dept_sales}});
    access::set_current_session(u);
    // true marks the change as forced: it opens although the window has no logged-in user.
    app.show_password_change(true);
    EXPECT_EQ(current_name(app), "password_change");
    prompts.clear();
    trigger(app, "action_new_request");
    EXPECT_EQ(prompts.log(), QStringList({"警告|ログインしていません。"}));
    // Logout works from the process session, so it ends a forced password change too and records
    // the user of that session.
    trigger(app, "action_logout");
    EXPECT_EQ(current_name(app), "login");
    EXPECT_FALSE(access::get_current_session().has_value());
    // With true, each audit row starts with the id of the user, which shows whose logout was
    // recorded.
    EXPECT_EQ(audit_events(true), QStringList({QString::number(u.user_id) + "|logout|{}"}));
}

TEST_F(AppTest, RefusedNavigationShowsItsMessageAndStaysPut) {
    ui::App app(cfg, false);
    const UserSession auditor = add_user("audit1", "監査 花子", {{"auditor", std::nullopt}});
    log_in(app, auditor);
    ASSERT_EQ(current_name(app), "home_auditor");
    QPointer<QWidget> home = app.current_frame();
    // Copied before the attempts, so a screen that was created and then refused would show up as
    // an extra key.
    const QStringList keys = app.frame_keys();

    // Four screens an auditor may not open. Three of them are guarded by screen roles and audited;
    // the administrator screen is refused by another check, so four messages stand against three
    // audit rows.
    app.show_home_requester();
    app.show_new_request();
    app.show_admin();
    app.show_home_legal();
    EXPECT_EQ(prompts.log(),
              QStringList({"権限エラー|この画面にアクセスする権限がありません。\n(home_requester)",
                           "権限エラー|この画面にアクセスする権限がありません。\n(new_request)",
                           "権限エラー|システム管理者権限がありません。",
                           "権限エラー|この画面にアクセスする権限がありません。\n(home_legal)"}));
    EXPECT_EQ(prompts.count(Kind::Error), 4);
    flush_deletes();
    // The same widget must still be shown, not a new home screen with the same key.
    EXPECT_EQ(app.current_frame(), home.data());
    EXPECT_EQ(app.frame_keys(), keys);
    const QString uid = QString::number(auditor.user_id);
    EXPECT_EQ(
        audit_events(true),
        QStringList(
            {uid +
                 R"(|unauthorized_access_denied|{"screen_name": "home_requester", "attempted_action": "screen_access"})",
             uid +
                 R"(|unauthorized_access_denied|{"screen_name": "new_request", "attempted_action": "screen_access"})",
             uid +
                 R"(|unauthorized_access_denied|{"screen_name": "home_legal", "attempted_action": "screen_access"})"}));

    // Settings answer non-administrators with their own notice.
    prompts.clear();
    trigger(app, "action_settings");
    EXPECT_EQ(prompts.log(),
              QStringList(
                  {"アクセス制限|"
                   "設定画面はシステム管理者のみ利用できます。\n管理者にお問い合わせください。"}));
    EXPECT_EQ(prompts.last().kind, Kind::Info);
    EXPECT_EQ(app.current_frame(), home.data());

    // An allowed screen of the role opens; the home refreshes on every show.
    app.show_audit_detail("VQ-2026-000001");
    EXPECT_EQ(current_name(app), "audit_detail_VQ-2026-000001");
    app.navigate_home();
    // The home screen comes from the cache, so the pointer is the same as before the audit detail
    // was opened.
    EXPECT_EQ(app.current_frame(), home.data());
    // The real home was refreshed when shown: its cards hold counts, not the "-" of a new one.
    auto* total = home->findChild<ui::SummaryCard*>("card_total");
    ASSERT_NE(total, nullptr);
    EXPECT_NE(total->count(), "-");
}

TEST_F(AppTest, LandingScreenPerRoleAndStatusBar) {
    struct Case {
        // Each grant pairs a role code with the department it applies to; nullopt stands for a
        // grant without one.
        std::vector<std::pair<QString, std::optional<qint64>>> grants;
        QString screen;
        QString status;
    };
    const std::vector<Case> cases = {
        {{{"system_admin", std::nullopt}, {"legal", dept_sales}},
         "home_legal",
         "ユーザー: 利用者  |  ロール: 法務担当者"},
        {{{"system_admin", std::nullopt}}, "admin", "ユーザー: 利用者  |  ロール: システム管理者"},
        {{{"requester", dept_sales}}, "home_requester", "ユーザー: 利用者  |  ロール: 担当者"},
        {{{"legal_manager", dept_sales}}, "home_legal", "ユーザー: 利用者  |  ロール: 法務責任者"},
        {{{"approver", std::nullopt}}, "home_approver", "ユーザー: 利用者  |  ロール: 決裁者"},
        {{}, "top", "ユーザー: 利用者  |  ロール: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        // One window per case, over the same database, so the users and the audit rows add up from
        // round to round.
        ui::App app(cfg, false);
        // The counter is raised before use, giving user1 to user6: separate logins, and the number
        // printed on a failure is the position of the case.
        const UserSession s = add_user(QStringLiteral("user%1").arg(++n), "利用者", c.grants);
        log_in(app, s);
        EXPECT_EQ(current_name(app), c.screen) << n;
        EXPECT_EQ(app.status_bar_text(), c.status) << n;
        EXPECT_EQ(app.current_user(), "利用者");
        // Ends the process session as well, which would otherwise still be set when the next
        // window starts.
        app.logout();
    }
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
    // No first role after a login counts as a switch.
    for (const QString& row : audit_events())
        EXPECT_TRUE(row.startsWith("logout|")) << row.toStdString();
}

TEST_F(AppTest, RoleChangeDropsTheRoleScreensAndKeepsTheEntryScreens) {
    ui::App app(cfg, false);
    const UserSession u =
        add_user("legal1", "法務 一郎", {{"legal", dept_sales}, {"approver", std::nullopt}});
    log_in(app, u);
    ASSERT_EQ(current_name(app), "home_legal");
    EXPECT_TRUE(app.is_legal());

    app.show_detail("VQ-2026-000001");
    QPointer<QWidget> first = app.current_frame();
    // The role given here belongs to the screen and is independent of the role of the window; the
    // panel name is what the detail opens with.
    app.show_detail("VQ-2026-000001", QString("legal"), QString("post_create_guide"));
    flush_deletes();
    EXPECT_TRUE(first.isNull());  // opening the same case again rebuilds it
    const auto* detail = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->_request_id(), "VQ-2026-000001");
    EXPECT_EQ(detail->_role(), "legal");
    EXPECT_EQ(detail->initial_panel(), "post_create_guide");
    app.show_detail("VQ-2026-000002");
    app.show_top();
    app.show_password_change();
    // The case opened twice has one key, and the keys are listed in the order the screens were
    // first added.
    EXPECT_EQ(app.frame_keys(), QStringList({"login", "home_legal", "detail_VQ-2026-000001",
                                             "detail_VQ-2026-000002", "top", "password_change"}));
    // The guards are collected before the switch, because afterwards the cache no longer knows
    // these screens.
    QList<QPointer<QWidget>> dropped;
    for (const char* k : {"home_legal", "detail_VQ-2026-000001", "detail_VQ-2026-000002", "top"})
        dropped << QPointer<QWidget>(app.frame(k));
    // The password screen belongs to the user and not to a role, so it is the counterexample to
    // the dropped screens.
    QPointer<QWidget> kept = app.frame("password_change");

    app.set_role_and_navigate("approver");
    EXPECT_EQ(current_name(app), "home_approver");
    EXPECT_FALSE(app.is_legal());
    EXPECT_EQ(app.status_bar_text(), "ユーザー: 法務 一郎  |  ロール: 決裁者");
    // The entry screens keep their places and the new home is appended.
    EXPECT_EQ(app.frame_keys(), QStringList({"login", "password_change", "home_approver"}));
    // Removal from the cache and deletion are two steps: the keys are gone at once, the widgets
    // when their deletion events are handled.
    flush_deletes();
    for (const auto& p : dropped) EXPECT_TRUE(p.isNull());
    EXPECT_FALSE(kept.isNull());
    // Switching writes one row, with interface roles and not stored codes in from and to.
    EXPECT_EQ(audit_events(true),
              QStringList({QString::number(u.user_id) +
                           R"(|role_switch|{"from": "legal_staff", "to": "approver"})"}));

    app.logout();
    flush_deletes();
    // Logout goes further than a role change: the password screen, kept until now, is destroyed as
    // well, so the next user does not meet it.
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(app.frame_keys(), QStringList({"login"}));
    EXPECT_EQ(current_name(app), "login");
    EXPECT_EQ(app.status_bar_text(), "ユーザー: ---  |  ロール: 未選択");
    EXPECT_FALSE(access::get_current_session().has_value());
    EXPECT_EQ(audit_events().last(), "logout|{}");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
}

TEST_F(AppTest, RoleSwitcherDialogFromTheMenu) {
    ui::App app(cfg, false);
    const UserSession u = add_user(
        "mix", "兼務 太郎",
        {{"system_admin", std::nullopt}, {"legal", dept_sales}, {"approver", std::nullopt}});
    log_in(app, u);
    ASSERT_EQ(current_name(app), "home_legal");

    QStringList seen;
    // The menu action blocks while the modal dialog is open, so the inspection and the click are
    // queued before it and run inside the loop of the dialog.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<ui::RoleSwitcherDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "ロール切替");
        // findChildren follows the order in which the buttons were added, so the list fixes their
        // order as well as their texts.
        for (auto* b : dlg->findChildren<QPushButton*>())
            seen << b->text() + (b->isEnabled() ? "" : " [off]");
        // The click both chooses the role and closes the dialog, which lets the menu action
        // return.
        QTest::mouseClick(dlg->findChild<QPushButton*>("role_button_approver"), Qt::LeftButton);
    });
    trigger(app, "action_role_switch");
    EXPECT_EQ(seen, QStringList({"システム管理者", "法務担当者（現在） [off]", "決裁者",
                                 "システム管理画面", "キャンセル"}));
    EXPECT_EQ(current_name(app), "home_approver");

    // The administrator's button opens the notebook without changing the role.
    QTimer::singleShot(0, [&] {
        auto* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(dlg->findChild<QPushButton*>("role_button_admin"), Qt::LeftButton);
    });
    // Called directly, this opens the same kind of dialog as the menu action.
    app.show_role_select();
    EXPECT_EQ(current_name(app), "admin");
    // The notebook is open to the administrator grant of the user, whatever role is active, so the
    // status of the window stays with the approver.
    EXPECT_EQ(app.current_role(), QString("approver"));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
}

TEST_F(AppTest, RoleChosenAfterTheIdleLogoutClosedTheSessionIsIgnored) {
    // Created before the window, so that the idle timer of the window runs on this clock from the
    // start.
    vt::FakeClock clock;
    ui::App app(cfg, false);
    const UserSession u =
        add_user("legal1", "法務 一郎", {{"legal", dept_sales}, {"approver", std::nullopt}});
    log_in(app, u);

    // The switcher stays open until the idle logout fires underneath it; a role picked
    // afterwards must not give the logged-out window a role.
    QTimer::singleShot(0, [&] {
        auto* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        // Fifteen minutes, 900000 ms, pass while the dialog is open. The test does not set the
        // timeout itself, so it relies on the configured one being no longer than that.
        clock.advance(15 * 60 * 1000);
        // The dialog is still there after the logout, so its answer arrives for a user who is
        // gone; the window has to check the login again after the dialog returns.
        QTest::mouseClick(dlg->findChild<QPushButton*>("role_button_approver"), Qt::LeftButton);
    });
    trigger(app, "action_role_switch");
    EXPECT_EQ(
        prompts.log(),
        QStringList({"自動ログアウト|一定時間操作がなかったため、自動的にログアウトしました。"}));
    EXPECT_EQ(current_name(app), "login");
    EXPECT_FALSE(app.current_role().has_value());
    EXPECT_EQ(app.status_bar_text(), "ユーザー: ---  |  ロール: 未選択");

    // The next login's first role is no switch.
    log_in(app, u);
    EXPECT_EQ(current_name(app), "home_legal");
    // One logout from the idle timer and no role_switch, neither from the late choice nor from the
    // second login.
    EXPECT_EQ(audit_events(), QStringList({"logout|{}"}));
}

TEST_F(AppTest, PlainRequesterSeesOnlyOwnAndDepartmentCases) {
    const UserSession me = add_user("sales1", "営業 一郎", {{"requester", dept_sales}});
    const UserSession other = add_user("sales2", "営業 二郎", {{"requester", dept_other}});
    intake::with_retry(cfg, [&](intake::Connection& db) {
        // One statement with three placeholders for the case, its filer and its department; a
        // nullptr is stored as NULL.
        const QString sql = QStringLiteral(
            "INSERT INTO requests (request_id, status, requester_user_id, owner_department_id) "
            "VALUES (?, 'RECEIVED', ?, ?)");
        // Each row isolates one rule: the own case lies in the other department, and the
        // colleague's case in the department of the user, so each passes for one reason alone.
        util::exec(db, sql, QString("VQ-OWN"), me.user_id, dept_other);
        util::exec(db, sql, QString("VQ-DEPT"), other.user_id, dept_sales);
        util::exec(db, sql, QString("VQ-FOREIGN"), other.user_id, dept_other);
        util::exec(db, sql, QString("VQ-NODEPT"), other.user_id, nullptr);
        util::exec(db, sql, QString("VQ-NOFILER"), nullptr, dept_other);
    });
    ui::App app(cfg, false);
    log_in(app, me);
    // VQ-MISSING has no row and still opens: the restriction needs a recorded filer to refuse, and
    // it is left to the detail screen to deal with the absence.
    for (const char* id : {"VQ-OWN", "VQ-DEPT", "VQ-NOFILER", "VQ-MISSING"}) {
        app.show_detail(id);
        EXPECT_EQ(current_name(app), QString("detail_") + id);
    }
    EXPECT_TRUE(prompts.shown.empty());
    for (const char* id : {"VQ-FOREIGN", "VQ-NODEPT"}) {
        app.show_detail(id);
        // The screen last opened by the loop above is still showing after each refusal.
        EXPECT_EQ(current_name(app), "detail_VQ-MISSING") << id;
        // The check runs before the screen is built, so a refused case leaves nothing in the
        // cache.
        EXPECT_EQ(app.frame(QString("detail_") + id), nullptr);
    }
    EXPECT_EQ(prompts.log(), QStringList({"権限エラー|この案件を閲覧する権限がありません。",
                                          "権限エラー|この案件を閲覧する権限がありません。"}));
    EXPECT_TRUE(audit_events().isEmpty());

    // A requester who also approves is not restricted here.
    app.logout();
    const UserSession both =
        add_user("sales3", "営業 三郎", {{"requester", dept_sales}, {"approver", std::nullopt}});
    log_in(app, both);
    // The same case was refused above; filer and department are unchanged, and the added approver
    // role makes the difference.
    app.show_detail("VQ-FOREIGN");
    EXPECT_EQ(current_name(app), "detail_VQ-FOREIGN");
}

TEST_F(AppTest, IdleTimeoutLogsOutOnlyWithoutInput) {
    vt::FakeClock clock;
    cfg.idle_timeout_minutes = 15;
    ui::App app(cfg, false);
    // Shown so that the simulated key and mouse events are delivered as they would be to a user's
    // window.
    app.show();
    EXPECT_FALSE(app.idle_timer_active());  // nobody logged in: input arms nothing
    QTest::keyClick(&app, Qt::Key_A);
    EXPECT_FALSE(app.idle_timer_active());

    const UserSession u = add_user("legal1", "法務 一郎", {{"legal", dept_sales}});
    log_in(app, u);
    EXPECT_TRUE(app.idle_timer_active());

    const qint64 minute = 60 * 1000;
    // Input of each kind, in any window of the application, restarts the fifteen minutes.
    QWidget other_window;
    other_window.show();
    // Each pause is one minute short of the limit. Four of them make 56 minutes, far more than
    // fifteen, so the login survives only if every kind of input in between restarts the timer.
    clock.advance(14 * minute);
    QTest::keyClick(app.current_frame(), Qt::Key_B);
    clock.advance(14 * minute);
    QTest::mouseClick(&other_window, Qt::LeftButton);
    clock.advance(14 * minute);
    // Two different positions, so that the pointer really moves.
    QTest::mouseMove(app.current_frame(), QPoint(10, 10));
    QTest::mouseMove(app.current_frame(), QPoint(20, 30));
    clock.advance(14 * minute);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(current_name(app), "home_legal");
    EXPECT_TRUE(app.model().logged_in());

    // The last input was fourteen minutes ago, so this minute completes the fifteen and the timer
    // fires during the call.
    clock.advance(1 * minute);
    EXPECT_EQ(
        prompts.log(),
        QStringList({"自動ログアウト|一定時間操作がなかったため、自動的にログアウトしました。"}));
    EXPECT_EQ(prompts.last().kind, Kind::Info);
    EXPECT_FALSE(app.model().logged_in());
    EXPECT_FALSE(access::get_current_session().has_value());
    EXPECT_EQ(current_name(app), "login");
    // The logout has to stop the timer too, or it would fire again on the login screen; the hour
    // below would then bring a second message.
    EXPECT_FALSE(app.idle_timer_active());
    EXPECT_EQ(audit_events(true), QStringList({QString::number(u.user_id) + "|logout|{}"}));

    // Logged out, time passes without anything more.
    clock.advance(60 * minute);
    EXPECT_EQ(prompts.count(), 1);
}

TEST_F(AppTest, IdleLogoutIsOffAtZeroOrLess) {
    for (int minutes : {0, -1}) {
        // A clock of its own for each round, so a timer left by the previous window could not be
        // counted.
        vt::FakeClock clock;
        cfg.idle_timeout_minutes = minutes;
        ui::App app(cfg, false);
        // Adding 5 gives the logins idle5 and idle4: distinct, and without a minus sign.
        log_in(app, add_user(QStringLiteral("idle%1").arg(minutes + 5), "利用者",
                             {{"auditor", std::nullopt}}));
        QTest::keyClick(&app, Qt::Key_A);
        EXPECT_FALSE(app.idle_timer_active());
        // The timer must not be started at all; one with an interval of zero would fire at once
        // and log the user out.
        EXPECT_EQ(clock.active_timers(), 0);
        // A whole day, 86400000 ms, passes without input.
        clock.advance(24 * 60 * 60 * 1000);
        EXPECT_TRUE(app.model().logged_in());
        EXPECT_EQ(current_name(app), "home_auditor");
        app.logout();
    }
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(AppTest, CaptureModeStartsOnRoleSelectionWithoutLogin) {
    vt::FakeClock clock;
    ui::App app(cfg, true);
    EXPECT_EQ(current_name(app), "role_select");
    EXPECT_FALSE(app.model().logged_in());

    // These two need a real session, so capture mode refuses them: the settings with their notice
    // for non-administrators, the switcher with the login warning.
    trigger(app, "action_settings");
    trigger(app, "action_role_switch");
    EXPECT_EQ(
        prompts.log(),
        QStringList({"アクセス制限|"
                     "設定画面はシステム管理者のみ利用できます。\n管理者にお問い合わせください。",
                     "警告|ログインしていません。"}));

    // Every screen role check passes; the role selection goes with the first role chosen,
    // chosen from its own handler, where it must outlive the call.
    prompts.clear();
    // Guards the selection screen, so the test can tell when it is destroyed.
    QPointer<QWidget> select = app.current_frame();
    bool alive_in_handler = false;
    // A direct invocation runs the function at once with the screen as its context, like a click
    // handler of the screen. Deleting the screen inside the call would leave the handler running
    // on a destroyed object, so the window has to defer it.
    QMetaObject::invokeMethod(
        select.data(),
        [&] {
            app.set_role_and_navigate("auditor");
            alive_in_handler = !select.isNull();
        },
        Qt::DirectConnection);
    EXPECT_TRUE(alive_in_handler);
    // The deferred deletion takes place here, after the handler has returned.
    flush_deletes();
    EXPECT_TRUE(select.isNull());
    EXPECT_EQ(current_name(app), "home_auditor");
    // Another role's home opens while auditor is the active role, since the screen checks let
    // everything through in this mode.
    app.show_home_requester();
    EXPECT_EQ(current_name(app), "home_requester");
    app.show_detail("VQ-2026-900001");
    EXPECT_EQ(current_name(app), "detail_VQ-2026-900001");
    EXPECT_EQ(app.frame("role_select"), nullptr);
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
    // No user is logged in, so input does not arm the idle timer and a capture session is not
    // interrupted.
    QTest::keyClick(&app, Qt::Key_A);
    EXPECT_FALSE(app.idle_timer_active());
    // Choosing a role is not recorded either, as there is no process session to attribute it to.
    EXPECT_TRUE(audit_events().isEmpty());
}

}  // namespace
