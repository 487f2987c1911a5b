// The theme's tokens: the values the screens rely on, and the platform's font family.
#include "ui/shell/theme.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/host_system.h"
#include "support/qt_print.h"

using namespace varrow::ui::theme;

namespace {

// Colours are compared as exact, case-sensitive strings, so changing a pinned token in the theme
// means changing its literal here too.
TEST(Theme, SemanticTokensFollowThePalette) {
    EXPECT_EQ(CLR_BG, "#fbfbf8");
    EXPECT_EQ(CLR_SUB_BG, "#f7f6f1");
    EXPECT_EQ(CLR_ACCENT, "#263a58");
    EXPECT_EQ(CLR_HDR_BG, "#1e2d47");
    EXPECT_EQ(CLR_BORDER_ACTIVE, "#304a72");
    EXPECT_EQ(CLR_TBL_ROW_ODD, "#fbfbf8");
    EXPECT_EQ(CLR_STATUS_INFO, "#304a72");
    EXPECT_EQ(CLR_STATUS_NEUTRAL_BG, "#f0f2f6");
    EXPECT_EQ(CLR_ICON_APPROVER, "#a88660");
    // Shared values the screens count on.
    EXPECT_EQ(CLR_STATUS_DANGER, CLR_BTN_DANGER_BG);
    // With the equality above, this also pins CLR_BTN_DANGER_BG to #8a3a3a.
    EXPECT_EQ(CLR_STATUS_DANGER, "#8a3a3a");
    EXPECT_EQ(CLR_STATUS_OK, CLR_ICON_LEGAL);
    EXPECT_EQ(CLR_STATUS_OK, "#3d5a48");
    // Only equality is required here: the shared colour may change as long as both tokens change
    // together.
    EXPECT_EQ(CLR_CARD_HOV, CLR_CARD_ACTIVE);

    // Accepts #fbfbf8 but not #FBFBF8, the short #fff or an eight-digit form with alpha.
    const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
    for (const QString& c : {CLR_BG, CLR_CARD, CLR_TEXT, CLR_MUTED, CLR_GOLD_SOFT,
                             CLR_BTN_DANGER_HOV, CLR_STATUS_WARN_BG, CLR_ROLE_AUDITOR,
                             CLR_ROLE_CARD_BORDER_HOV, CLR_FOOTER_FG, CLR_TBL_SELECT_FG})
        EXPECT_TRUE(hex.match(c).hasMatch()) << c.toStdString();
}

TEST(Theme, FontsSizesAndVersion) {
    // Null and empty QStrings compare equal, so either passes outside Windows.
    EXPECT_EQ(font_family(),
              varrow::testing::on_windows() ? QStringLiteral("Yu Gothic UI") : QString());
    EXPECT_EQ(FONT_H2.family, font_family());
    EXPECT_EQ(FONT_H2.size, 15);
    EXPECT_TRUE(FONT_H2.bold);
    EXPECT_EQ(FONT_BODY.size, 11);
    EXPECT_FALSE(FONT_BODY.bold);
    EXPECT_EQ(FONT_COUNT.size, 26);
    EXPECT_EQ(FONT_FOOTER.size, 9);

    // pointSize() returns -1 for a font sized in pixels, so this also proves that qfont() applies
    // token sizes as points.
    const QFont f = qfont(FONT_BRAND_MD);
    EXPECT_EQ(f.pointSize(), 22);
    EXPECT_TRUE(f.bold());

    EXPECT_EQ(BTN_PAD.horizontal, 24);
    EXPECT_EQ(BTN_PAD.vertical, 8);
    EXPECT_EQ(TBL_ROW_HEIGHT, 32);
    EXPECT_EQ(HDR_HEIGHT, 52);
    EXPECT_EQ(APP_VERSION, "1.0.5");
    // A version bump has to update both this label and the bare number above.
    EXPECT_EQ(APP_VERSION_LABEL, "Varrow v1.0.5");
}

}  // namespace
