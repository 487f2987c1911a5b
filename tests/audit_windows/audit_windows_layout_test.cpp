// The audit evidence windows at 1100×700, in either font, over decisions and packs by people
// with the longest names and with long reasons: the layout check finds nothing cut in their
// tables (each cut cell has its whole text as tooltip, dates and headings whole, every column
// in reach) nor elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QtTest/QTest>
#include <tuple>

#include "audit_pack_diff_fixture.h"
#include "audit_pack_window_fixture.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/screenshots.h"
#include "ui/audit/approval_summary_window.h"
#include "ui/audit/audit_pack_diff_window.h"
#include "ui/audit/audit_pack_window.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;
using ui::audit_windows::ApprovalSummaryWindow;
using ui::audit_windows::AuditPackWindow;

// Opens the audit windows under each screen font family and fails with the list of problems
// check_layout reports. The first suite gets its window from a factory in WINDOWS, so one body
// serves both kinds; the second checks the comparison window, saves records from its result and
// then checks the history opened from it. In both, the font is set and the packs are stored before
// the window is built, and events are processed before the check so that the layout has settled.
struct WindowCase {
    std::string name;
    // The window comes without a parent, so the caller owns it; the fixture keeps it in a QPointer
    // and deletes it in TearDown.
    std::function<QWidget*(const QString& rid)> open;
};

// Prints the name alone, as a std::function has no readable form in a test report.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

const WindowCase WINDOWS[] = {
    {"ApprovalSummary", [](const QString& rid) -> QWidget* { return new ApprovalSummaryWindow(nullptr, rid, {}); }},
    {"AuditPack", [](const QString& rid) -> QWidget* { return new AuditPackWindow(nullptr, rid); }},
};

class AuditWindowsLayout : public AuditWindowTest,
                           public ::testing::WithParamInterface<std::tuple<WindowCase, QString>> {
  protected:
    void TearDown() override {
        delete window;
        AuditWindowTest::TearDown();
    }
    FakePrompter prompter;
    QPointer<QWidget> window;
};

TEST_P(AuditWindowsLayout, NothingIsCut) {
    const auto& [c, family] = GetParam();
    // Has to stand before the window is opened, so that its widgets are measured in this font from
    // the start.
    ScopedAppFont font(family);
    const QString rid = QStringLiteral("VQ-2026-000042");
    const qint64 log = reviewed_case(rid);
    // The ids are sized 41, 42 and 43, so they differ from each other as well as being long.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(engine::add_audit_selection(rid, log, lt::sized(QStringLiteral("clause-"), 40 + i)));
    // One decision pairs a long comment with the longest display name, the other a long Latin text
    // with the longest login id, because the two scripts wrap differently.
    add_decision(rid, "conditional", at(3, 9), lt::sized(lt::COMMENT, 120), lt::DISPLAY_NAME);
    add_decision(rid, "pending", at(4, 9), lt::sized(lt::title_latin(), 120), lt::LOGIN_ID);
    save_pack(rid, lt::DISPLAY_NAME);
    save_pack(rid, lt::DISPLAY_NAME);
    window = c.open(rid);
    window->resize(1100, 700);
    window->show();
    // One pass can post further layout requests, so several are made before the window is judged.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QTest::qWait(50);
    const auto problems = test::check_layout(window);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    shot_of_case(window, QStringLiteral("audit-window"), QString::fromStdString(c.name), family);
}

INSTANTIATE_TEST_SUITE_P(Windows, AuditWindowsLayout,
                         ::testing::Combine(::testing::ValuesIn(WINDOWS),
                                            ::testing::ValuesIn(screen_font_families())),
                         CaseAndFontName());

// The comparison window and its history, with packs and reviews by people of the longest names.
class DiffWindowsLayout : public DiffWindowTest, public ::testing::WithParamInterface<QString> {};

TEST_P(DiffWindowsLayout, NothingIsCut) {
    ScopedAppFont font(GetParam());
    engine::init_db();
    const QString rid = QStringLiteral("VQ-2026-000042");
    // These become records 1 and 2, the ids the comparisons below are saved under.
    add_pack(rid, base_pack(), 2, lt::DISPLAY_NAME);
    add_pack(rid, target_pack(), 3, lt::LOGIN_ID);
    auto* w = new ui::audit_windows::AuditPackDiffWindow(nullptr, rid);
    const QPointer<QWidget> guard(w);
    w->resize(1100, 700);
    w->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const auto problems = test::check_layout(w);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    // Nothing was clicked, so the window compares the two packs by itself on opening. The result
    // is dereferenced next, hence the ASSERT.
    ASSERT_TRUE(w->current_diff().has_value());
    const Json d = *w->current_diff();
    // Gives the history two states to show: the first record is only confirmed, the second and
    // third are approved as well.
    for (int i = 0; i < 3; ++i) {
        const auto id = engine::save_audit_pack_diff_record(rid, 1, 2, d, lt::DISPLAY_NAME);
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(engine::mark_audit_pack_diff_confirmed(*id, lt::sized(lt::DISPLAY_NAME, 29)));
        if (i > 0) ASSERT_TRUE(engine::mark_audit_pack_diff_approved(*id, lt::LOGIN_ID));
    }
    QWidget* h = w->open_history();
    ASSERT_NE(h, nullptr);
    h->resize(1100, 700);
    h->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const auto in_history = test::check_layout(h);
    EXPECT_TRUE(in_history.empty()) << test::describe_problems(in_history).toStdString();
    shot_of_case(h, QStringLiteral("audit-window"), QStringLiteral("ComparisonHistory"), GetParam());
    delete h;
    // The history goes first, then the window it was opened from. The guard is null if that one is
    // gone already, so it is not deleted twice.
    delete guard.data();
}

INSTANTIATE_TEST_SUITE_P(Fonts, DiffWindowsLayout, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
