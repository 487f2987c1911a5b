// Login with its lock, the role checks with their audit rows, needs_setup and the operator name.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "access/auth.h"
#include "access/password.h"
#include "access_fixture.h"
#include "platform/desktop.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::access;

namespace {

// Tests below search the log lines and the database files for these texts, so neither may occur in
// a login id, a message or other stored data.
const QString RIGHT = QStringLiteral("Right-pass-1");
const QString WRONG = QStringLiteral("wrong-pass-9");

// Adds users who can really log in: their stored hash and salt come from hash_password, the
// counterpart of the check inside authenticate.
class AuthServiceTest : public varrow::testing::AccessDbTest {
  protected:
    // The login id doubles as the display name. RIGHT is the password of each user made here,
    // whether active or not.
    qint64 add_login_user(const QString& login_id, bool active = true) {
        const auto [hash, salt] = hash_password(RIGHT);
        return add_user(login_id, login_id, active, hash, salt);
    }
    // Reads the row anew on each call, so a test sees what the last login wrote. The id must
    // exist, because the optional is dereferenced without a check.
    User user(qint64 id) { return *UserRepo::get_by_id(cfg, id); }
    // The modifier is an SQLite time offset such as "-1 minutes", bound as an argument of
    // datetime. A negative one produces a lock that has already run out, which spares the tests a
    // wait of fifteen minutes.
    void set_lock(qint64 id, const QString& modifier) {
        sql(QStringLiteral(
                "UPDATE users SET locked_until = datetime('now','localtime', ?) WHERE id = ?"),
            modifier, static_cast<long long>(id));
    }
};

// The message is the whole text of a logged line, nothing appended.
bool logged_exactly(const util::LogCapture& log, const QString& message) {
    // Compares the end of the line, so whatever precedes the logger name may vary, but a reason or
    // error text added after the message makes the match fail.
    for (const QString& line : log.lines())
        if (line.endsWith(QStringLiteral("auth_service: ") + message)) return true;
    return false;
}

// Remembers the named environment variables when built and puts them back when destroyed. This
// also covers a test left early by a fatal check, so changes do not reach the tests that follow.
struct EnvGuard {
    explicit EnvGuard(std::initializer_list<const char*> names) {
        // qgetenv returns an empty value both for an unset variable and for an empty one. The
        // separate flag lets the destructor unset the former instead of leaving it defined but
        // empty.
        for (const char* n : names) saved.push_back({n, qgetenv(n), qEnvironmentVariableIsSet(n)});
    }
    ~EnvGuard() {
        for (const auto& s : saved)
            if (s.was_set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
    }
    struct Saved {
        // The pointer is kept, not the text, so the names must outlive the guard. String literals
        // do.
        const char* name;
        QByteArray value;
        bool was_set;
    };
    std::vector<Saved> saved;
};

}  // namespace

// Walks through the whole lock: five wrong passwords set it, after which the right password is
// refused just like a wrong one.
TEST_F(AuthServiceTest, FiveFailuresLockEvenTheRightPassword) {
    const qint64 id = add_login_user(QStringLiteral("taro"));
    grant(id, RoleCode::LEGAL);
    // The fifth failure sets the lock but still answers INVALID_CREDENTIALS; ACCOUNT_LOCKED is
    // first seen on the next attempt.
    for (int n = 1; n <= 5; ++n) {
        const auto out = authenticate(cfg, QStringLiteral("taro"), WRONG);
        EXPECT_EQ(out.result, LoginResult::INVALID_CREDENTIALS) << n;
        EXPECT_FALSE(out.session);
        EXPECT_EQ(user(id).failed_login_count, n);
    }
    const User locked = user(id);
    ASSERT_TRUE(locked.locked_until);
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(*locked.locked_until), 15 * 60, 5);

    EXPECT_EQ(authenticate(cfg, QStringLiteral("taro"), RIGHT).result, LoginResult::ACCOUNT_LOCKED);
    EXPECT_EQ(authenticate(cfg, QStringLiteral("taro"), WRONG).result, LoginResult::ACCOUNT_LOCKED);
    // Refusals while locked neither count nor extend the lock.
    EXPECT_EQ(user(id).failed_login_count, 5);
    EXPECT_EQ(user(id).locked_until, locked.locked_until);

