// The main window's rules without widgets: roles and labels, landing screens, the guards of
// every screen for every role with their refusal texts, what a role change drops, the role
// switcher and the status bar.
#include "ui/shell/app_model.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

using namespace varrow;
using access::RoleCode;
using access::UserSession;
using ui::AppModel;
using ui::Notice;
using ui::ScreenKey;
using ui::ScreenRoles;
using ui::UiRole;

namespace {

// Builds a session whose fields agree: the first role becomes the primary one and the
// administrator flag follows from the role list. With the default id 7 the login is u7 and the
// display name 利用者7, which the status bar tests expect.
UserSession session_with(const QStringList& roles, qint64 user_id = 7,
                         const QList<qint64>& depts = {}) {
    UserSession s;
    s.user_id = user_id;
    s.login_id = QStringLiteral("u%1").arg(user_id);
    s.display_name = QStringLiteral("利用者%1").arg(user_id);
    s.role_codes = roles;
    s.primary_role = roles.isEmpty() ? QString() : roles.first();
    s.department_ids = depts;
    s.is_system_admin = roles.contains(RoleCode::SYSTEM_ADMIN);
    return s;
}

TEST(AppModelRoles, InterfaceRolesAndLabels) {
    // Stored role codes and interface roles are two vocabularies. The code legal becomes
    // legal_staff, while the other codes tried here keep their spelling.
    EXPECT_EQ(ui::role_code_to_ui("legal"), "legal_staff");
    EXPECT_EQ(ui::role_code_to_ui("requester"), "requester");
    EXPECT_EQ(ui::role_code_to_ui("system_admin"), "system_admin");
    EXPECT_EQ(ui::role_code_to_ui("sales"), "sales");  // unknown codes pass through

    // An unset role and an empty one are different states: nullopt reads 未選択, the empty string
    // stays empty. Any other text without a label is returned as it came.
    const std::vector<std::pair<std::optional<QString>, QString>> labels = {
        {QString("requester"), "担当者"},
        {QString("legal_staff"), "法務担当者"},
        {QString("legal_manager"), "法務責任者"},
        {QString("approver"), "決裁者"},
        {QString("auditor"), "監査"},
        {QString("system_admin"), "システム管理者"},
        {std::nullopt, "未選択"},
        {QString(""), ""},
        {QString("legal"), "legal"},  // the stored code has no window label
    };
    for (const auto& [role, label] : labels) EXPECT_EQ(ui::role_label(role), label);

    EXPECT_TRUE(ui::is_legal_role(QString("legal_staff")));
    EXPECT_TRUE(ui::is_legal_role(QString("legal_manager")));
    // The test takes interface roles, so a stored code has to go through role_code_to_ui first;
    // legal passed directly is refused.
    EXPECT_FALSE(ui::is_legal_role(QString("legal")));
    EXPECT_FALSE(ui::is_legal_role(std::nullopt));
}

TEST(AppModelRoles, LandingRoleAfterLogin) {
    struct Case {
        QStringList roles;
        QString primary;
        QString expected;
    };
    // An administrator who also has a business role lands on that role: system_admin with legal
    // gives legal_staff, and with auditor before approver gives auditor. A primary role other than
    // administrator stands, so approver with legal stays approver.
    const std::vector<Case> cases = {
        {{"requester"}, "requester", "requester"},
        {{"legal"}, "legal", "legal_staff"},
        {{"system_admin", "legal"}, "system_admin", "legal_staff"},
        {{"system_admin", "auditor", "approver"}, "system_admin", "auditor"},
        {{"system_admin"}, "system_admin", "system_admin"},
        {{"approver", "legal"}, "approver", "approver"},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        UserSession s = session_with(c.roles);
        // The table states the primary role itself, so each row shows the complete input of the
        // decision.
        s.primary_role = c.primary;
        EXPECT_EQ(ui::landing_role(s), c.expected) << c.roles.join(',').toStdString();
    }
}

TEST(AppModelRoles, HomeOfEachRole) {
    using ui::Home;
    EXPECT_EQ(ui::home_of(QString("requester")), Home::Requester);
    EXPECT_EQ(ui::home_of(QString("legal_staff")), Home::Legal);
    EXPECT_EQ(ui::home_of(QString("legal_manager")), Home::Legal);
    EXPECT_EQ(ui::home_of(QString("approver")), Home::Approver);
    EXPECT_EQ(ui::home_of(QString("auditor")), Home::Auditor);
    EXPECT_EQ(ui::home_of(QString("system_admin")), Home::Admin);
    // The empty role is what a user without roles lands on, so this screen is reached in normal
    // use.
    EXPECT_EQ(ui::home_of(QString("")), Home::Top);
    // A stored code passed without conversion ends on the general screen and not on the legal one.
    EXPECT_EQ(ui::home_of(QString("legal")), Home::Top);
    EXPECT_EQ(ui::home_of(std::nullopt), Home::Top);
}

TEST(AppModelScreens, LifetimesAndWhatARoleChangeDrops) {
    using ui::Lifetime;
    // These screens are kept and shown again, so whatever they display has to be refreshed on
    // showing and not just on construction.
    for (const QString& k :
         {ScreenKey::HOME_REQUESTER, ScreenKey::HOME_LEGAL, ScreenKey::HOME_APPROVER,
          ScreenKey::HOME_AUDITOR, ScreenKey::TOP, ScreenKey::ROLE_SELECT})
        EXPECT_EQ(ui::lifetime_of(k), Lifetime::CreatedOnce) << k.toStdString();
    // Detail keys contain the case number, so their lifetime cannot be found by comparing with a
    // fixed list of complete keys.
    for (const QString& k :
         {ScreenKey::SETUP, ScreenKey::LOGIN, ScreenKey::PASSWORD_CHANGE, ScreenKey::ADMIN,
          ScreenKey::NEW_REQUEST, ScreenKey::detail("VQ-1"), ScreenKey::audit_detail("VQ-1")})
        EXPECT_EQ(ui::lifetime_of(k), Lifetime::Rebuilt) << k.toStdString();

    // login, setup and password_change stay, everything else goes, in the order of the input. This
    // is independent of the lifetime: admin is rebuilt and top is created once, yet both are
    // dropped.
    const QStringList cached = {"login",       "home_legal", "detail_VQ-2026-000001",
                                "setup",       "top",        "password_change",
                                "role_select", "admin",      "audit_detail_X"};
    EXPECT_EQ(ui::keys_dropped_on_role_change(cached),
              QStringList({"home_legal", "detail_VQ-2026-000001", "top", "role_select", "admin",
                           "audit_detail_X"}));
}

TEST(AppModelState, LoginRoleChangesAndLogout) {
    AppModel m;
    EXPECT_FALSE(m.logged_in());
    EXPECT_EQ(m.status_text(), "ユーザー: ---  |  ロール: 未選択");

    // legal is listed first and so is the primary role, which makes legal_staff the landing role.
    const UserSession s = session_with({"legal", "approver"});
    // begin_login returns the landing role without setting it; the caller passes it to set_role.
    // That is why the change just below still has no previous role.
    EXPECT_EQ(m.begin_login(s), "legal_staff");
    EXPECT_TRUE(m.logged_in());
    EXPECT_EQ(m.current_user(), "利用者7");

    // The first role after login is no switch.
    ui::RoleChange first = m.set_role("legal_staff", true);
    EXPECT_FALSE(first.previous.has_value());
    EXPECT_FALSE(first.audit.has_value());
    EXPECT_TRUE(m.is_legal());
    EXPECT_EQ(m.status_text(), "ユーザー: 利用者7  |  ロール: 法務担当者");

    ui::RoleChange second = m.set_role("approver", true);
    // The audit entry is handed back and not written here, so a caller that ignores the result
    // loses the record of the switch.
    ASSERT_TRUE(second.audit.has_value());
    EXPECT_EQ(second.audit->event_type, "role_switch");
    // The comparison covers the serialized line, so the order of the keys and the spaces after the
    // colons are fixed as well.
    EXPECT_EQ(util::json_line(second.audit->detail),
              R"({"from": "legal_staff", "to": "approver"})");
    EXPECT_FALSE(m.is_legal());

    // An entry needs three things together: a previous non-empty role, a different new one and a
    // process session. The next two lines each remove one of them.
    EXPECT_FALSE(m.set_role("approver", true).audit.has_value());  // same role
    EXPECT_FALSE(m.set_role("auditor", false).audit.has_value());  // no process session
    EXPECT_TRUE(m.set_role("legal_manager", true).audit.has_value());
    EXPECT_TRUE(m.is_legal());

    // Logging out clears the role as well as the user; otherwise the first role of the next login
    // would look like a switch.
    m.end_login();
    EXPECT_FALSE(m.logged_in());
    EXPECT_FALSE(m.current_role().has_value());
    EXPECT_FALSE(m.is_legal());
    EXPECT_EQ(m.status_text(), "ユーザー: ---  |  ロール: 未選択");

    // A user without roles lands on the empty role, which the status bar shows as nothing.
    m.begin_login(session_with({}));
    // The empty role counts as set, so the label after the colon is blank and not 未選択.
    m.set_role("", true);
    EXPECT_EQ(m.status_text(), "ユーザー: 利用者7  |  ロール: ");
    // From the empty role to another is no switch either.
    EXPECT_FALSE(m.set_role("requester", true).audit.has_value());
}

// Every screen's role check for a user holding one role.
TEST(AppModelGuards, ScreenRoleTableForEveryScreenAndRole) {
    // required holds stored role codes, while name is the text that appears in the refusal and in
    // its audit entry.
    struct Screen {
        QStringList required;
        QString name;
    };
    const std::vector<Screen> screens = {
        {ScreenRoles::HOME_REQUESTER, "home_requester"},
        {ScreenRoles::HOME_LEGAL, "home_legal"},
        {ScreenRoles::HOME_APPROVER, "home_approver"},
        {ScreenRoles::HOME_AUDITOR, "home_auditor"},
        {ScreenRoles::AUDIT_DETAIL, "audit_detail"},
        {ScreenRoles::NEW_REQUEST, "new_request"},
    };
    // Expected passes per screen, in RoleCode::ALL order.
    const std::map<QString, QStringList> passes = {
        {"home_requester", {"requester", "system_admin"}},
        {"home_legal", {"legal", "legal_manager", "system_admin"}},
        {"home_approver", {"approver", "system_admin"}},
        {"home_auditor", {"auditor", "system_admin"}},
        {"audit_detail", {"auditor", "system_admin"}},
        {"new_request", {"requester", "system_admin"}},
    };
    for (const auto& screen : screens) {
        // A fresh model per pair keeps one login from influencing the next check.
        for (const QString& role : RoleCode::ALL) {
            AppModel m;
            const UserSession s = session_with({role});
            m.begin_login(s);
            const ui::Verdict v = m.check_screen_role(&s, screen.required, screen.name);
            // RoleCode::ALL drives the loop, so a newly added code counts as refused on each
            // screen until the table above lists it.
            const bool expected = passes.at(screen.name).contains(role);
            EXPECT_EQ(v.allowed, expected)
                << screen.name.toStdString() << " " << role.toStdString();
            // Allowed pairs end here; what follows describes a refusal in full, both the message
            // for the user and the entry for the audit log.
            if (expected) continue;
            ASSERT_TRUE(v.notice.has_value());
            EXPECT_EQ(v.notice->kind, Notice::Kind::Error);
            EXPECT_EQ(v.notice->title, "権限エラー");
            EXPECT_EQ(v.notice->text,
                      "この画面にアクセスする権限がありません。\n(" + screen.name + ")");
            ASSERT_TRUE(v.audit.has_value());
            EXPECT_EQ(v.audit->event_type, "unauthorized_access_denied");
            // The expected line is pieced together from raw strings around the screen name. For
            // home_legal it reads {"screen_name": "home_legal", "attempted_action":
            // "screen_access"}.
            EXPECT_EQ(util::json_line(v.audit->detail),
                      QStringLiteral(R"({"screen_name": ")") + screen.name +
                          QStringLiteral(R"(", "attempted_action": "screen_access"})"));
        }
    }
}

TEST(AppModelGuards, NotLoggedInAndCaptureMode) {
    AppModel out;
    // The session holds the administrator role, which passes all the role checks, so these
    // refusals can come only from the missing login of the window.
    const UserSession process = session_with({"system_admin"});
    // A process session alone (the forced password change) is not a login to the window.
    for (const ui::Verdict& v :
         {out.check_screen_role(&process, ScreenRoles::HOME_LEGAL, "home_legal"),
          out.check_logged_in(), out.check_admin(&process), out.check_settings(&process),
          out.check_detail(&process, std::nullopt), out.check_password_change(false)}) {
        // Login is tested before the role, so each guard gives the same warning here, even those
        // with their own wording for a wrong role. Nothing is audited at this stage.
        EXPECT_FALSE(v.allowed);
        ASSERT_TRUE(v.notice.has_value());
        EXPECT_EQ(v.notice->kind, Notice::Kind::Warning);
        EXPECT_EQ(v.notice->title, "警告");
        EXPECT_EQ(v.notice->text, "ログインしていません。");
        EXPECT_FALSE(v.audit.has_value());
    }
    // The forced password change comes before the login is complete, so it has to be allowed
    // without one; the voluntary change in the list above is not.
    EXPECT_TRUE(out.check_password_change(true).allowed);
    EXPECT_EQ(out.role_switcher(&process).notice->text, "ログインしていません。");

    // Capture mode stands in for the login and for the screen roles, hence the null sessions that
    // pass below.
    AppModel capture(true);
    EXPECT_TRUE(
        capture.check_screen_role(nullptr, ScreenRoles::HOME_AUDITOR, "home_auditor").allowed);
    EXPECT_TRUE(capture.check_logged_in().allowed);
    // The owner given here is neither filer nor department of anyone present, so the case
    // restriction is off too.
    EXPECT_TRUE(capture.check_detail(nullptr, ui::RequestOwner{1, 2}).allowed);
    // Without a session the administrator tests still refuse, and nobody can switch roles.
    EXPECT_EQ(capture.check_admin(nullptr).notice->text, "システム管理者権限がありません。");
    // The settings refusal is an information box with its own title, unlike the error box of the
    // administrator screen, although both test the same role.
    const ui::Verdict settings = capture.check_settings(nullptr);
    EXPECT_EQ(settings.notice->kind, Notice::Kind::Info);
    EXPECT_EQ(settings.notice->title, "アクセス制限");
    EXPECT_EQ(settings.notice->text,
              "設定画面はシステム管理者のみ利用できます。\n管理者にお問い合わせください。");
    // The switcher lists the roles of a session, so without one it has nothing to offer, even in
    // capture mode.
    EXPECT_EQ(capture.role_switcher(nullptr).notice->title, "警告");
}

TEST(AppModelGuards, AdministratorScreens) {
    AppModel m;
    const UserSession legal = session_with({"legal"});
    m.begin_login(legal);
    const ui::Verdict admin = m.check_admin(&legal);
    EXPECT_FALSE(admin.allowed);
    EXPECT_EQ(admin.notice->kind, Notice::Kind::Error);
    EXPECT_EQ(admin.notice->title, "権限エラー");
    EXPECT_EQ(admin.notice->text, "システム管理者権限がありません。");
    // Unlike the screen role check, the administrator check leaves no audit entry when it refuses.
    EXPECT_FALSE(admin.audit.has_value());
    EXPECT_EQ(m.check_settings(&legal).notice->title, "アクセス制限");

    // No new login follows: the guards read the roles from the session passed in, so the same
    // model answers differently for another session.
    const UserSession root = session_with({"requester", "system_admin"});
    EXPECT_TRUE(m.check_admin(&root).allowed);
    EXPECT_TRUE(m.check_settings(&root).allowed);
}

TEST(AppModelGuards, PlainRequesterRestrictionOfCaseDetail) {
    const QList<qint64> my_depts = {10, 11};
    // The role appears twice, as it does when it is granted for two departments. It still counts
    // as a requester without further roles, so the number of entries must not be used as the test.
    const UserSession plain = session_with({"requester", "requester"}, 7, my_depts);
    struct Case {
        const char* what;
        std::optional<ui::RequestOwner> owner;
        bool allowed;
    };
    // The filer is compared first: 7 is the user, so department 99 does not matter. For filer 8
    // the department decides: 11 is in the list, 99 is not, and a missing one matches nothing.
    // Without a recorded filer or without the request there is nothing to refuse on.
    const std::vector<Case> cases = {
        {"own case", ui::RequestOwner{7, 99}, true},
        {"another's case in my department", ui::RequestOwner{8, 11}, true},
        {"another's case in another department", ui::RequestOwner{8, 99}, false},
        {"another's case without a department", ui::RequestOwner{8, std::nullopt}, false},
        {"no recorded filer", ui::RequestOwner{std::nullopt, 99}, true},
        {"missing request", std::nullopt, true},
    };
    AppModel m;
    m.begin_login(plain);
    for (const auto& c : cases) {
        const ui::Verdict v = m.check_detail(&plain, c.owner);
        EXPECT_EQ(v.allowed, c.allowed) << c.what;
        // A refused case produces a message but no audit entry.
        if (!c.allowed) {
            EXPECT_EQ(v.notice->title, "権限エラー");
            EXPECT_EQ(v.notice->text, "この案件を閲覧する権限がありません。");
            EXPECT_FALSE(v.audit.has_value());
        }
    }
    // Any further role lifts the restriction.
    for (const char* other : {"approver", "legal", "legal_manager", "auditor", "system_admin"}) {
        // The owner is that of the refused row above, so the added role is the one thing that
        // changes the answer.
        const UserSession s = session_with({"requester", other}, 7, my_depts);
        EXPECT_TRUE(m.check_detail(&s, ui::RequestOwner{8, 99}).allowed) << other;
    }
}

TEST(AppModelSwitcher, EntriesCurrentRoleAndAdministratorButton) {
    AppModel m;
    // The entries follow the order of the grants, with the stored codes turned into interface
    // roles and repeats removed.
    const UserSession s = session_with({"system_admin", "legal", "approver", "legal"});
    m.begin_login(s);
    m.set_role("legal_staff", true);
    ui::RoleSwitcherPlan plan = m.role_switcher(&s);
    EXPECT_FALSE(plan.notice.has_value());
    ASSERT_EQ(plan.entries.size(), 3u);  // the second legal grant is the same choice
    EXPECT_EQ(plan.entries[0].ui_role, "system_admin");
    EXPECT_EQ(plan.entries[0].text, "システム管理者");
    EXPECT_TRUE(plan.entries[0].enabled);
    EXPECT_EQ(plan.entries[1].ui_role, "legal_staff");
    // The active role stays in the list for orientation, but is marked and cannot be picked.
    EXPECT_EQ(plan.entries[1].text, "法務担当者（現在）");
    EXPECT_FALSE(plan.entries[1].enabled);
    EXPECT_EQ(plan.entries[2].text, "決裁者");
    // The button is for administrators who work in another role; once system_admin is the active
    // role it disappears, as checked next.
    EXPECT_TRUE(plan.show_admin_button);

    m.set_role("system_admin", true);
    EXPECT_FALSE(m.role_switcher(&s).show_admin_button);

    const UserSession two = session_with({"requester", "auditor"});
    EXPECT_FALSE(m.role_switcher(&two).show_admin_button);

    // A repeated role collapses to one choice before the count is taken, so two legal grants are
    // as little to switch between as one or none.
    for (const QStringList& roles :
         {QStringList{"legal"}, QStringList{"legal", "legal"}, QStringList{}}) {
        const UserSession one = session_with(roles);
        const ui::RoleSwitcherPlan none = m.role_switcher(&one);
        ASSERT_TRUE(none.notice.has_value());
        EXPECT_EQ(none.notice->kind, Notice::Kind::Info);
        EXPECT_EQ(none.notice->title, "ロール切替");
        EXPECT_EQ(none.notice->text, "切替可能なロールがありません。");
        // Notice and entries exclude each other here, so a caller can test the notice first and
        // open the dialog only when there is none.
        EXPECT_TRUE(none.entries.empty());
    }
}

TEST(AppModelIdle, TimeoutFixedAtConstructionAndArmedOnlyWhileLoggedIn) {
    // The setting is in minutes and the timer in milliseconds: 15 * 60 * 1000 = 900000.
    EXPECT_EQ(AppModel(false, 15).idle_timeout_ms(), 900000);
    // Zero and negative values switch the idle logout off, even with a user logged in.
    for (int off : {0, -5}) {
        AppModel m(false, off);
        m.begin_login(session_with({"legal"}));
        EXPECT_FALSE(m.idle_enabled());
        EXPECT_FALSE(m.idle_should_arm());
    }
    AppModel m(false, 1);
    // Being enabled is not enough: the timer may run from login to logout, so nothing is armed on
    // the login screen.
    EXPECT_FALSE(m.idle_should_arm());
    m.begin_login(session_with({"legal"}));
    EXPECT_TRUE(m.idle_should_arm());
    m.end_login();
    EXPECT_FALSE(m.idle_should_arm());
}

TEST(AppModelTexts, VersionFallback) {
    // The version and the build are literal here, so this expectation has to change together with
    // the text.
    EXPECT_EQ(ui::about_fallback_text(),
              "Varrow v1.0.5\nbuild 20260503-v105\n\n法務受付管理システム");
}

}  // namespace
