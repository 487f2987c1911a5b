// Saving users without widgets: the checks in order, the user row, the grants and the
// authentication events a save writes, the last administrator, the session check, unlock and
// password reset, and the rows of the user list.
#include "ui/admin/user_edit_model.h"

#include <gtest/gtest.h>

#include "access/password.h"
#include "admin_fixture.h"
#include "intake/db.h"
#include "util/sql.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

// Checks that saving a user writes the row, the role grants and the audit events together, or
// nothing when a check refuses. A test opens a model on a new or existing user, fills a form,
// saves it and then compares the tables and the events added since a remembered id. Further tests
// cover unlocking, password resets and the user list, which work without the edit model. NOW is
// handed to the code under test in place of the clock, so lock times can be compared exactly.
// Tests that clear the session do so to reach the rights check.
const QDateTime NOW(QDate(2026, 5, 1), QTime(9, 0));

class UserModelTest : public vt::AdminDbTest {
  protected:
    // The result is dereferenced unchecked, so the code must name a role that exists in the test
    // database.
    qint64 role(const QString& code) { return access::RoleRepo::get_by_code(cfg, code)->id; }

    // Returns a form that passes the checks when the login id is free and the roles and
    // departments fit together. The blanks around the email are deliberate: the stored value must
    // come out trimmed. Role ids keep the order of the codes given.
    UserForm new_form(const QString& login, QList<QString> roles, QList<qint64> depts) {
        UserForm f;
        f.login_id = login;
        f.display_name = QStringLiteral("新人 太郎");
        f.email = QStringLiteral(" taro@example.com ");
        f.job_title = QStringLiteral("主任");
        f.password = QStringLiteral("password1");
        for (const QString& r : roles) f.role_ids << role(r);
        f.dept_ids = depts;
        return f;
    }

    // The form the dialog would show for an existing user, unchanged.
    UserForm form_of(const UserEditModel& m) {
        // Needs a model opened on an existing user, because user() is dereferenced. The password
        // is left untouched, as an edit does not set one.
        UserForm f;
        f.login_id = m.user()->login_id;
        f.display_name = m.user()->display_name;
        f.email = m.user()->email;
        f.job_title = m.user()->job_title;
        f.active = m.user()->is_active;
        f.role_ids = m.held_role_ids();
        f.dept_ids = m.held_dept_ids();
        f.primary_role_id = m.held_primary_role_id();
        return f;
    }

    // Lists the grants in the order they were inserted. The LEFT JOIN keeps grants without a
    // department, which appear as "-"; an inner join would drop them.
    QStringList grants(qint64 user_id) {
        return sql(QStringLiteral("SELECT r.role_code, COALESCE(d.department_code, '-'), "
                                  "ur.is_primary FROM user_roles ur JOIN roles r ON r.id = "
                                  "ur.role_id LEFT JOIN departments d ON d.id = ur.department_id "
                                  "WHERE ur.user_id = %1 ORDER BY ur.id")
                       .arg(user_id));
    }
};

TEST_F(UserModelTest, NewUserWithTwoRolesWritesRowGrantsAndEventsInOrder) {
    UserEditModel m(cfg, std::nullopt, NOW);
    // The login id carries blanks to be trimmed. The departments are passed with legal first, yet
    // the grants below start with dept_001, which is sales, so the order of the form does not
    // decide the order of the rows.
    UserForm f = new_form(QStringLiteral("  sato  "), {"requester", "approver"}, {legal, sales});
    f.primary_role_id = role("requester");
    const UserSaveResult r = m.save(cfg, f);
    ASSERT_TRUE(r.saved) << r.error.toStdString();
    const qint64 id = *r.user_id;

    // A new user is active and must change the password at the next login. Only the length of the
    // hash is compared here; the password itself is verified against the stored hash and salt
    // below.
    EXPECT_EQ(sql(QStringLiteral("SELECT login_id, display_name, email, job_title, is_active, "
                                 "force_password_change, length(password_hash) FROM users "
                                 "WHERE id = %1")
                      .arg(id)),
              QStringList{"sato|新人 太郎|taro@example.com|主任|1|1|64"});
    const auto stored = access::UserRepo::get_by_id(cfg, id);
    EXPECT_TRUE(access::verify_password("password1", stored->password_hash, stored->password_salt));
    // One grant per ticked department for the department-dependent role (in the dialog's name
    // order), the first flagged primary; the approver without a department.
    EXPECT_EQ(grants(id), (QStringList{"requester|dept_001|1", "requester|dept_002|0",
                                       "approver|-|0"}));
    const QString uid = QString::number(admin.user_id);
    // There is one role_granted event per role, not per row: requester has two grants but a single
    // event. The acting user is the administrator, while the new user appears as the target.
    EXPECT_EQ(sql("SELECT user_id, event_type, event_detail_json FROM auth_audit_logs ORDER BY id"),
              (QStringList{
                  uid + QStringLiteral("|user_created|{\"target_user_id\": %1, \"login_id\": \"sato\"}")
                            .arg(id),
                  uid + QStringLiteral("|role_granted|{\"target_user_id\": %1, \"role\": \"requester\"}")
                            .arg(id),
                  uid + QStringLiteral("|role_granted|{\"target_user_id\": %1, \"role\": \"approver\"}")
                            .arg(id),
              }));
}

