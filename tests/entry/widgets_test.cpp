// The shared builders and the guarded entry: the header's build text and user name, the summary
// card's looks under the pointer, one click per press, the ghost button's rest colour, and the
// clipboard rules of the entries.
#include "ui/shell/widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>
#include <tuple>

#include "entry_fixture.h"
#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/screenshots.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "ui/shell/app.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/theme.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

// An empty edition adds nothing, not even a trailing space.
TEST(HeaderBar, BuildText) {
    EXPECT_EQ(header_build_text("1.0.5", ""), "v1.0.5");
    EXPECT_EQ(header_build_text("1.0.5", "Pro"), "v1.0.5 Pro");
}

class HeaderWithWindow : public vt::EntryDbTest {
  protected:
    vt::FakePrompter prompts;
};

TEST_F(HeaderWithWindow, PlacedOnTopAndNamesTheUserOnlyWhenLoggedIn) {
    add_account("admin", "password1", {"system_admin"});
    App app(cfg, false);

    // The layout already holds a label when the header is built, so finding the bar at index 0
    // shows that it is inserted on top and not appended.
    auto* before = new QWidget(app.container());
    auto* col = new QVBoxLayout(before);
    col->addWidget(new QLabel("body", before));
    QFrame* bar = build_app_header(before);
    EXPECT_EQ(col->itemAt(0)->widget(), bar);
    // Equal minimum and maximum fix the height at 52, whatever the layout has to give.
    EXPECT_EQ(bar->minimumHeight(), 52);
    EXPECT_EQ(bar->maximumHeight(), 52);
    EXPECT_EQ(bar->findChild<QLabel*>("header_subtitle")->text(), "法務受付管理システム");
    EXPECT_EQ(bar->findChild<QLabel*>("header_build")->text(), "v1.0.5");
    // Without a session the label is not created at all, so code looking for it by name must
    // expect null.
    EXPECT_EQ(bar->findChild<QLabel*>("header_user"), nullptr);

    const auto user = *access::UserRepo::get_by_login_id(cfg, "admin");
    const auto session = access::build_session(cfg, user);
    access::set_current_session(session);
    app.after_login(session);
    // A widget without an app of its own finds the window through its parents.
    auto* nested = new QWidget(new QWidget(app.container()));
    QFrame* named = build_app_header(nested, "管理");
    ASSERT_NE(named->findChild<QLabel*>("header_user"), nullptr);
    // The header adds nothing to the name: the long-name test below reads the bare display name
    // from the same label, so the ending here belongs to the display name of the account.
    EXPECT_EQ(named->findChild<QLabel*>("header_user")->text(), "adminさん");
    EXPECT_EQ(named->findChild<QLabel*>("header_subtitle")->text(), "管理");

    // The footer builder still returns a frame belonging to the given parent, but a hidden one.
    QFrame* footer = build_app_footer(nested, "ignored");
    EXPECT_EQ(footer->parentWidget(), nested);
    EXPECT_TRUE(footer->isHidden());
}

// The longest display names, in the bar of a home at 1100×700: the name gives way (elided, the
// whole in its tooltip) and keeps its gap after the build text; a short name shows whole.
struct HeaderName {
    // Becomes part of the test's name and of the screenshot's.
    std::string name;
    QString display_name;
    bool elided;
};

