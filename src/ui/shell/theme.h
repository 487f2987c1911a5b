/*
 * Defines the look as constants in two layers: a small palette, and tokens named by use that
 * mostly copy a palette entry, so one palette change reaches every token built on it. The string
 * and font tokens are inline objects initialised at program start, in the order they are written,
 * so a token has to stand below whatever it copies. Font tokens are plain data; qfont turns one
 * into a QFont when a widget needs it. The pixel sizes are compile-time constants.
 */
#pragma once
// The design tokens every screen takes its colours, fonts and sizes from. Nothing changes them
// at run time: a quiet palette of navy, slate, ivory and gold on an off-white paper background.
#include <QFont>
#include <QString>

#include "intake/strings.h"

namespace varrow::ui::theme {

// Palette: only the tokens below read these.
inline const QString PAL_NAVY_900 = QStringLiteral("#1e2d47");
// Within navy and slate a higher number is a darker shade: navy 900 is #1e2d47, navy 700 the
// lighter #304a72.
inline const QString PAL_NAVY_800 = QStringLiteral("#263a58");
inline const QString PAL_NAVY_700 = QStringLiteral("#304a72");
inline const QString PAL_SLATE_600 = QStringLiteral("#4c5872");
inline const QString PAL_SLATE_500 = QStringLiteral("#687082");
inline const QString PAL_SLATE_400 = QStringLiteral("#98a0b2");
inline const QString PAL_SLATE_200 = QStringLiteral("#dce0e8");
inline const QString PAL_SLATE_100 = QStringLiteral("#f0f2f6");
inline const QString PAL_IVORY = QStringLiteral("#f7f6f1");
inline const QString PAL_PAPER = QStringLiteral("#fbfbf8");
inline const QString PAL_WHITE = QStringLiteral("#ffffff");
inline const QString PAL_GOLD = QStringLiteral("#a88660");
inline const QString PAL_GOLD_SOFT = QStringLiteral("#c7b08a");

// Surfaces, lines, text and accents
inline const QString CLR_BG = PAL_PAPER;
// These copies share the palette string's data. They are taken once, so the palette entry must
// already be initialised, which its place above guarantees.
inline const QString CLR_SUB_BG = PAL_IVORY;
inline const QString CLR_CARD = PAL_WHITE;
inline const QString CLR_CARD_HOV = PAL_SLATE_100;
// The same fill as the hover token; a selected card differs from a hovered one by its border, navy
// 700 against slate 400.
inline const QString CLR_CARD_ACTIVE = PAL_SLATE_100;
inline const QString CLR_BORDER = PAL_SLATE_200;
inline const QString CLR_BORDER_HOV = PAL_SLATE_400;
inline const QString CLR_BORDER_ACTIVE = PAL_NAVY_700;
inline const QString CLR_DIVIDER = PAL_SLATE_200;
inline const QString CLR_TEXT = PAL_NAVY_900;
inline const QString CLR_HEADING = PAL_NAVY_900;
inline const QString CLR_BODY = PAL_SLATE_600;
inline const QString CLR_MUTED = PAL_SLATE_500;
// Also the text colour of disabled buttons in styled_button.
inline const QString CLR_SUBTLE = PAL_SLATE_400;
inline const QString CLR_ACCENT = PAL_NAVY_800;
inline const QString CLR_ACCENT_HOV = PAL_NAVY_700;
inline const QString CLR_ACCENT_FG = PAL_WHITE;
inline const QString CLR_GOLD = PAL_GOLD;
inline const QString CLR_GOLD_SOFT = PAL_GOLD_SOFT;

// Header bar and footer
inline const QString CLR_HDR_BG = PAL_NAVY_900;
// Text on the dark header bar; bar_label pairs these with CLR_HDR_BG, so each has to stay readable
// on navy 900.
inline const QString CLR_HDR_FG = PAL_WHITE;
inline const QString CLR_HDR_SUB = PAL_SLATE_400;
inline const QString CLR_HDR_HOVER = PAL_NAVY_700;
inline const QString CLR_FOOTER_BG = PAL_IVORY;
inline const QString CLR_FOOTER_FG = PAL_SLATE_500;

// Buttons
inline const QString CLR_BTN_PRI_BG = PAL_NAVY_800;
inline const QString CLR_BTN_PRI_FG = PAL_WHITE;
// Primary buttons get lighter under the pointer, navy 800 to 700; the danger pair below goes the
// other way, to a darker red.
inline const QString CLR_BTN_PRI_HOV = PAL_NAVY_700;
inline const QString CLR_BTN_SEC_BG = PAL_WHITE;
inline const QString CLR_BTN_SEC_FG = PAL_NAVY_900;
inline const QString CLR_BTN_SEC_BORDER = PAL_SLATE_200;
inline const QString CLR_BTN_SEC_HOV = PAL_SLATE_100;
// The ghost button has no resting background token: make_ghost_button takes that colour from the
// parent it is put on.
inline const QString CLR_BTN_GHOST_FG = PAL_NAVY_800;
inline const QString CLR_BTN_GHOST_HOV = PAL_SLATE_100;
inline const QString CLR_BTN_DANGER_BG = QStringLiteral("#8a3a3a");
inline const QString CLR_BTN_DANGER_HOV = QStringLiteral("#6f2e2e");

// Tables (the case lists and the auditor's tables)
inline const QString CLR_TBL_HDR_BG = PAL_SLATE_100;
inline const QString CLR_TBL_HDR_FG = PAL_NAVY_900;
inline const QString CLR_TBL_ROW_EVEN = PAL_WHITE;
// Odd rows differ from even ones only slightly, #fbfbf8 against #ffffff, so the selection colour
// must stay clearly darker than both.
inline const QString CLR_TBL_ROW_ODD = PAL_PAPER;
inline const QString CLR_TBL_SELECT = PAL_SLATE_200;
inline const QString CLR_TBL_SELECT_FG = PAL_NAVY_900;
inline constexpr int TBL_ROW_HEIGHT = 32;

// Status colours: text or mark colour and the matching pale background
inline const QString CLR_STATUS_OK = QStringLiteral("#3d5a48");
inline const QString CLR_STATUS_OK_BG = QStringLiteral("#e6ebe3");
inline const QString CLR_STATUS_WARN = QStringLiteral("#7a6234");
inline const QString CLR_STATUS_WARN_BG = QStringLiteral("#ede6d3");
inline const QString CLR_STATUS_INFO = PAL_NAVY_700;
inline const QString CLR_STATUS_INFO_BG = QStringLiteral("#e9edf4");
// The same value as CLR_BTN_DANGER_BG but a literal of its own, so changing one does not move the
// other.
inline const QString CLR_STATUS_DANGER = QStringLiteral("#8a3a3a");
inline const QString CLR_STATUS_DANGER_BG = QStringLiteral("#f1e5e5");
inline const QString CLR_STATUS_NEUTRAL = PAL_SLATE_500;
inline const QString CLR_STATUS_NEUTRAL_BG = PAL_SLATE_100;
// Shares navy 700 with the info status and has no pale background of its own.
inline const QString CLR_STATUS_PENDING = PAL_NAVY_700;

// Role cards of the role selection screen
inline const QString CLR_ROLE_REQUESTER = QStringLiteral("#eaeef4");
inline const QString CLR_ROLE_LEGAL = QStringLiteral("#e8ece4");
// The manager has a card colour of its own but no icon colour beside it in the list below.
inline const QString CLR_ROLE_LEGAL_MGR = QStringLiteral("#d9e0d3");
inline const QString CLR_ROLE_APPROVER = QStringLiteral("#efe7d9");
inline const QString CLR_ROLE_AUDITOR = QStringLiteral("#e7e6ed");
inline const QString CLR_ICON_REQUESTER = PAL_NAVY_700;
// Equal to CLR_STATUS_OK by value only; the two literals are changed separately.
inline const QString CLR_ICON_LEGAL = QStringLiteral("#3d5a48");
inline const QString CLR_ICON_APPROVER = PAL_GOLD;
inline const QString CLR_ICON_AUDITOR = QStringLiteral("#4f4865");
inline const QString CLR_ROLE_CARD_BG = PAL_WHITE;
inline const QString CLR_ROLE_CARD_HOV = PAL_SLATE_100;
inline const QString CLR_ROLE_CARD_BORDER = PAL_SLATE_200;
inline const QString CLR_ROLE_CARD_BORDER_HOV = PAL_SLATE_400;

// A font token: family (empty: the toolkit's default family), size in points, weight.
struct FontToken {
    QString family;
    // In points, so the pixel size follows the screen's resolution. It must be above zero, as
    // QFont::setPointSize requires.
    int size = 10;
    bool bold = false;
};

// "Yu Gothic UI" on Windows; empty elsewhere, where the default family (with its CJK
// fall-back) serves.
const QString& font_family();

// Each token calls font_family() while static objects are initialised, normally before main and
// before a QApplication exists, so the platform lookup behind it must work that early. The first
// call does the lookup and the later ones reuse its result.
inline const FontToken FONT_H1{font_family(), 18, true};
inline const FontToken FONT_H2{font_family(), 15, true};
inline const FontToken FONT_H3{font_family(), 12, true};
inline const FontToken FONT_BODY{font_family(), 11, false};
inline const FontToken FONT_MUTED{font_family(), 10, false};
inline const FontToken FONT_CARD_TITLE{font_family(), 14, true};
inline const FontToken FONT_CARD_ICON{font_family(), 24, false};
inline const FontToken FONT_CARD_SUB{font_family(), 10, false};
inline const FontToken FONT_BTN_PRI{font_family(), 11, true};
inline const FontToken FONT_BTN_SEC{font_family(), 10, false};
inline const FontToken FONT_COUNT{font_family(), 26, true};
inline const FontToken FONT_HDR_BRAND{font_family(), 14, true};
inline const FontToken FONT_HDR_SUB{font_family(), 10, false};
inline const FontToken FONT_HDR_USER{font_family(), 10, false};
inline const FontToken FONT_FOOTER{font_family(), 9, false};
inline const FontToken FONT_TBL_HDR{font_family(), 10, true};
inline const FontToken FONT_TBL_BODY{font_family(), 11, false};
inline const FontToken FONT_SEC_TITLE{font_family(), 12, true};
inline const FontToken FONT_SEC_COUNT{font_family(), 12, false};
inline const FontToken FONT_BRAND{font_family(), 24, true};
inline const FontToken FONT_BRAND_MD{font_family(), 22, true};
inline const FontToken FONT_ROLE_ICON{font_family(), 18, false};
inline const FontToken FONT_ROLE_ARROW{font_family(), 16, false};

// The QFont of a token, the application's default family when the token names none.
QFont qfont(const FontToken& token);
// A default-family font of the given size, for the few texts the tokens do not cover.
QFont default_font(int points, bool bold = false);

// Sizes in pixels
inline constexpr int PAD_WIN = 32;
// These are Qt's device-independent pixels: at a 125 % scale a CARD_W of 248 covers 310 physical
// pixels.
inline constexpr int PAD_SEC = 24;
inline constexpr int PAD_CARD = 20;
inline constexpr int CARD_W = 248;
inline constexpr int CARD_H = 144;
inline constexpr int CARD_GAP = 20;
inline constexpr int LEGAL_CARD_W = 440;
// Horizontal comes first here, while a style sheet's padding takes vertical first; code that
// writes one from the other has to swap them, as styled_button does. BTN_PAD{24, 8} means 24 at
// the left and right, 8 at the top and bottom.
struct Padding {
    int horizontal;
    int vertical;
};
inline constexpr Padding BTN_PAD{24, 8};
// build_app_header fixes the bar to this height and gives its row no vertical margins, so the
// header fonts must fit within it.
inline constexpr int HDR_HEIGHT = 52;
inline constexpr int FOOTER_HEIGHT = 28;
// Given to a SummaryCard, width and height size its inner frame; the one-pixel border comes on
// top, so 200 by 100 takes 202 by 102 in the layout.
inline constexpr int SUMMARY_CARD_W = 200;
inline constexpr int SUMMARY_CARD_H = 100;
inline constexpr int SUMMARY_CARD_GAP = 16;
// The stripe keeps this width in every look of a card and only changes colour, so the content
// beside it does not shift.
inline constexpr int CARD_STRIPE_W = 3;
inline constexpr int ROLE_CARD_W = 480;
inline constexpr int ROLE_CARD_H = 84;
inline constexpr int ROLE_CARD_GAP = 12;
inline constexpr int ROLE_ACCENT_W = 4;
inline constexpr int ROLE_ICON_SIZE = 40;

// Version
inline const QString APP_VERSION = intake::S::APP_VERSION;
// Built from the constant above, so it must stay below it. Version "1.0.5" gives "Varrow v1.0.5";
// the edition is left out, unlike in SystemInfoModel::heading_text.
inline const QString APP_VERSION_LABEL = QStringLiteral("Varrow v") + APP_VERSION;

}  // namespace varrow::ui::theme
