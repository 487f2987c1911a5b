// The access repositories against a migrated database.
#include <gtest/gtest.h>

#include "access_fixture.h"
#include "support/qt_print.h"

using namespace varrow;
using namespace varrow::access;

namespace {
// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class AuthRepositoryTest : public varrow::testing::AccessDbTest {};
}  // namespace

// Puts a user into a known counter and lock state for each row, records one failure, then reads
// the user back. The counter goes up by one in each case, and the lock is written once the new
// count reaches 5.
TEST_F(AuthRepositoryTest, LoginFailureCountsAndLocksAtTheLimit) {
    struct Case {
        int failures_before;
        QString locked_before;  // SQL expression or empty for NULL
        int count_after;
        bool locked_in_15_minutes;
    };
    // The rows sit on both sides of the limit. A count of 2 becomes 3 and leaves the lock column
    // alone, 4 becomes 5 and locks, and 7 becomes 8 and locks again although the old lock ran out
    // an hour ago. An expired lock therefore does not restart the count.
    const Case cases[] = {
        {0, {}, 1, false},
        {2, {}, 3, false},
        {2, QStringLiteral("datetime('now','localtime','-1 hours')"), 3, false},
        {4, {}, 5, true},
        {7, QStringLiteral("datetime('now','localtime','-1 hours')"), 8, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row gets its own user (u0, u1 and so on), because a login id can be used once.
        const qint64 id = add_user(QStringLiteral("u%1").arg(n++));
        // The lock is spliced into the statement as SQL text because SQLite has to evaluate the
        // expression. Bound as a parameter, it would be stored as the literal words of the
        // expression.
        sql(QStringLiteral(
                "UPDATE users SET failed_login_count = ?, locked_until = %1 WHERE id = ?")
                .arg(c.locked_before.isEmpty() ? QStringLiteral("NULL") : c.locked_before),
            c.failures_before, static_cast<long long>(id));
        // The raw column value is kept, so the comparison below sees a change of any kind,
        // including NULL turning into a time.
        const QVariant before = value(QStringLiteral("SELECT locked_until FROM users WHERE id = ?"),
                                      static_cast<long long>(id));
        // The failure is recorded on a connection the caller supplies, so it can share a
        // transaction with other writes.
        intake::with_retry(cfg,
                           [&](intake::Connection& db) { UserRepo::record_login_failure(db, id); });
        const User u = *UserRepo::get_by_id(cfg, id);
        EXPECT_EQ(u.failed_login_count, c.count_after) << c.failures_before;
        if (c.locked_in_15_minutes) {
            // A fatal check, because the next line dereferences the optional.
            ASSERT_TRUE(u.locked_until);
            const qint64 secs = QDateTime::currentDateTime().secsTo(*u.locked_until);
            // The lock should end 900 seconds from now; 895 to 905 is accepted to cover the time
            // between the write and this read.
            EXPECT_NEAR(secs, 15 * 60, 5);
        } else {
            // Unchanged, even an expired lock.
            EXPECT_EQ(value(QStringLiteral("SELECT locked_until FROM users WHERE id = ?"),
                            static_cast<long long>(id)),
                      before);
        }
    }
}

// Both a successful login and an unlock must zero the counter and empty the lock, even while the
// lock still has ten minutes to run. The login also stamps last_login_at.
TEST_F(AuthRepositoryTest, SuccessAndUnlockResetTheCounter) {
    const qint64 id = add_user(QStringLiteral("taro"));
    sql(QStringLiteral("UPDATE users SET failed_login_count = 6, locked_until = "
                       "datetime('now','localtime','+10 minutes') WHERE id = ?"),
        static_cast<long long>(id));
    UserRepo::record_login_success(cfg, id);
    User u = *UserRepo::get_by_id(cfg, id);
    EXPECT_EQ(u.failed_login_count, 0);
    EXPECT_FALSE(u.locked_until);
    ASSERT_TRUE(u.last_login_at);
    EXPECT_LE(std::abs(u.last_login_at->secsTo(QDateTime::currentDateTime())), 5);

    // The login above already cleared both columns, so they are filled again; otherwise
    // unlock_user would have nothing to reset and the checks would pass without it.
    sql(QStringLiteral("UPDATE users SET failed_login_count = 5, locked_until = "
                       "datetime('now','localtime','+10 minutes') WHERE id = ?"),
        static_cast<long long>(id));
    UserRepo::unlock_user(cfg, id);
    u = *UserRepo::get_by_id(cfg, id);
    EXPECT_EQ(u.failed_login_count, 0);
    EXPECT_FALSE(u.locked_until);
}

// Follows one user through insert, update and update_password to show which columns each write
// reaches. The profile update leaves the login id and the password hash alone; the password has
// its own write.
TEST_F(AuthRepositoryTest, UserWritesKeepWhatTheyMustNotTouch) {
    User u;
    u.login_id = QStringLiteral("hanako");
    u.display_name = QStringLiteral("花子");
    u.email = QStringLiteral("h@example.com");
    u.job_title = QStringLiteral("課長");
    u.password_hash = QStringLiteral("hash1");
    u.password_salt = QStringLiteral("salt1");
    u.force_password_change = false;
    const qint64 id = UserRepo::insert(cfg, u);
    User stored = *UserRepo::get_by_id(cfg, id);
    EXPECT_EQ(stored.job_title, QStringLiteral("課長"));
    EXPECT_FALSE(stored.force_password_change);
    EXPECT_TRUE(stored.created_at);

    // Two fields that update must ignore are changed together with two it must store, so the reads
    // below tell the two groups apart.
    stored.login_id = QStringLiteral("changed");
    stored.password_hash = QStringLiteral("other");
    stored.display_name = QStringLiteral("花子2");
    stored.is_active = false;
    UserRepo::update(cfg, stored);
    const User after = *UserRepo::get_by_id(cfg, id);
    EXPECT_EQ(after.login_id, QStringLiteral("hanako"));
    EXPECT_EQ(after.password_hash, QStringLiteral("hash1"));
    EXPECT_EQ(after.display_name, QStringLiteral("花子2"));
    EXPECT_FALSE(after.is_active);

    // The last argument becomes force_password_change. The user was inserted with false, so
    // reading true shows that the flag was written.
    UserRepo::update_password(cfg, id, QStringLiteral("hash2"), QStringLiteral("salt2"), true);
    const User pw = *UserRepo::get_by_id(cfg, id);
    EXPECT_EQ(pw.password_hash, QStringLiteral("hash2"));
    EXPECT_EQ(pw.password_salt, QStringLiteral("salt2"));
    EXPECT_TRUE(pw.force_password_change);

    EXPECT_THROW(UserRepo::insert(cfg, u), SQLite::Exception);  // login id in use
    // Login ids are matched with their case: "Hanako" does not find "hanako".
    EXPECT_FALSE(UserRepo::get_by_login_id(cfg, QStringLiteral("Hanako")));
    // Still 1, so the refused insert left no row behind.
    EXPECT_EQ(UserRepo::count(cfg), 1);
}

// Four grants are set up but one administrator is counted: the same user holds the role in two
// departments, a second holder is inactive, and the third user has a different role.
TEST_F(AuthRepositoryTest, ActiveAdminsAreDistinctActiveHolders) {
    EXPECT_EQ(UserRepo::count_active_admins(cfg), 0);
    const qint64 d1 = add_department(QStringLiteral("dept_001"), QStringLiteral("営業部"));
    const qint64 d2 = add_department(QStringLiteral("dept_002"), QStringLiteral("法務部"));
    const qint64 admin = add_user(QStringLiteral("admin"));
    grant(admin, RoleCode::SYSTEM_ADMIN, d1);
    // This gives the user a second SYSTEM_ADMIN grant, so counting grants instead of distinct
    // users would give 2.
    grant(admin, RoleCode::SYSTEM_ADMIN, d2);
    // The false makes this user inactive, which keeps the grant below out of the count.
    const qint64 off = add_user(QStringLiteral("off"), QString(), false);
    grant(off, RoleCode::SYSTEM_ADMIN);
    const qint64 legal = add_user(QStringLiteral("legal"));
    grant(legal, RoleCode::LEGAL, d2);
    EXPECT_EQ(UserRepo::count_active_admins(cfg), 1);
}

TEST_F(AuthRepositoryTest, DepartmentCodesAndNames) {
    add_department(QStringLiteral("dept_001"), QStringLiteral("営業部"));
    add_department(QStringLiteral("dept_003"), QStringLiteral("管理部"), false);
    add_department(QStringLiteral("sales"), QStringLiteral("セールス"));
    // Numbers 1 and 3 are taken, so the gap at 2 is used instead of going on to 4. The code
    // "sales" has no number and does not disturb the search. An inactive department still occupies
    // its code.
    EXPECT_EQ(DepartmentRepo::generate_next_code(cfg), QStringLiteral("dept_002"));
    EXPECT_TRUE(DepartmentRepo::exists_by_code(cfg, QStringLiteral("dept_003")));
    EXPECT_TRUE(DepartmentRepo::exists_by_name(cfg, QStringLiteral("管理部")));  // inactive too
    EXPECT_FALSE(DepartmentRepo::exists_by_name(cfg, QStringLiteral("管理")));
    EXPECT_EQ(DepartmentRepo::list_all(cfg).size(), 3u);
    EXPECT_EQ(DepartmentRepo::list_active(cfg).size(), 2u);

    // Whichever active department comes first will do, because its code is remembered before the
    // struct is changed.
    Department d = DepartmentRepo::list_active(cfg).front();
    const QString code = d.department_code;
    // update stores the new name but not the new code: the old code must still be found
    // afterwards.
    d.department_code = QStringLiteral("renamed");
    d.department_name = QStringLiteral("新名称");
    DepartmentRepo::update(cfg, d);
    EXPECT_TRUE(DepartmentRepo::exists_by_code(cfg, code));
    EXPECT_TRUE(DepartmentRepo::exists_by_name(cfg, QStringLiteral("新名称")));
}

// With 1 to 999 taken and no gap left, the next code grows to four digits. The padding sets a
// minimum width of three, so 7 is written as dept_007 while 1000 is not cut.
TEST_F(AuthRepositoryTest, NextCodeGoesPastThreeDigits) {
    // The 999 inserts share one with_retry call and so one transaction, instead of committing row
    // by row.
    intake::with_retry(cfg, [](intake::Connection& db) {
        for (int n = 1; n <= 999; ++n)
            util::exec(db,
                       QStringLiteral("INSERT INTO departments (department_code, department_name) "
                                      "VALUES (?, ?)"),
                       QStringLiteral("dept_%1").arg(n, 3, 10, QLatin1Char('0')),
                       QStringLiteral("部署%1").arg(n));
    });
    EXPECT_EQ(DepartmentRepo::generate_next_code(cfg), QStringLiteral("dept_1000"));
}

// A grant is identified by user, role and department together. The five grants below leave three
// rows: APPROVER without a department, LEGAL in d3 and LEGAL in d5.
TEST_F(AuthRepositoryTest, GrantsIgnoreDuplicatesRevokeAndPrimary) {
    const qint64 u = add_user(QStringLiteral("u"));
    const qint64 d3 = add_department(QStringLiteral("d3"), QStringLiteral("三"));
    const qint64 d5 = add_department(QStringLiteral("d5"), QStringLiteral("五"));
    grant(u, RoleCode::APPROVER);
    // SQLite unique constraints treat NULLs as different from each other, so a constraint on the
    // three columns would not by itself stop this repeat.
    grant(u, RoleCode::APPROVER);  // no department: still one grant
    grant(u, RoleCode::LEGAL, d3);
    grant(u, RoleCode::LEGAL, d3);
    grant(u, RoleCode::LEGAL, d5);
    EXPECT_EQ(UserRoleRepo::list_by_user(cfg, u).size(), 3u);

    // set_primary works on a role, not on a single grant, so both LEGAL rows become primary. They
    // are then listed ahead of APPROVER, although that was granted first.
    UserRoleRepo::set_primary(cfg, u, role_id(RoleCode::LEGAL));
    auto grants = UserRoleRepo::list_by_user(cfg, u);
    EXPECT_TRUE(grants[0].is_primary);
    EXPECT_TRUE(grants[1].is_primary);
    EXPECT_EQ(grants[0].department_id, d3);
    EXPECT_FALSE(grants[2].is_primary);
    // A grant without a department reads back as an empty optional, not as 0.
    EXPECT_FALSE(grants[2].department_id);

    // With a department given, revoke removes that one grant, taking the list from 3 rows to 2.
    UserRoleRepo::revoke(cfg, u, role_id(RoleCode::LEGAL), d3);
    EXPECT_EQ(UserRoleRepo::list_by_user(cfg, u).size(), 2u);
    // Put back so that the next call, which names no department, has two LEGAL grants to remove;
    // APPROVER must be all that remains.
    grant(u, RoleCode::LEGAL, d3);
    UserRoleRepo::revoke(cfg, u, role_id(RoleCode::LEGAL));
    grants = UserRoleRepo::list_by_user(cfg, u);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].role_id, role_id(RoleCode::APPROVER));
    UserRoleRepo::revoke_all(cfg, u);
    EXPECT_TRUE(UserRoleRepo::list_by_user(cfg, u).empty());
}