TEST_F(UserModelTest, EditWritesOnlyTheDifferenceAndDisablingRepeatsItsEvent) {
    const access::UserSession u = add_user("suzuki", "鈴木", {{"requester", sales},
                                                             {"legal", sales}});
    // Taken after add_user, so whatever the setup wrote stays out of the comparison.
    const qint64 before = last_event_id();
    {
        UserEditModel m(cfg, u.user_id, NOW);
        UserForm f = form_of(m);
        // legal stays ticked, requester goes, auditor comes, the primary moves to legal.
        f.role_ids = {role("legal"), role("auditor")};
        f.primary_role_id = role("legal");
        ASSERT_TRUE(m.save(cfg, f).saved);
    }
    const QString id = QString::number(u.user_id);
    // Grants are reported before revocations. The kept legal role has no event, although its
    // primary flag changes. A grant names the role by its code, a revocation by its id.
    EXPECT_EQ(events_after(before),
              (QStringList{
                  "user_updated|{\"target_user_id\": " + id + ", \"is_active\": true}",
                  "role_granted|{\"target_user_id\": " + id + ", \"role\": \"auditor\"}",
                  "role_revoked|{\"target_user_id\": " + id + ", \"role_id\": " +
                      QString::number(role("requester")) + "}",
              }));
    // The legal row is still ahead of auditor in insertion order. The new role takes the
    // department that is still ticked, sales.
    EXPECT_EQ(grants(u.user_id), (QStringList{"legal|dept_001|1", "auditor|dept_001|0"}));

    // Saved inactive twice: both saves write user_updated and user_disabled.
    for (int i = 0; i < 2; ++i) {
        const qint64 mark = last_event_id();
        // A fresh model reads the user again, so the second round starts from a user who is
        // already inactive.
        UserEditModel m(cfg, u.user_id, NOW);
        UserForm f = form_of(m);
        f.active = false;
        ASSERT_TRUE(m.save(cfg, f).saved);
        EXPECT_EQ(events_after(mark),
                  (QStringList{"user_updated|{\"target_user_id\": " + id + ", \"is_active\": false}",
                               "user_disabled|{\"target_user_id\": " + id + "}"}));
    }
    EXPECT_EQ(sql("SELECT is_active FROM users WHERE id = " + id), QStringList{"0"});
}

// One refused save: change alters an otherwise valid form, or the session, and error is the exact
// message expected.
struct Refusal {
    const char* name;
    std::function<void(UserForm&)> change;
    QString error;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it, failures would print the parameter as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class UserSaveRefusal : public UserModelTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UserSaveRefusal, ShowsItsMessageAndWritesNothing) {
    // Occupies the login id that the LoginIdInUse case asks for.
    add_user("taken", "既存", {{"requester", sales}});
    const QStringList users_before = sql("SELECT id FROM users");
    const qint64 events_before = last_event_id();
    UserEditModel m(cfg, std::nullopt, NOW);
    UserForm f = new_form("newbie", {"requester"}, {sales});
    // The change runs after the model is built, so clearing the session affects save() only.
    GetParam().change(f);
    const UserSaveResult r = m.save(cfg, f);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.error, GetParam().error);
    EXPECT_EQ(sql("SELECT id FROM users"), users_before);
    EXPECT_EQ(last_event_id(), events_before);
}

