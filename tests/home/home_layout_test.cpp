// Each role's home and the all-cases list at the default 1100×700, in either font, for a user
// and cases with the longest texts users write: the layout check finds nothing cut on any page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <tuple>

#include "home_fixture.h"
#include "support/app_font.h"
#include "support/fake_prompter.h"
#include "support/layout_pages.h"
#include "support/long_texts.h"
#include "support/param_names.h"
#include "support/screenshots.h"
#include "intake/strings.h"
#include "ui/shell/app.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;
using intake::Status;

// One screen to check; the name also identifies it in printed parameters and in the screenshot.
struct HomeCase {
    std::string name;
    QString role;                               // the user's one role
    std::function<void(ui::App&)> show;         // after the login opened the role's home
};

// The test library finds this by argument-dependent lookup, so it must stay in the namespace of
// HomeCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const HomeCase& c, std::ostream* os) { print_case_name(c, os); }

// For roles whose home is itself the screen to check, so nothing has to be opened after the login.
void stay(ui::App&) {}

// The tooltip test picks CASES[1], so the legal home has to stay second. The last entry logs in
// with the same role and then leaves that home through show_top().
const HomeCase CASES[] = {
    {"RequesterHome", QStringLiteral("requester"), stay},
    {"LegalHome", QStringLiteral("legal"), stay},
    {"LegalManagerHome", QStringLiteral("legal_manager"), stay},
    {"ApproverHome", QStringLiteral("approver"), stay},
    {"AuditorHome", QStringLiteral("auditor"), stay},
    {"AllCasesList", QStringLiteral("legal"), [](ui::App& app) { app.show_top(); }},
};

// The parameter pairs a screen with a font family. SetUp fills the database before the test body
// builds the App, so the home already finds the long texts when it opens.
class HomeLayout : public HomeDbTest,
                   public ::testing::WithParamInterface<std::tuple<HomeCase, QString>> {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        const qint64 dept = add_department(QStringLiteral("long"), lt::DEPARTMENT);
        const auto& c = std::get<0>(GetParam());
        const bool with_dept = c.role != QStringLiteral("approver");
        // Created before the flow, because the flow's second step is assigned to this user's id.
        // The approver holds the role without a department, the other roles within the long-named
        // one.
        session = add_user(lt::LOGIN_ID, lt::DISPLAY_NAME,
                           {{c.role, with_dept ? std::optional<qint64>(dept) : std::nullopt}});
        const QList<qint64> steps =
            add_flow(QStringLiteral("long_flow"),
                     {{"approval", "role", "approver", lt::sized(lt::DEPARTMENT, 30)},
                      {"final_approval", "user", QString::number(session.user_id), lt::COMMENT}});
        int order = 0;
        // Makes one case per status, alternating between the two long titles. Values in braces are
        // evaluated left to right, so the ++order at the end affects just the last field: the
        // first case is VQ-2026-900100, counts as unread because 0 % 3 is 0, and gets
        // updated_order 1.
        for (const QString& status : Status::ALL) {
            const QString title = order % 2 ? lt::title_latin() : lt::title();
            const qint64 id = add_case({QStringLiteral("VQ-2026-%1").arg(900100 + order), status,
                                        title, lt::counterparty(), false, QDate(2026, 1, 5),
                                        QStringLiteral("2026-04-01 10:00:00"), lt::DISPLAY_NAME,
                                        session.user_id, order % 3 == 0,
                                        QStringLiteral("nda"), ++order});
            // The ready case stands at the final step assigned to this user, the received one at
            // the step for the approver role; cases of the other statuses get no instance.
            if (status == Status::READY_FOR_APPROVAL) add_instance(id, steps[1]);
            if (status == Status::RECEIVED) add_instance(id, steps[0]);
        }
        // Numbering starts at 900100, so this is the case of the fourth entry in Status::ALL.
        // Reordering that list would give the history to a case of another status.
        add_history(QStringLiteral("VQ-2026-900103"), Status::READY_FOR_APPROVAL,
                    Status::REQUESTER_WAITING, QStringLiteral("explanation_only"));
    }

    access::UserSession session;
    FakePrompter prompts;
};