const HeaderName HEADER_NAMES[] = {
    {"Japanese60", vt::long_texts::DISPLAY_NAME, true},
    {"Latin60", vt::long_texts::DISPLAY_NAME_LATIN, false},  // narrow letters: fits whole
    {"Short", QStringLiteral("山本一郎"), false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeaderName. A failure then shows the case name instead of raw bytes.
void PrintTo(const HeaderName& c, std::ostream* os) { *os << c.name; }

class HeaderLongName : public vt::EntryDbTest,
                       public ::testing::WithParamInterface<std::tuple<HeaderName, QString>> {
  protected:
    vt::FakePrompter prompts;
};

TEST_P(HeaderLongName, GivesWayAndKeepsItsGap) {
    const auto& [c, family] = GetParam();
    // Set before the window is built so that its widgets are measured in this family. Being
    // declared first, it is also destroyed last, after the window.
    vt::ScopedAppFont font(family);
    add_account("yamamoto", "password1", {"requester"});
    App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    auto session = access::build_session(cfg, *access::UserRepo::get_by_login_id(cfg, "yamamoto"));
    // Only the session's copy of the name changes; the stored account keeps its own. The session
    // must be changed before it is made current and passed on.
    session.display_name = c.display_name;
    access::set_current_session(session);
    app.after_login(session);
    // Handling events can post further ones, such as layout requests and resizes, so a few rounds
    // are run before any geometry is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* bar = app.current_frame() ? app.current_frame()->findChild<QFrame*>("app_header") : nullptr;
    ASSERT_NE(bar, nullptr);
    auto* user = bar->findChild<GiveWayLabel*>("header_user");
    auto* build = bar->findChild<QLabel*>("header_build");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(build, nullptr);
    // text() keeps the full name even when the label is too narrow; shown_text() is the shortened
    // form.
    EXPECT_EQ(user->text(), c.display_name);
    EXPECT_EQ(user->is_elided(), c.elided) << user->shown_text().toStdString();
    if (c.elided) {
        EXPECT_TRUE(user->shown_text().endsWith(QStringLiteral("…")));
        EXPECT_EQ(user->toolTip(), c.display_name);
    } else {
        EXPECT_TRUE(user->toolTip().isEmpty());
    }
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A build text
    // covering pixels 100 to 149 and a name starting at 161 leave 161 - 149 - 1 = 11 free pixels.
    // The gap may be larger, but not smaller.
    EXPECT_GE(user->geometry().left() - build->geometry().right() - 1, HDR_NAME_GAP);
    // The name stays at the bar's right padding exactly, so a long name can grow only to the left,
    // towards the build text.
    EXPECT_EQ(bar->width() - user->geometry().right() - 1, theme::PAD_WIN);
    const auto problems = varrow::test::check_layout(bar);
    EXPECT_TRUE(problems.empty()) << varrow::test::describe_problems(problems).toStdString();
    vt::shot_of_case(&app, QStringLiteral("header"), QString::fromStdString(c.name), family);
}

// The status bar at the window's least width: a name longer than the bar gives way (the whole
// line in its tooltip), so nothing is cut through a character; a short name shows whole.
TEST_F(HeaderWithWindow, StatusBarGivesWayAtTheLeastWidth) {
    add_account("yamamoto", "password1", {"requester"});
    // The long name is repeated twice, to be wider than the whole bar at the least width in each
    // font family.
    const struct {
        QString display_name;
        bool elided;
    } cases[] = {{vt::long_texts::DISPLAY_NAME.repeated(2), true},
                 {QStringLiteral("山本一郎"), false}};
    for (const QString& family : vt::screen_font_families()) {
        vt::ScopedAppFont font(family);
        for (const auto& c : cases) {
            // A new window for each name and family, built after the font is set; the account is
            // added once above because all passes share the database.
            App app(cfg, false);
            app.resize(app.minimumWidth(), 700);
            app.show();
            auto session =
                access::build_session(cfg, *access::UserRepo::get_by_login_id(cfg, "yamamoto"));
            session.display_name = c.display_name;
            access::set_current_session(session);
            app.after_login(session);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            // The loops run inside one test, so this label is what tells a reader which family and
            // name failed.
            const std::string where = (family + " " + c.display_name.left(8)).toStdString();
            auto* status = app.findChild<GiveWayLabel*>("status_label");
            ASSERT_NE(status, nullptr);
            // The text reported by the window is the whole line, not the elided one on screen.
            EXPECT_EQ(app.status_bar_text(), status->text()) << where;
            EXPECT_TRUE(status->text().contains(c.display_name)) << where;
            EXPECT_EQ(status->is_elided(), c.elided) << where;
            if (c.elided) {
                EXPECT_TRUE(status->shown_text().endsWith(QStringLiteral("…"))) << where;
                // The tooltip carries the complete status line, while in the header it carries
                // just the name.
                EXPECT_EQ(status->toolTip(), status->text()) << where;
            }
            vt::shot_of_case(&app, QStringLiteral("status-bar"), c.elided ? "long" : "short", family);
            const auto problems = varrow::test::check_layout(app.statusBar());
            EXPECT_TRUE(problems.empty())
                << where << varrow::test::describe_problems(problems).toStdString();
            // Ends the session, so that the next pass does not begin with this user still logged
            // in.
            app.logout();
        }
    }
}

// Runs each of the three names in each font family, so adding a family or a name adds a whole row
// of tests.
INSTANTIATE_TEST_SUITE_P(Names, HeaderLongName,
                         ::testing::Combine(::testing::ValuesIn(HEADER_NAMES),
                                            ::testing::ValuesIn(vt::screen_font_families())),
                         vt::CaseAndFontName());

class CardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback holds this fixture's address; the card is deleted in TearDown while the
        // fixture still exists.
        card = make_summary_card(nullptr, "受付", "3", "#FFFFFF", "#123456", 200, 100,
                                 [this] { ++clicks; });
        // Replaces the source of the pointer's position, so the looks depend on the pointer member
        // and not on where the real mouse happens to be. The lambda reads the member at each call,
        // so tests just assign to it.
        card->pointer_position = [this]() -> std::optional<QPoint> { return pointer; };
        card->show();
    }
    // The card has no parent that would delete it.
    void TearDown() override { delete card; }
    QPoint inside() const { return card->mapToGlobal(QPoint(5, 5)); }
    // Five pixels beyond the right edge, in screen coordinates like inside().
    QPoint outside() const { return card->mapToGlobal(QPoint(card->width() + 5, 5)); }
    // sendEvent delivers the event before it returns, so the look can be checked on the next line
    // without running the event loop.
    void enter(QWidget* w) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &e);
    }
    void leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
    // QColor::name() gives lower-case hex digits, so literals compared with it must be lower case
    // too.
    QString bg(QWidget* w) const { return w->palette().color(QPalette::Window).name(); }

    SummaryCard* card = nullptr;
    std::optional<QPoint> pointer;
    int clicks = 0;
};