// The cases follow the order in which save() checks. SevenCharactersWithBlanks has five letters
// and two blanks, so blanks count towards the length but do not reach eight. The last argument
// turns each name into part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    InOrder, UserSaveRefusal,
    ::testing::Values(
        Refusal{"BlankDisplayNameBeforeAnythingElse",
                [](UserForm& f) {
                    // Name, role and login id are all missing at once, so the message shows which
                    // check comes first.
                    f.display_name = "   ";
                    f.role_ids.clear();
                    f.login_id.clear();
                },
                user_texts::NAME_REQUIRED},
        Refusal{"NoRole", [](UserForm& f) { f.role_ids.clear(); }, user_texts::ROLE_REQUIRED},
        Refusal{"DependentRoleWithoutDepartment", [](UserForm& f) { f.dept_ids.clear(); },
                user_texts::DEPT_REQUIRED},
        Refusal{"BlankLoginId", [](UserForm& f) { f.login_id = "  "; },
                user_texts::LOGIN_REQUIRED},
        Refusal{"SevenCharactersWithBlanks", [](UserForm& f) { f.password = " abc de"; },
                QStringLiteral("パスワードは8文字以上で入力してください。")},
        Refusal{"LoginIdInUse", [](UserForm& f) { f.login_id = " taken "; },
                QStringLiteral("エラー: ログインID「taken」は既に使用されています。")},
        Refusal{"NoSessionRights",
                [](UserForm&) { access::clear_current_session(); },
                QStringLiteral("システム管理者権限がありません。")}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(UserModelTest, EightCharactersCountingBlanksAndIndependentRolesNeedNoDepartment) {
    UserEditModel m(cfg, std::nullopt, NOW);
    UserForm f = new_form("kessai", {"approver", "system_admin"}, {});
    // Five digits and three blanks make exactly eight characters, the shortest length accepted; a
    // trimmed password would have only six and be refused.
    f.password = " 1234 6 ";
    const UserSaveResult r = m.save(cfg, f);
    ASSERT_TRUE(r.saved) << r.error.toStdString();
    // No primary chosen: no grant is primary.
    EXPECT_EQ(grants(*r.user_id), (QStringList{"approver|-|0", "system_admin|-|0"}));
    const auto rows = load_user_rows(cfg, NOW);
    // The list also holds the fixture's administrator, so the new user is looked up by login id.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [](const auto& row) { return row.login_id == "kessai"; });
    ASSERT_NE(it, rows.end());
    // Grants without a department show this dash in the list.
    EXPECT_EQ(it->departments, QStringLiteral("―"));
    EXPECT_EQ(it->roles, QStringLiteral("決裁者, システム管理者"));
}

TEST_F(UserModelTest, LastActiveAdministratorStays) {
    // The model is opened on the signed-in administrator and reused for each save in this test; a
    // refused save must leave it usable.
    UserEditModel self(cfg, admin.user_id, NOW);
    const qint64 before = last_event_id();
    // There are two ways to lose the last administrator, dropping the role and deactivating the
    // account, and both must be refused with the same message.
    for (const bool untick_role : {true, false}) {
        UserForm f = form_of(self);
        if (untick_role)
            f.role_ids = {role("approver")};
        else
            f.active = false;
        const UserSaveResult r = self.save(cfg, f);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.error, QStringLiteral("有効なシステム管理者が1名以上必要です。"));
    }
    EXPECT_EQ(last_event_id(), before);
    // Checked in the tables as well, since an error message alone would not show that nothing was
    // written.
    EXPECT_EQ(grants(admin.user_id), QStringList{"system_admin|-|1"});
    EXPECT_EQ(sql(QStringLiteral("SELECT is_active FROM users WHERE id = %1").arg(admin.user_id)),
              QStringList{"1"});

    // With a second administrator the same save goes through and rebuilds the own session.
    add_user("admin2", "管理者2", {{"system_admin", std::nullopt}});
    UserForm f = form_of(self);
    f.role_ids = {role("approver")};
    const UserSaveResult r = self.save(cfg, f);
    ASSERT_TRUE(r.saved) << r.error.toStdString();
    EXPECT_TRUE(r.session_rebuilt);
    // The administrator has given up the own role, so the live session must lose its rights at
    // once rather than at the next login.
    const auto s = access::get_current_session();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->role_codes, QStringList{"approver"});
    EXPECT_FALSE(s->is_system_admin);
}

TEST_F(UserModelTest, LockedDatabaseLeavesNoRow) {
    // Two attempts with a wait of 50 ms keep the test short, since the lock is held for the whole
    // save.
    cfg.retry_max_attempts = 2;
    intake::set_lock_wait_ms_for_tests(50);
    const qint64 before = last_event_id();
    UserEditModel m(cfg, std::nullopt, NOW);
    UserSaveResult r;
    {
        SQLite::Database other(cfg.resolved_db_path().toStdString(), SQLite::OPEN_READWRITE);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the save
        // on its own connection cannot get it.
        other.exec("BEGIN IMMEDIATE");
        r = m.save(cfg, new_form("locked", {"requester"}, {sales}));
        other.exec("ROLLBACK");
    }
    // This wait is not part of cfg, so it is set back by hand before the results are checked.
    intake::set_lock_wait_ms_for_tests(10000);
    EXPECT_FALSE(r.saved);
    // Only the prefix is compared; the rest of the message depends on the database error.
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("エラー: "))) << r.error.toStdString();
    EXPECT_TRUE(sql("SELECT id FROM users WHERE login_id = 'locked'").isEmpty());
    EXPECT_EQ(last_event_id(), before);
}