    const auto rows = audit_rows();
    // Five failures and two refusals while locked make seven rows, so refused attempts are
    // recorded as well.
    ASSERT_EQ(rows.size(), 7u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(rows[n].event_type, AuthEvent::LOGIN_FAILED);
        EXPECT_EQ(rows[n].user_id, id);
        EXPECT_EQ(rows[n].event_detail_json, QStringLiteral("{\"login_id\": \"taro\"}"));
    }
    // A refusal while locked keeps the user id but has an empty detail, unlike the failures above,
    // which name the login id.
    EXPECT_EQ(rows[5].event_detail_json, QStringLiteral("{}"));
    EXPECT_EQ(rows[5].user_id, id);
}

TEST_F(AuthServiceTest, ExpiredLockRelocksOnOneFailureOrClearsOnSuccess) {
    const qint64 id = add_login_user(QStringLiteral("taro"));
    grant(id, RoleCode::LEGAL);
    grant(id, RoleCode::AUDITOR);
    // Five failures and a lock that ended a minute ago are the state a user is in after waiting
    // the lock out.
    sql(QStringLiteral("UPDATE users SET failed_login_count = 5 WHERE id = ?"),
        static_cast<long long>(id));
    set_lock(id, QStringLiteral("-1 minutes"));

    EXPECT_EQ(authenticate(cfg, QStringLiteral("taro"), WRONG).result,
              LoginResult::INVALID_CREDENTIALS);
    // The count goes on from 5 to 6 and is still at or above the limit, so a single mistake locks
    // for another fifteen minutes. Waiting does not give five new tries.
    EXPECT_EQ(user(id).failed_login_count, 6);
    ASSERT_TRUE(user(id).locked_until);
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(*user(id).locked_until), 15 * 60, 5);
    EXPECT_EQ(authenticate(cfg, QStringLiteral("taro"), RIGHT).result, LoginResult::ACCOUNT_LOCKED);

    // The new lock is moved into the past again; otherwise the right password would be refused as
    // it was just above.
    set_lock(id, QStringLiteral("-1 minutes"));
    const auto out = authenticate(cfg, QStringLiteral("taro"), RIGHT);
    EXPECT_EQ(out.result, LoginResult::SUCCESS);
    ASSERT_TRUE(out.session);
    // The roles come in grant order, and the audit detail below lists them in the same order.
    EXPECT_EQ(out.session->role_codes, (QStringList{"legal", "auditor"}));
    EXPECT_EQ(user(id).failed_login_count, 0);
    EXPECT_FALSE(user(id).locked_until);
    EXPECT_TRUE(user(id).last_login_at);
    // authenticate leaves making the session current to its caller.
    EXPECT_FALSE(get_current_session());
    const auto rows = audit_rows();
    EXPECT_EQ(rows.back().event_type, AuthEvent::LOGIN_SUCCESS);
    EXPECT_EQ(rows.back().event_detail_json,
              QStringLiteral("{\"login_id\": \"taro\", \"roles\": [\"legal\", \"auditor\"]}"));
}

// These attempts end before a password is compared. Each one writes a single LOGIN_FAILED row with
// an empty detail, and a user id is recorded when the login id matched a user.
TEST_F(AuthServiceTest, RefusalsWithoutPasswordCheckRevealNothing) {
    const qint64 off = add_login_user(QStringLiteral("off"), false);
    add_login_user(QStringLiteral("Taro"));
    util::LogCapture log;

    struct Case {
        QString login_id, password, result;
        std::optional<qint64> audit_user;
    };
    // The disabled user gives the right password and still gets ACCOUNT_DISABLED. The third row
    // differs from the existing "Taro" in case alone and is treated as unknown. Empty input is
    // refused in the same way as an unknown name.
    const Case cases[] = {
        {QStringLiteral("off"), RIGHT, LoginResult::ACCOUNT_DISABLED, off},
        {QStringLiteral("ghost"), RIGHT, LoginResult::INVALID_CREDENTIALS, std::nullopt},
        {QStringLiteral("taro"), RIGHT, LoginResult::INVALID_CREDENTIALS, std::nullopt},  // case
        {QString(), QString(), LoginResult::INVALID_CREDENTIALS, std::nullopt},
    };
    for (const Case& c : cases) {
        // The table grows from case to case, so the check is for exactly one row more than before.
        const size_t before = audit_rows().size();
        EXPECT_EQ(authenticate(cfg, c.login_id, c.password).result, c.result)
            << c.login_id.toStdString();
        const auto rows = audit_rows();
        ASSERT_EQ(rows.size(), before + 1);
        EXPECT_EQ(rows.back().event_type, AuthEvent::LOGIN_FAILED);
        EXPECT_EQ(rows.back().user_id, c.audit_user);
        EXPECT_EQ(rows.back().event_detail_json, QStringLiteral("{}"));
    }
    EXPECT_EQ(user(off).failed_login_count, 0);
    // Both the password and the unknown login id have to stay out of the log.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(RIGHT)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("ghost"))) << line.toStdString();
    }
}