// The user and the audit row are both written through the connection that with_retry passes in.
// When the callback throws, both writes are rolled back and the exception reaches the caller with
// its type intact.
TEST_F(AuthRepositoryTest, WritesJoinTheCallersTransaction) {
    EXPECT_THROW(intake::with_retry(cfg,
                                    [&](intake::Connection& db) {
                                        User u;
                                        u.login_id = QStringLiteral("x");
                                        u.display_name = QStringLiteral("x");
                                        u.password_hash = QStringLiteral("h");
                                        u.password_salt = QStringLiteral("s");
                                        const qint64 id = UserRepo::insert(db, u);
                                        AuthAuditRepo::log(db, id, AuthEvent::USER_CREATED);
                                        throw std::runtime_error("screen failed");
                                    }),
                 std::runtime_error);
    // Both tables have to be empty: a write that used its own connection and committed there would
    // show up here.
    EXPECT_EQ(UserRepo::count(cfg), 0);
    EXPECT_TRUE(audit_rows().empty());
}

// Shows how build_session turns grants into a session. Roles are listed once per grant, with
// primary grants first and then by grant order, while departments are listed once each. The first
// role in that order becomes the primary role.
TEST_F(AuthRepositoryTest, SessionFollowsGrantOrderAndPrimary) {
    const qint64 d3 = add_department(QStringLiteral("d3"), QStringLiteral("三"));
    const qint64 d5 = add_department(QStringLiteral("d5"), QStringLiteral("五"), false);
    const qint64 u = add_user(QStringLiteral("taro"), QStringLiteral("太郎"));
    grant(u, RoleCode::LEGAL, d3, true);
    // d5 is inactive, yet its id and code still appear in the session.
    grant(u, RoleCode::LEGAL, d5);
    grant(u, RoleCode::AUDITOR, d3);
    UserSession s = build_session(cfg, *UserRepo::get_by_id(cfg, u));
    // LEGAL appears twice because it is held in two departments, while d3 appears once below
    // although two grants name it.
    EXPECT_EQ(s.role_codes, (QStringList{"legal", "legal", "auditor"}));
    EXPECT_EQ(s.department_ids, (QList<qint64>{d3, d5}));
    EXPECT_EQ(s.department_codes, (QStringList{"d3", "d5"}));
    EXPECT_EQ(s.primary_role, RoleCode::LEGAL);
    EXPECT_EQ(s.display_name, QStringLiteral("太郎"));
    EXPECT_FALSE(s.is_system_admin);

    // No primary flag: the lowest grant id. A later primary flag moves it to the front.
    const qint64 v = add_user(QStringLiteral("jiro"));
    // Neither grant names a department, so they add roles but leave the department list empty.
    grant(v, RoleCode::APPROVER);
    grant(v, RoleCode::SYSTEM_ADMIN);
    s = build_session(cfg, *UserRepo::get_by_id(cfg, v));
    EXPECT_EQ(s.primary_role, RoleCode::APPROVER);
    EXPECT_TRUE(s.is_system_admin);
    EXPECT_TRUE(s.department_ids.isEmpty());
    // SYSTEM_ADMIN was granted second; the flag now puts it ahead of APPROVER. A new session has
    // to be built to see this, since s holds the roles as they were read earlier.
    UserRoleRepo::set_primary(cfg, v, role_id(RoleCode::SYSTEM_ADMIN));
    s = build_session(cfg, *UserRepo::get_by_id(cfg, v));
    EXPECT_EQ(s.role_codes, (QStringList{"system_admin", "approver"}));
    EXPECT_EQ(s.primary_role, RoleCode::SYSTEM_ADMIN);

    // A user without grants still gets a session, with empty lists and an empty primary role, and
    // no error.
    const qint64 w = add_user(QStringLiteral("saburo"));
    s = build_session(cfg, *UserRepo::get_by_id(cfg, w));
    EXPECT_TRUE(s.role_codes.isEmpty());
    EXPECT_TRUE(s.department_ids.isEmpty());
    EXPECT_EQ(s.primary_role, QString());
}