TEST_F(UserModelTest, UnlockAndResetWriteTheirRowsAndEvents) {
    const access::UserSession u = add_user("locked1", "ロック", {{"requester", sales}});
    // Puts the user into the locked state, until one hour after NOW. It is a lambda because the
    // first unlock clears the lock and the second needs it again.
    auto lock = [&] {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("UPDATE users SET locked_until = '2026-05-01 10:00:00', "
                                      "failed_login_count = 5 WHERE id = ?"),
                       u.user_id);
        });
    };
    lock();
    const auto user = access::UserRepo::get_by_id(cfg, u.user_id);
    EXPECT_TRUE(is_locked(*user, NOW));
    // 3600 seconds after 09:00 is exactly 10:00, the value of locked_until: at that moment the
    // lock no longer holds.
    EXPECT_FALSE(is_locked(*user, NOW.addSecs(3600)));
    const qint64 before = last_event_id();
    unlock_user_audited(cfg, *user, true);
    lock();
    // With false the event has no "via" entry; otherwise both calls write the same event.
    unlock_user_audited(cfg, *user, false);
    const QString id = QString::number(u.user_id);
    EXPECT_EQ(events_after(before),
              (QStringList{"user_unlocked|{\"target_user_id\": " + id +
                               ", \"target_login_id\": \"locked1\", \"via\": \"toolbar\"}",
                           "user_unlocked|{\"target_user_id\": " + id +
                               ", \"target_login_id\": \"locked1\"}"}));
    // An unlock also resets the failure count.
    EXPECT_EQ(sql("SELECT COALESCE(locked_until, 'none'), failed_login_count FROM users WHERE id = " + id),
              QStringList{"none|0"});

    // Seven characters are one too few. Refusals here come back as text, not as an exception.
    EXPECT_EQ(reset_password_audited(cfg, u.user_id, "1234567"), user_texts::RESET_SHORT);
    // user was read before the reset, so it still holds the earlier hash.
    const QString old_hash = user->password_hash;
    EXPECT_EQ(reset_password_audited(cfg, u.user_id, "N3w-pass"), QString());
    const auto after = access::UserRepo::get_by_id(cfg, u.user_id);
    EXPECT_NE(after->password_hash, old_hash);
    EXPECT_TRUE(access::verify_password("N3w-pass", after->password_hash, after->password_salt));
    EXPECT_TRUE(after->force_password_change);
    EXPECT_EQ(events_after(before).last(), "password_reset|{\"target_user_id\": " + id + "}");

    // Without administrator rights neither writes.
    access::clear_current_session();
    const qint64 mark = last_event_id();
    // The two functions refuse differently: unlocking throws, while the reset returns the message.
    // A caller has to handle each in its own way.
    EXPECT_THROW(unlock_user_audited(cfg, *user, true), util::Error);
    EXPECT_EQ(reset_password_audited(cfg, u.user_id, "Another1"),
              QStringLiteral("システム管理者権限がありません。"));
    EXPECT_EQ(last_event_id(), mark);
}

TEST_F(UserModelTest, UserListRows) {
    // Three grants cover two roles and two departments, and legal comes first. The row must name
    // each role and department once, with the sales department ahead.
    const access::UserSession a =
        add_user("a_sales", "営業 一郎", {{"requester", legal}, {"legal", sales}, {"requester", sales}});
    // Has no grants at all, so roles and departments are both blank; the dash is for users such as
    // admin, whose grant has no department.
    add_user("b_none", "ロールなし", {});
    intake::with_retry(cfg, [&](intake::Connection& db) {
        // The lock ends at 09:30, after NOW, so it shows as active even though the user is
        // disabled. The seconds of the last login are cut, so 18:05:09 shows as 18:05.
        util::exec(db,
                   QStringLiteral("UPDATE users SET is_active = 0, locked_until = "
                                  "'2026-05-01 09:30:00', last_login_at = '2026-04-30 18:05:09', "
                                  "job_title = '課長' WHERE id = ?"),
                   a.user_id);
        // A department switched inactive still shows.
        util::exec(db, QStringLiteral("UPDATE departments SET is_active = 0 WHERE id = ?"), legal);
    });
    QStringList rows;
    for (const UserListRow& r : load_user_rows(cfg, NOW))
        rows << QStringList{r.login_id, r.display_name, r.job_title, r.roles, r.departments,
                            r.state,    r.lock,         r.last_login}
                    .join('|');
    // Rows are ordered by login id: the underscore sorts before "d", which puts a_sales ahead of
    // admin.
    EXPECT_EQ(rows, (QStringList{
                        "a_sales|営業 一郎|課長|営業担当, 法務担当|営業部, 法務部|無効|"
                        "ロック中|2026-04-30 18:05",
                        "admin|管理者||システム管理者|―|有効||---",
                        "b_none|ロールなし||||有効||---",
                    }));
}

}  // namespace