TEST_P(HomeLayout, NothingIsCutOnAnyPage) {
    const auto& [c, family] = GetParam();
    // Declared before the App, so the font is in force while the widgets are created and is
    // released after them.
    ScopedAppFont font(family);
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    app.after_login(session);
    c.show(app);
    ASSERT_NE(app.current_frame(), nullptr);
    // the long texts are on the screen: its list holds the cases
    int rows = 0;
    // Takes the largest row count among the tables on show and skips those on hidden pages. An
    // empty list would let the layout check pass without any long text in it.
    for (const QTableView* t : app.current_frame()->findChildren<QTableView*>())
        if (t->isVisibleTo(&app)) rows = std::max(rows, t->model()->rowCount());
    EXPECT_GT(rows, 0);
    const auto problems = check_every_page(&app);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    shot_of_case(&app, QStringLiteral("home"), QString::fromStdString(c.name), family);
}

INSTANTIATE_TEST_SUITE_P(Screens, HomeLayout,
                         ::testing::Combine(::testing::ValuesIn(CASES),
                                            ::testing::ValuesIn(screen_font_families())), CaseAndFontName());

// A cut title in the legal home's list shows its whole text in a tooltip when the pointer
// rests on it; a screenshot of the screen shows the tooltip over the list.
class HomeListTooltip : public HomeLayout {};

// Sends the tooltip event itself instead of moving the pointer and waiting, so the outcome can be
// checked as soon as sendEvent returns.
TEST_P(HomeListTooltip, ACutCellShowsItsWholeTextInATooltip) {
    const QString& family = std::get<1>(GetParam());
    ScopedAppFont font(family);
    ui::App app(cfg, false);
    app.resize(1100, 700);
    // The screenshot grabs the whole screen, so the window is placed in its corner.
    app.move(0, 0);
    app.show();
    app.after_login(session);
    // The table needs its laid-out geometry before visualRect can give the cell's place.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QTableView* table = app.current_frame()->findChild<QTableView*>(QStringLiteral("case_table"));
    ASSERT_NE(table, nullptr);
    const auto* model = table->model();
    // The column is found by its header text, so moving columns does not break the test; -1 stands
    // for not found.
    int title_column = -1;
    for (int col = 0; col < model->columnCount(); ++col)
        if (model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString() == intake::S::TOP_COL_TITLE)
            title_column = col;
    ASSERT_GE(title_column, 0);
    const QModelIndex cell = model->index(0, title_column);
    const QString whole = cell.data().toString();
    // Which case comes first depends on the order of the list, so either long title is accepted.
    ASSERT_TRUE(whole == lt::title() || whole == lt::title_latin()) << whole.toStdString();
    const QPoint at = table->visualRect(cell).center();
    // Item views handle tooltips on their viewport, so the position is given in its coordinates;
    // the global one is for placing the tip.
    QHelpEvent e(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &e);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), whole);
    if (!shots_dir().isEmpty()) {
        // The tooltip is a window of its own and would be missing from a picture of the app alone.
        // The short wait lets it be painted before the screen is grabbed.
        QTest::qWait(200);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(QDir(shots_dir()).filePath(
            QStringLiteral("home-list-tooltip-%1.png")
                .arg(QString::fromStdString(font_case_name(family))))));
    }
    // The tooltip is shared by the whole application, so one left open could still be visible when
    // the next font's test checks for its own.
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(LegalHome, HomeListTooltip,
                         ::testing::Combine(::testing::Values(CASES[1]),
                                            ::testing::ValuesIn(screen_font_families())), CaseAndFontName());

}  // namespace
}  // namespace varrow::testing