TEST_F(AuthServiceTest, NoPasswordTextReachesTheLogOrTheDatabase) {
    const qint64 id = add_login_user(QStringLiteral("taro"));
    util::LogCapture log;
    authenticate(cfg, QStringLiteral("taro"), WRONG);
    authenticate(cfg, QStringLiteral("taro"), RIGHT);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(WRONG)) << line.toStdString();
        EXPECT_FALSE(line.contains(RIGHT)) << line.toStdString();
    }
    QByteArray bytes;
    // In WAL mode recent writes can still be in the -wal file, so searching the main file alone
    // could miss them. A side file that does not exist is skipped.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(cfg.resolved_db_path() + suffix);
        if (f.open(QIODevice::ReadOnly)) bytes += f.readAll();
    }
    // Without this, a failed read would leave nothing to search and the two checks below would
    // pass for no reason.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(WRONG.toUtf8()));
    EXPECT_FALSE(bytes.contains(RIGHT.toUtf8()));
    // The wrong password raised the counter to 1 and the right one reset it, so 0 fits both logins
    // having run.
    EXPECT_EQ(user(id).failed_login_count, 0);
}

// Dropping the audit table separates two kinds of write. An early refusal records its row on the
// side and survives the failure; a wrong password stores counter and audit row together and does
// not.
TEST_F(AuthServiceTest, AuditFailureOfEarlyRefusalIsOnlyAWarning) {
    add_login_user(QStringLiteral("taro"));
    sql(QStringLiteral("DROP TABLE auth_audit_logs"));
    util::LogCapture log;
    EXPECT_EQ(authenticate(cfg, QStringLiteral("ghost"), RIGHT).result,
              LoginResult::INVALID_CREDENTIALS);
    EXPECT_TRUE(logged_exactly(log, QStringLiteral("login_failed audit log 記録失敗")));
    // The failure write of a wrong password is one unit: it fails whole.
    EXPECT_ANY_THROW(authenticate(cfg, QStringLiteral("taro"), WRONG));
    // The counter had already been due to go to 1, but the failed audit insert takes it back with
    // the rest of the transaction.
    EXPECT_EQ(UserRepo::get_by_login_id(cfg, QStringLiteral("taro"))->failed_login_count, 0);
}

TEST_F(AuthServiceTest, CurrentSessionChecks) {
    // With nobody logged in, role questions answer false instead of raising an error.
    EXPECT_FALSE(current_user_has_role(RoleCode::LEGAL));
    EXPECT_FALSE(current_user_has_any_role({RoleCode::LEGAL}));
    UserSession s;
    s.user_id = 3;
    s.role_codes = {RoleCode::LEGAL};
    set_current_session(s);
    EXPECT_TRUE(current_user_has_role(RoleCode::LEGAL));
    EXPECT_TRUE(current_user_has_any_role({RoleCode::APPROVER, RoleCode::LEGAL}));
    EXPECT_FALSE(current_user_has_any_role({}));
    EXPECT_EQ(get_current_session()->user_id, 3);
    // The configuration is passed, yet a granted check writes no audit row, as the last line of
    // this test confirms.
    EXPECT_NO_THROW(require_role(RoleCode::LEGAL, &cfg, QStringLiteral("legal_return")));
    clear_current_session();
    EXPECT_FALSE(get_current_session());
    // The pointer form reports a missing session as null, where get_current_session gives an empty
    // optional.
    EXPECT_EQ(current_session_ptr(), nullptr);
    EXPECT_TRUE(audit_rows().empty());
}

