/*
 * Pins down the role and event code lists, their label lookup and the role questions a session
 * answers. Sessions are built by hand, so no database or login takes part. An unknown code comes
 * back from the lookup as its own label, and the loop over the event codes builds on that.
 */
#include "access/auth_models.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

using namespace varrow::access;

TEST(RoleCodeTest, LabelsAndFallback) {
    EXPECT_EQ(RoleCode::ALL.size(), 6);
    EXPECT_EQ(RoleCode::label(RoleCode::LEGAL_MANAGER), QStringLiteral("法務責任者"));
    EXPECT_EQ(RoleCode::label(RoleCode::SYSTEM_ADMIN), QStringLiteral("システム管理者"));
    EXPECT_EQ(RoleCode::label(QStringLiteral("sales")), QStringLiteral("sales"));
    EXPECT_FALSE(RoleCode::BUSINESS_ROLES.contains(RoleCode::SYSTEM_ADMIN));
    EXPECT_EQ(RoleCode::BUSINESS_ROLES.size(), 5);
}

TEST(AuthEventTest, TwentyFourCodesWithLabelsAndFallback) {
    ASSERT_EQ(AuthEvent::ALL.size(), 24);
    EXPECT_EQ(AuthEvent::ALL.first(), AuthEvent::SETUP_COMPLETED);
    EXPECT_EQ(AuthEvent::ALL.last(), AuthEvent::RESTORE_EXECUTED);
    QStringList unique = AuthEvent::ALL;
    // removeDuplicates edits the list in place and returns how many entries it dropped, hence the
    // copy and the 0.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    // A code without a label would come back unchanged, so inequality proves it has one.
    for (const QString& code : AuthEvent::ALL) EXPECT_NE(AuthEvent::label(code), code) << code;
    EXPECT_EQ(AuthEvent::label(AuthEvent::UNAUTHORIZED_ACCESS_DENIED),
              QStringLiteral("権限不足アクセス拒否"));
    EXPECT_EQ(AuthEvent::label(QStringLiteral("no_such_event")), QStringLiteral("no_such_event"));
}

TEST(UserSessionTest, RoleTestsAndInterfaceRole) {
    UserSession none;
    EXPECT_EQ(none.ui_role(), QString());
    EXPECT_FALSE(none.has_any_role({}));
    EXPECT_FALSE(none.is_legal());

    UserSession s;
    s.role_codes = {RoleCode::LEGAL_MANAGER, RoleCode::AUDITOR};
    s.primary_role = RoleCode::LEGAL_MANAGER;
    EXPECT_EQ(s.ui_role(), RoleCode::LEGAL_MANAGER);
    EXPECT_TRUE(s.is_legal());
    EXPECT_TRUE(s.has_role(RoleCode::AUDITOR));
    EXPECT_FALSE(s.has_role(RoleCode::LEGAL));
    EXPECT_FALSE(s.has_any_role({}));
    EXPECT_TRUE(s.has_any_role({RoleCode::APPROVER, RoleCode::AUDITOR}));

    // LEGAL gets a separate interface name, whereas LEGAL_MANAGER above passes through unchanged.
    s.primary_role = RoleCode::LEGAL;
    EXPECT_EQ(s.ui_role(), QStringLiteral("legal_staff"));
}
