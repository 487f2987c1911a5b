// The sign-in rules without widgets: trimming, the empty check before any authentication,
// the band texts that never tell whether an ID exists, the lock, and where a success goes.
#include "ui/shell/login_model.h"

#include <gtest/gtest.h>

#include "access/auth_service.h"
#include "entry_fixture.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Next = LoginOutcome::Next;

namespace {

// Drives LoginModel::sign_in against a test database holding one active account, alice, with two
// roles. Each call returns an outcome with the next step, the band text and, on success, the
// session. The tests also check what a call leaves behind: audit events, the process-wide session
// and the lock on the user row. Failures add up within a test, so the number and order of sign-in
// calls matter.
class LoginModelTest : public vt::EntryDbTest {
  protected:
    void SetUp() override {
        EntryDbTest::SetUp();
        add_account("alice", "correct horse", {"legal", "requester"});
    }
};

TEST_F(LoginModelTest, EmptyFieldsAreRefusedWithoutAnAttempt) {
    // An ID of blanks and a tab is empty once trimmed, so it is refused like the empty one. The
    // third row has a valid ID and lacks only the password.
    for (const auto& [id, pw] : std::vector<std::pair<QString, QString>>{
             {"", "correct horse"}, {"   \t", "correct horse"}, {"alice", ""}}) {
        const LoginOutcome out = LoginModel::sign_in(cfg, id, pw);
        EXPECT_EQ(out.next, Next::Stay);
        EXPECT_EQ(out.band, "ログインIDとパスワードを入力してください。");
    }
    // A wrong password does leave an audit event, as the next test shows, so an empty list means
    // authentication was never reached.
    EXPECT_TRUE(audit_events().isEmpty());
    EXPECT_FALSE(access::get_current_session());
}

TEST_F(LoginModelTest, LoginIdIsTrimmedThePasswordIsNot) {
    EXPECT_EQ(LoginModel::sign_in(cfg, "alice", " correct horse").band,
              "ログインIDまたはパスワードが正しくありません。");
    // Blanks alone are a password, sent as typed.
    EXPECT_EQ(LoginModel::sign_in(cfg, "alice", "   ").band,
              "ログインIDまたはパスワードが正しくありません。");
    // Two events show that both passwords went to authentication, the blank one included, instead
    // of being stopped by the empty check.
    EXPECT_EQ(audit_events().size(), 2);

    varrow::util::LogCapture log;
    const LoginOutcome ok = LoginModel::sign_in(cfg, "  alice ", "correct horse");
    EXPECT_EQ(ok.next, Next::Home);
    ASSERT_TRUE(ok.session);
    // The session carries the trimmed ID, not the text as typed.
    EXPECT_EQ(ok.session->login_id, "alice");
    // The session is the process's before the window takes the user over.
    ASSERT_TRUE(access::get_current_session());
    EXPECT_EQ(access::get_current_session()->login_id, "alice");
    EXPECT_TRUE(log.contains("ログイン成功: alice (roles=[legal, requester])"));
}

TEST_F(LoginModelTest, UnknownDisabledAndWrongPasswordShareOneText) {
    // The password given for this account below is the right one, so only its inactive state can
    // cause the refusal.
    add_account("gone", "password1", {"legal"}, false, /*active=*/false);
    const QString invalid = "ログインIDまたはパスワードが正しくありません。";
    EXPECT_EQ(LoginModel::sign_in(cfg, "nobody", "password1").band, invalid);
    EXPECT_EQ(LoginModel::sign_in(cfg, "gone", "password1").band, invalid);
    EXPECT_EQ(LoginModel::sign_in(cfg, "alice", "wrong").band, invalid);
    EXPECT_FALSE(access::get_current_session());
}

TEST_F(LoginModelTest, FifthFailureLocksEvenTheRightPassword) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LoginModel::sign_in(cfg, "alice", "wrong").band,
                  "ログインIDまたはパスワードが正しくありません。");
    // The fifth failure sets the lock but still answers with the ordinary text. Only the sixth
    // attempt, below, is told of the lock, even though its password is right.
    EXPECT_EQ(LoginModel::sign_in(cfg, "alice", "wrong").band,
              "ログインIDまたはパスワードが正しくありません。");
    const LoginOutcome locked = LoginModel::sign_in(cfg, "alice", "correct horse");
    EXPECT_EQ(locked.next, Next::Stay);
    EXPECT_EQ(locked.band,
              "アカウントがロックされています。しばらく時間を置いてから再度お試しください。");

    // Once the lock time has passed the right password works again.
    intake::with_retry(cfg, [](intake::Connection& db) {
        // Moving the end of the lock into the past saves waiting for it. There is no WHERE, so the
        // change reaches every user row.
        varrow::util::exec(db, "UPDATE users SET locked_until = '2000-01-01 00:00:00'");
    });
    EXPECT_EQ(LoginModel::sign_in(cfg, "alice", "correct horse").next, Next::Home);
}

TEST_F(LoginModelTest, PendingForcedChangeGoesToTheChangeWithTheSessionSet) {
    add_account("newbie", "temp-pass-1", {"requester"}, /*force_change=*/true);
    const LoginOutcome out = LoginModel::sign_in(cfg, "newbie", "temp-pass-1");
    // The password was right, so the session is already set at this point;
    // PasswordChangeModel::submit refuses to work without one.
    EXPECT_EQ(out.next, Next::ForcedChange);
    ASSERT_TRUE(access::get_current_session());
    EXPECT_EQ(access::get_current_session()->login_id, "newbie");
}

}  // namespace