// The serial the windows compare: it moves when a session ends or another user's begins, and
// stays when the same user's session is replaced (an administrator saving his own user).
TEST_F(AuthServiceTest, SessionSerialMovesOnlyWhenTheUserChanges) {
    UserSession taro;
    taro.user_id = 3;
    // Same user id, different display name: the serial must follow the id and not the contents of
    // the session.
    UserSession taro_saved = taro;
    taro_saved.display_name = QStringLiteral("太郎（更新後）");
    UserSession hanako;
    hanako.user_id = 4;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The steps run in order and each starts from the session the previous one left, so moving a
    // row changes what the others expect. Ending a session that is not there does not count as a
    // change.
    const std::vector<Step> steps = {
        {"nobody to a user", [&] { set_current_session(taro); }, true},
        {"the same user's session again", [&] { set_current_session(taro_saved); }, false},
        {"another user's session", [&] { set_current_session(hanako); }, true},
        {"logout", [] { clear_current_session(); }, true},
        {"logout with nobody logged in", [] { clear_current_session(); }, false},
        {"set to none with nobody logged in", [] { set_current_session(std::nullopt); }, false},
        {"the first user again", [&] { set_current_session(taro); }, true},
    };
    for (const Step& s : steps) {
        const quint64 before = session_serial();
        s.change();
        // Compared for difference alone, so the test does not fix by how much the serial moves.
        EXPECT_EQ(session_serial() != before, s.moves) << s.what;
    }
}

TEST_F(AuthServiceTest, RefusalsRaiseAndRecordWhenGivenTheConfiguration) {
    // Without a configuration nothing is recorded.
    EXPECT_THROW(require_role(RoleCode::REQUESTER), PermissionDenied);
    EXPECT_TRUE(audit_rows().empty());

    const qint64 id = add_user(QStringLiteral("legal1"));
    UserSession s;
    s.user_id = id;
    s.role_codes = {RoleCode::APPROVER};
    set_current_session(s);
    util::LogCapture log;
    // Caught by hand because the message is checked as well. ADD_FAILURE covers the case in which
    // nothing is thrown, which would otherwise pass unnoticed.
    try {
        require_role(RoleCode::REQUESTER, &cfg, QStringLiteral("register_request"));
        ADD_FAILURE() << "no refusal";
    } catch (const PermissionDenied& e) {
        EXPECT_EQ(e.message(), QStringLiteral("権限がありません。必要なロール: 営業担当"));
    }
    try {
        require_any_role({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER}, &cfg,
                         QStringLiteral("legal_return"));
        ADD_FAILURE() << "no refusal";
    } catch (const PermissionDenied& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("権限がありません。必要なロール: 法務担当, 法務責任者"));
    }
    const auto rows = audit_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event_type, AuthEvent::UNAUTHORIZED_ACCESS_DENIED);
    EXPECT_EQ(rows[0].user_id, id);
    EXPECT_EQ(
        rows[0].event_detail_json,
        QStringLiteral(
            "{\"attempted_action\": \"register_request\", \"required_role\": \"requester\"}"));
    // The two checks record the role differently: require_role stores the code ("requester"),
    // while require_any_role stores the labels joined by a comma, the same text the user is shown.
    EXPECT_EQ(rows[1].event_detail_json,
              QStringLiteral("{\"attempted_action\": \"legal_return\", \"required_role\": "
                             "\"法務担当, 法務責任者\"}"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("権限拒否: user_id=%1 action=register_request required=requester").arg(id)));

    // A failed audit write does not change the refusal.
    sql(QStringLiteral("DROP TABLE auth_audit_logs"));
    EXPECT_THROW(require_role(RoleCode::AUDITOR, &cfg, QStringLiteral("x")), PermissionDenied);
    EXPECT_TRUE(logged_exactly(log, QStringLiteral("unauthorized audit log 記録失敗")));
}