// The detail is compared as stored text, character by character. Key order, the space after each
// comma and colon, and Japanese text written as itself instead of as escapes are therefore all
// part of the format.
TEST_F(AuthRepositoryTest, AuditDetailIsOneOrderedLineWithRawText) {
    const qint64 u = add_user(QStringLiteral("admin"));
    // Keys keep the order in which they are added. An object sorted by key would put departments
    // first and fail the comparison below.
    util::Json detail = util::Json::object();
    detail["target_user_id"] = 7;
    detail["login_id"] = "山田";
    detail["is_active"] = false;
    detail["departments"] = util::Json::array({"営業部", "法務部"});
    intake::with_retry(cfg, [&](intake::Connection& db) {
        AuthAuditRepo::log(db, u, AuthEvent::USER_CREATED, detail);
    });
    // Without a user and a detail the row is still written: the user column stays NULL and the
    // detail becomes an empty object.
    AuthAuditRepo::log_simple(cfg, std::nullopt, AuthEvent::LOGOUT);
    const auto rows = audit_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].user_id, u);
    EXPECT_EQ(rows[0].event_type, AuthEvent::USER_CREATED);
    EXPECT_EQ(
        rows[0].event_detail_json,
        QStringLiteral("{\"target_user_id\": 7, \"login_id\": \"山田\", \"is_active\": false, "
                       "\"departments\": [\"営業部\", \"法務部\"]}"));
    EXPECT_FALSE(rows[1].user_id);
    EXPECT_EQ(rows[1].event_detail_json, QStringLiteral("{}"));
    EXPECT_TRUE(rows[1].created_at);

    // A detail has to be a JSON object. The array is refused before anything is stored, so the
    // count stays at 2.
    EXPECT_THROW(AuthAuditRepo::log_simple(cfg, u, AuthEvent::LOGOUT, util::Json::array({1})),
                 util::Error);
    EXPECT_EQ(audit_rows().size(), 2u);
}