TEST_F(CardTest, LooksFollowThePointerAndTheSelection) {
    EXPECT_EQ(card->look(), CardLook::Normal);
    EXPECT_EQ(bg(card), QColor(theme::CLR_BORDER).name());
    EXPECT_EQ(bg(card->stripe()), "#ffffff");  // invisible in the normal look
    // The requested size is that of the inner part; the card's own background shows around it as
    // the border.
    EXPECT_EQ(card->inner()->size(), QSize(200, 100));

    // From the border onto the count label: still hovering.
    pointer = inside();
    enter(card);
    // A leave event alone does not end the hover: the position is still inside, so moving between
    // the card's parts causes no flicker.
    leave(card);
    enter(card->count_label());
    EXPECT_EQ(card->look(), CardLook::Hover);
    EXPECT_EQ(bg(card), QColor(theme::CLR_BORDER_HOV).name());
    EXPECT_EQ(bg(card->stripe()), "#123456");

    // Selected while the pointer rests on it: hover stays until the pointer leaves.
    card->set_active(true);
    // Hover wins over selection in the look, but the selection is kept and appears as soon as the
    // pointer is gone.
    EXPECT_EQ(card->look(), CardLook::Hover);
    pointer = outside();
    // The event arrives at a child label, not at the card itself, and must still end the hover.
    leave(card->count_label());
    EXPECT_EQ(card->look(), CardLook::Selected);
    EXPECT_EQ(bg(card), QColor(theme::CLR_BORDER_ACTIVE).name());
    EXPECT_EQ(bg(card->inner()), QColor(theme::CLR_CARD_ACTIVE).name());

    card->set_active(false);
    EXPECT_EQ(card->look(), CardLook::Normal);
    // An unreadable pointer counts as outside.
    pointer.reset();
    card->set_active(true);
    EXPECT_EQ(card->look(), CardLook::Selected);
}

TEST_F(CardTest, EveryPartClicksOncePerPress) {
    // Qt passes an unhandled press on to the parent. If a label ran the callback and the card ran
    // it again for the same press, the three presses here would count more than 3.
    QTest::mousePress(card->count_label(), Qt::LeftButton);
    QTest::mousePress(card->title_label(), Qt::LeftButton);
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(0, 0));  // the border
    EXPECT_EQ(clicks, 3);
    // Other buttons do not trigger the card, so the count stays at 3.
    QTest::mousePress(card->count_label(), Qt::RightButton);
    EXPECT_EQ(clicks, 3);
    card->set_count("12");
    EXPECT_EQ(card->count_label()->text(), "12");
}

TEST(Buttons, GhostTakesItsParentsBackgroundOrWhite) {
    int runs = 0;
    // Without a parent nothing else would delete the button, so the test owns it. There is also no
    // background to take, which leads to white.
    std::unique_ptr<QPushButton> loose(make_ghost_button(nullptr, "×", [&] { ++runs; }));
    EXPECT_EQ(loose->property("rest_background").toString(), "#FFFFFF");
    EXPECT_TRUE(loose->styleSheet().contains("background: #FFFFFF;"));
    QTest::mouseClick(loose.get(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    QWidget parent;
    // The parent is painted before the button is built, because the builder takes its rest colour
    // from there.
    paint_background(&parent, "#abcdef");
    auto* ghost = make_ghost_button(&parent, "絞り込み解除", {});
    EXPECT_EQ(ghost->property("rest_background").toString(), "#abcdef");
    EXPECT_EQ(ghost->cursor().shape(), Qt::PointingHandCursor);
    auto* primary = make_primary_button(&parent, "ログイン", {});
    EXPECT_TRUE(primary->styleSheet().contains(theme::CLR_BTN_PRI_BG));
    EXPECT_TRUE(primary->styleSheet().contains("padding: 6px 20px"));
}

class EntryClipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        login.setText("alice");
        password.setText("s3cret-pass");
        // A known starting value lets a test tell that nothing was copied.
        clip.clipboard = "before";
    }
    void ctrl(QWidget* w, Qt::Key k) { QTest::keyClick(w, k, Qt::ControlModifier); }

    vt::FakeDesktopServices clip;
    // The second argument makes the entry a password entry, which is the one that refuses to copy
    // and cut.
    GuardedEntry login{nullptr, false};
    GuardedEntry password{nullptr, true};
};