TEST_F(AuthServiceTest, NeedsSetupOnlyWithoutAnActiveAdministrator) {
    EXPECT_TRUE(needs_setup(cfg));
    const qint64 admin = add_user(QStringLiteral("admin"));
    EXPECT_TRUE(needs_setup(cfg));  // a user, but no administrator
    grant(admin, RoleCode::SYSTEM_ADMIN);
    EXPECT_FALSE(needs_setup(cfg));
    User u = *UserRepo::get_by_id(cfg, admin);
    // Deactivating the sole administrator brings setup back, because needs_setup looks for active
    // holders of the role and the grant itself is untouched.
    u.is_active = false;
    UserRepo::update(cfg, u);
    EXPECT_TRUE(needs_setup(cfg));
}

TEST_F(AuthServiceTest, NeedsSetupRaisesOtherDatabaseErrors) {
    // A users table that lacks its columns is no first run: the error is shown.
    sql(QStringLiteral("DROP TABLE user_roles"));
    // The table exists again under its name but without the columns the query needs. That is a
    // different error from a missing table, and it has to reach the caller instead of being
    // answered with true.
    sql(QStringLiteral("CREATE TABLE user_roles (id INTEGER PRIMARY KEY)"));
    add_user(QStringLiteral("admin"));
    EXPECT_ANY_THROW(needs_setup(cfg));
}

// Stays outside the fixture, whose database already has the user tables. Here init_db alone has
// run, and the missing tables are answered with true.
TEST(NeedsSetupTest, MissingTablesMeanFirstRun) {
    // Declared before the configuration that points into it; the folder is deleted when this
    // object goes out of scope.
    QTemporaryDir dir;
    const auto cfg = varrow::testing::temp_config(dir);
    intake::init_db(cfg);
    EXPECT_TRUE(needs_setup(cfg));
}

// Goes through the sources of the operator name by rank: the session's display name, its login id,
// the system's answers, the environment, and finally "unknown".
TEST_F(AuthServiceTest, OperatorName) {
    EnvGuard env({"USERNAME", "USER"});
    // The system's own answers come first, then the environment.
    platform::set_user_names_for_tests(QStringLiteral("CORP\\Sato "), QStringLiteral("other"));
    qputenv("USERNAME", "legal1");
    EXPECT_EQ(get_current_user(), QStringLiteral("sato"));
    platform::set_user_names_for_tests(QString(), QStringLiteral("Suzuki"));
    EXPECT_EQ(get_current_user(), QStringLiteral("suzuki"));
    // Two null strings stand for a system that gives no name, which lets the environment variable
    // through.
    platform::set_user_names_for_tests(QString(), QString());
    qputenv("USERNAME", "CORP\\Taro.Yamada ");
    EXPECT_EQ(get_current_user(), QStringLiteral("taro.yamada"));
    // A name passed in is cleaned up the same way before it is looked up: " DOMAIN\Legal1 "
    // matches as legal1.
    EXPECT_TRUE(is_legal_user(cfg, QStringLiteral(" DOMAIN\\Legal1 ")));
    EXPECT_FALSE(is_legal_user(cfg, QStringLiteral("legal2")));
    // Without a name the current operator is checked. That is taro.yamada here, and legal1 once
    // the variable is changed below.
    EXPECT_FALSE(is_legal_user(cfg));
    qputenv("USERNAME", "legal1");
    EXPECT_TRUE(is_legal_user(cfg));

    UserSession s;
    s.login_id = QStringLiteral(" yamada ");
    // Blank once trimmed, so the login id is used in its place, also trimmed.
    s.display_name = QStringLiteral("  ");
    set_current_session(s);
    EXPECT_EQ(get_current_user(), QStringLiteral("yamada"));
    s.display_name = QStringLiteral(" 山田 太郎 ");
    set_current_session(s);
    // A session name loses its outer spaces but keeps the one inside.
    EXPECT_EQ(get_current_user(), QStringLiteral("山田 太郎"));
    // The session ranks above the other sources, so it has to go before the fallback can be seen.
    clear_current_session();

    // Either variable could still supply a name, so both are removed; env restores them at the
    // end.
    qunsetenv("USERNAME");
    qunsetenv("USER");
    util::LogCapture log;
    EXPECT_EQ(get_current_user(), QStringLiteral("unknown"));
    EXPECT_TRUE(log.contains(QStringLiteral("ユーザー名を取得できませんでした。")));
    // EnvGuard does not cover these substituted names, so they are reset by hand. Here nullopt is
    // passed, not the null strings used above for a system without an answer.
    platform::set_user_names_for_tests(std::nullopt, std::nullopt);
}
