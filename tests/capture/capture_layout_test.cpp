// Every capture route at the default 1100×700, in either font, over the demonstration database
// rewritten with the longest texts users write: the layout check finds nothing cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <tuple>

#include "capture_fixture.h"
#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/screenshots.h"
#include "ui/shell/app.h"
#include "util/sql.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;

// Each case pairs one capture route with one font family. SetUp seeds the demonstration database
// and overwrites its text columns with long values; the test then opens the app on the route, lets
// the pending timers run and checks the layout of the whole window. The rewrite comes before the
// App is built, so the screens load the long texts from the start.
class CaptureLayout : public CaptureWindowTest,
                      public ::testing::WithParamInterface<std::tuple<QString, QString>> {
  protected:
    void SetUp() override {
        CaptureWindowTest::SetUp();
        use_demo_db();
        intake::with_retry(cfg, [](intake::Connection& db) {
            // No WHERE clause, so all rows change. Even ids take the Latin title and odd ids the
            // other one: id 2 gets title_latin(), id 1 gets title().
            util::exec(db,
                       QStringLiteral("UPDATE requests SET title = CASE WHEN id % 2 = 0 THEN ? "
                                      "ELSE ? END, counterparty = ?, requester_name = ?, "
                                      "requester_dept = ?"),
                       lt::title_latin(), lt::title(), lt::counterparty(), lt::DISPLAY_NAME,
                       lt::DEPARTMENT);
            util::exec(db, QStringLiteral("UPDATE files SET original_name = ?, uploaded_by = ?"),
                       lt::file_name(), lt::DISPLAY_NAME);
            util::exec(db, QStringLiteral("UPDATE status_history SET changed_by = ?, comment = ?"),
                       lt::DISPLAY_NAME, lt::COMMENT);
            util::exec(db, QStringLiteral("UPDATE return_notes SET author = ?, body = ?"),
                       lt::DISPLAY_NAME, lt::COMMENT);
        });
    }
};

TEST_P(CaptureLayout, NothingIsCut) {
    const auto& [route, family] = GetParam();
    // Declared before the app, so the font is in force while the widgets are built and is released
    // after they are gone.
    ScopedAppFont font(family);
    ui::App app(cfg, true);
    ui::configure_capture_mode(app, {{"width", 1100}, {"height", 700}});
    app.show();
    ASSERT_TRUE(ui::navigate_route(app, route));
    QTest::qWait(300);  // the tab chosen 200 ms later, the sash and wrap timers
    QApplication::processEvents();
    const auto problems = test::check_layout(&app);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    // The check above is an EXPECT, so a failing layout still gets its picture.
    shot_of_case(&app, QStringLiteral("route"), route, family);
}

INSTANTIATE_TEST_SUITE_P(Routes, CaptureLayout,
                         ::testing::Combine(::testing::ValuesIn(ui::list_routes()),
                                            ::testing::ValuesIn(screen_font_families())), CaseAndFontName());

}  // namespace
}  // namespace varrow::testing