TEST_F(AuthRepositoryTest, RecentLogIsLimitedAndNewestFirst) {
    intake::with_retry(cfg, [](intake::Connection& db) {
        // 205 rows one minute apart, five more than list_recent returns when no limit is given.
        for (int n = 0; n < 205; ++n)
            util::exec(db,
                       QStringLiteral("INSERT INTO auth_audit_logs (event_type, created_at) "
                                      "VALUES (?, datetime('2026-01-01 00:00:00', ?))"),
                       AuthEvent::LOGOUT, QStringLiteral("+%1 minutes").arg(n));
    });
    const auto rows = AuthAuditRepo::list_recent(cfg);
    ASSERT_EQ(rows.size(), 200u);
    // The newest row has n = 204, and 204 minutes after midnight is 3 hours 24 minutes. Finding it
    // in front shows that the oldest rows were the ones cut off.
    EXPECT_EQ(*rows.front().created_at, QDateTime(QDate(2026, 1, 1), QTime(3, 24)));
    EXPECT_EQ(AuthAuditRepo::list_recent(cfg, 3).size(), 3u);
}

TEST_F(AuthRepositoryTest, ApprovalSettingsReadSaveAndFallBack) {
    // A migrated database already has a settings row, hence the id above 0. The empty updated_by
    // marks it as not yet saved by an administrator.
    ApprovalSettings s = ApprovalSettingsRepo::get(cfg);
    EXPECT_GT(s.id, 0);
    EXPECT_FALSE(s.updated_by);
    const qint64 admin = add_user(QStringLiteral("admin"));
    // Values that differ from the defaults are chosen here, so a field that save or get skipped
    // would show up as its default.
    s.operation_mode = OperationMode::SINGLE_LEGAL;
    s.approval_flow_type = ApprovalFlowType::NO_APPROVAL;
    s.approver_assign_mode = ApproverAssignMode::FIXED;
    s.default_approver_id = admin;
    s.require_legal_manager = false;
    s.updated_by = admin;
    ApprovalSettingsRepo::save(cfg, s);
    ApprovalSettings back = ApprovalSettingsRepo::get(cfg);
    EXPECT_EQ(back.operation_mode, OperationMode::SINGLE_LEGAL);
    EXPECT_EQ(back.approval_flow_type, ApprovalFlowType::NO_APPROVAL);
    EXPECT_EQ(back.approver_assign_mode, ApproverAssignMode::FIXED);
    EXPECT_EQ(back.default_approver_id, admin);
    EXPECT_FALSE(back.require_legal_manager);
    EXPECT_EQ(back.updated_by, admin);
    EXPECT_TRUE(back.updated_at);

    // Saving without an administrator leaves the settings looking unsaved.
    back.updated_by.reset();
    ApprovalSettingsRepo::save(cfg, back);
    EXPECT_FALSE(ApprovalSettingsRepo::get(cfg).updated_by);

    // Blank codes read as the defaults; a second row is never the one used.
    sql(
        QStringLiteral("UPDATE approval_settings SET operation_mode = '', approval_flow_type = '', "
                       "approver_assign_mode = ''"));
    // This row says single_legal. Reading STANDARD afterwards shows that the blank first row was
    // used and its codes were replaced by defaults.
    sql(QStringLiteral("INSERT INTO approval_settings (operation_mode) VALUES ('single_legal')"));
    back = ApprovalSettingsRepo::get(cfg);
    EXPECT_EQ(back.operation_mode, OperationMode::STANDARD);
    EXPECT_EQ(back.approval_flow_type, ApprovalFlowType::FULL);
    EXPECT_EQ(back.approver_assign_mode, ApproverAssignMode::MANUAL);

    // Save inserts nothing into an empty table.
    sql(QStringLiteral("DELETE FROM approval_settings"));
    // s still carries the id of the deleted row. save updates without inserting, so the table
    // stays empty, and get then answers with id 0.
    ApprovalSettingsRepo::save(cfg, s);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM approval_settings")).toInt(), 0);
    EXPECT_EQ(ApprovalSettingsRepo::get(cfg).id, 0);

    // Even a missing table gives the defaults instead of an error, with the legal manager still
    // required.
    sql(QStringLiteral("DROP TABLE approval_settings"));
    const ApprovalSettings missing = ApprovalSettingsRepo::get(cfg);
    EXPECT_EQ(missing.id, 0);
    EXPECT_EQ(missing.operation_mode, OperationMode::STANDARD);
    EXPECT_TRUE(missing.require_legal_manager);
}

// Accepts a space or a T between date and time, with or without milliseconds. A null string or
// text that is no date gives an empty optional instead of an invalid QDateTime.
TEST(ParseDbDatetimeTest, StoredFormsAndRubbish) {
    EXPECT_EQ(access::parse_db_datetime(QStringLiteral("2026-03-04 05:06:07")),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(access::parse_db_datetime(QStringLiteral("2026-03-04T05:06:07.250")),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250)));
    EXPECT_FALSE(access::parse_db_datetime(QString()));
    EXPECT_FALSE(access::parse_db_datetime(QStringLiteral("yesterday")));
}
