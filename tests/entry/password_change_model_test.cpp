// The password change without widgets: the order of the checks, nothing written on a refusal,
// and the hash, the cleared flag and the audit event committed together.
#include "ui/shell/password_change_model.h"

#include <gtest/gtest.h>

#include "access/auth_service.h"
#include "access/password.h"
#include "entry_fixture.h"
#include "support/qt_print.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

// Runs PasswordChangeModel::submit for bob, whose account starts with a forced change pending. The
// fixture signs him in by setting the process session, as submit takes no user argument. Tests
// then compare the row read back by stored() with the copy in user, taken before the change. A
// refusal must leave row and audit log as they were, while a success changes both.
class PasswordChangeModelTest : public vt::EntryDbTest {
  protected:
    void SetUp() override {
        EntryDbTest::SetUp();
        user = add_account("bob", "old-password", {"requester"}, /*force_change=*/true);
        // Must come after add_account, since the session is built from the user it returns.
        access::set_current_session(access::build_session(cfg, user));
    }
    // Reads the row afresh on each call, so it shows what was really committed. The result is
    // dereferenced unchecked, so bob must exist.
    access::User stored() { return *access::UserRepo::get_by_id(cfg, user.id); }

    // Keeps the state from before the change and is not refreshed, which makes its hash and salt
    // the old values to compare with.
    access::User user;
};

TEST_F(PasswordChangeModelTest, RefusalsInTheirOrderWriteNothing) {
    struct Case {
        bool force;
        QString current, fresh, confirm, message;
    };
    // Seven characters fail the length rule and eight pass it, so 12345678 against 12345679 gets
    // as far as the mismatch. Forced rows leave the current password empty because it is not
    // checked there; the last two rows, not forced, fail on it alone.
    const Case cases[] = {
        {true, "", "1234567", "1234567", "パスワードは8文字以上で入力してください。"},
        // The policy comes before the mismatch.
        {true, "", "1234567", "other", "パスワードは8文字以上で入力してください。"},
        {true, "", "12345678", "12345679", "新しいパスワードが一致しません。"},
        {false, "wrong", "12345678", "12345678", "現在のパスワードが正しくありません。"},
        // Blanks are part of the current password as typed.
        {false, "old-password ", "12345678", "12345678", "現在のパスワードが正しくありません。"},
    };
    for (const Case& c : cases) {
        const auto out = PasswordChangeModel::submit(cfg, c.force, c.current, c.fresh, c.confirm);
        EXPECT_FALSE(out.changed);
        EXPECT_EQ(out.message, c.message) << c.fresh.toStdString();
    }
    EXPECT_EQ(stored().password_hash, user.password_hash);
    EXPECT_TRUE(stored().force_password_change);
    // A wrong current password is no login failure.
    EXPECT_EQ(stored().failed_login_count, 0);
    EXPECT_TRUE(audit_events().isEmpty());
}

TEST_F(PasswordChangeModelTest, NoSessionIsRefused) {
    access::clear_current_session();
    // The passwords would pass every other check, so the message can only come from the missing
    // session.
    EXPECT_EQ(PasswordChangeModel::submit(cfg, true, "", "12345678", "12345678").message,
              "セッションが無効です。再ログインしてください。");
}

TEST_F(PasswordChangeModelTest, ForcedChangeStoresHashClearsFlagAndAudits) {
    const auto out = PasswordChangeModel::submit(cfg, true, "", "new pass 8 ", "new pass 8 ");
    ASSERT_TRUE(out.changed) << out.message;
    ASSERT_TRUE(out.session);
    EXPECT_EQ(out.session->user_id, user.id);
    const access::User now = stored();
    EXPECT_FALSE(now.force_password_change);
    // The salt must be new as well, not just the hash.
    EXPECT_NE(now.password_salt, user.password_salt);
    EXPECT_TRUE(access::verify_password("new pass 8 ", now.password_hash, now.password_salt));
    // The trailing blank belongs to the password: without it verification fails, so nothing was
    // trimmed before hashing.
    EXPECT_FALSE(access::verify_password("new pass 8", now.password_hash, now.password_salt));
    // Passing true puts the user ID in front of each event, which ties the entry to bob. The event
    // name differs from that of a voluntary change.
    EXPECT_EQ(audit_events(true),
              QStringList{QString::number(user.id) +
                          "|forced_password_change_completed|{\"forced\": true}"});
}

TEST_F(PasswordChangeModelTest, VoluntaryChangeChecksCurrentAndAcceptsTheSamePassword) {
    // Here force is false although bob's flag is still set: the argument decides whether the
    // current password is checked and which event is written.
    const auto out =
        PasswordChangeModel::submit(cfg, false, "old-password", "old-password", "old-password");
    ASSERT_TRUE(out.changed) << out.message;
    EXPECT_TRUE(
        access::verify_password("old-password", stored().password_hash, stored().password_salt));
    // With old and new password equal, this event is what shows that a change took place.
    EXPECT_EQ(audit_events(), QStringList{"password_changed|{\"forced\": false}"});
}

TEST_F(PasswordChangeModelTest, AFailedAuditRollsThePasswordBack) {
    // Without its table the audit insert fails after the input has passed all checks. The old hash
    // and the flag must survive, which holds only if password and audit share one transaction.
    intake::with_retry(
        cfg, [](intake::Connection& db) { varrow::util::exec(db, "DROP TABLE auth_audit_logs"); });
    const auto out = PasswordChangeModel::submit(cfg, true, "", "12345678", "12345678");
    EXPECT_FALSE(out.changed);
    // The database error arrives as a message with this prefix and does not escape submit as an
    // exception.
    EXPECT_TRUE(out.message.startsWith("エラー: ")) << out.message;
    EXPECT_EQ(stored().password_hash, user.password_hash);
    EXPECT_TRUE(stored().force_password_change);
}

}  // namespace