TEST_F(EntryClipboard, LoginIdCopiesAndCuts) {
    ctrl(&login, Qt::Key_A);
    EXPECT_EQ(login.selectedText(), "alice");
    // Select all leaves the cursor behind the last character, 5 for "alice".
    EXPECT_EQ(login.cursorPosition(), 5);
    ctrl(&login, Qt::Key_C);
    EXPECT_EQ(clip.clipboard, "alice");
    // Overwritten so that the cut has to put the text back; otherwise the value left by the copy
    // would pass the check.
    clip.clipboard = "x";
    // With Shift held as well the whole text is selected, which is why the cut then leaves the
    // field empty.
    QTest::keyClick(&login, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ctrl(&login, Qt::Key_X);
    EXPECT_EQ(clip.clipboard, "alice");
    EXPECT_EQ(login.text(), "");
}

TEST_F(EntryClipboard, PasswordNeverLeavesTheEntryShownOrNot) {
    // QLineEdit by itself refuses to copy only while the characters are masked. The pass with
    // shown true is the one that depends on the entry's own rule.
    for (bool shown : {false, true}) {
        password.set_shown(shown);
        EXPECT_EQ(password.echoMode(), shown ? QLineEdit::Normal : QLineEdit::Password);
        ctrl(&password, Qt::Key_A);
        ctrl(&password, Qt::Key_C);
        ctrl(&password, Qt::Key_X);
        EXPECT_EQ(clip.clipboard, "before");
        // A refused cut must not delete either, or the user would lose the text without having it
        // anywhere.
        EXPECT_EQ(password.text(), "s3cret-pass");
    }
    // The platform's other copy keys go nowhere either.
    QGuiApplication::clipboard()->setText("system");
    // Shown and fully selected is the state in which a plain QLineEdit would copy, so these keys
    // have to be blocked by the entry itself.
    password.set_shown(true);
    password.selectAll();
    QTest::keyClick(&password, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(&password, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Both clipboards are checked, since a key handled by QLineEdit would bypass the fake service
    // and write to the system's clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "system");
    EXPECT_EQ(clip.clipboard, "before");
}

TEST_F(EntryClipboard, PasteReplacesTheSelectionAndAnEmptyClipboardDoesNothing) {
    // Six characters are selected and "-pass" remains, so pasting gives "PASTE-pass". Pasting into
    // the password entry is allowed, unlike copying out of it.
    password.setSelection(0, 6);  // "s3cret"
    clip.clipboard = "PASTE";
    ctrl(&password, Qt::Key_V);
    EXPECT_EQ(password.text(), "PASTE-pass");
    clip.clipboard.clear();
    ctrl(&password, Qt::Key_V);
    EXPECT_EQ(password.text(), "PASTE-pass");
}

TEST_F(EntryClipboard, JapaneseContextMenu) {
    for (GuardedEntry* e : {&login, &password}) {
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> menu(e->make_context_menu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString("-")
                                       : a->text() + (a->isEnabled() ? "" : "(off)"));
        // Nothing is selected in either entry, yet the login entry offers cut and copy: they are
        // switched off by the kind of entry, not by the lack of a selection.
        if (e == &login)
            EXPECT_EQ(texts, QStringList({"切り取り", "コピー", "貼り付け", "-", "全選択"}));
        else
            EXPECT_EQ(texts,
                      QStringList({"切り取り(off)", "コピー(off)", "貼り付け", "-", "全選択"}));
        EXPECT_FALSE(menu->isTearOffEnabled());
    }
    // Built before the text is selected, so the copy action has to read the selection when it is
    // triggered, not when the menu is made.
    std::unique_ptr<QMenu> menu(login.make_context_menu());
    login.selectAll();
    // Found by object name, so this step does not depend on the Japanese label.
    menu->findChild<QAction*>("menu_copy")->trigger();
    EXPECT_EQ(clip.clipboard, "alice");
}

}  // namespace
