// The windows and dialogs a session opens over the main window: every logout path closes them,
// and one that still exists after its session ended reads and writes nothing, neither with
// nobody logged in nor under the next user's session.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "access/auth_repository.h"
#include "audit_pack_window_fixture.h"
#include "ui/admin/auth_log_tab.h"
#include "ui/audit/approval_summary_window.h"
#include "ui/audit/audit_pack_diff_window.h"
#include "ui/audit/audit_pack_window.h"
#include "ui/audit/audit_window_seams.h"
#include "ui/case/approval_decision_dialog.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/return_to_step_dialog.h"
#include "ui/home/auth_audit_log_window.h"
#include "ui/home/case_table.h"
#include "ui/home/home_auditor.h"
#include "ui/risk/risk_card_widget.h"
#include "ui/shell/app.h"
#include "ui/shell/message_box_prompter.h"
#include "workflow/actions/action_registry.h"

namespace varrow::testing {
namespace {

using namespace ui::audit_windows;
using K = FakePrompter::Kind;

// Checks what becomes of windows opened under a login once that login ends, with a real ui::App, a
// fake clock for idle time and a fake prompter for its boxes. Two tables hold the cases: openers()
// tells how to open a window, refusals() pairs a window with an action that returns a count, and
// crossed() multiplies each by the ways of ending a session. In the first suite the logout runs
// through the app and must destroy the window. In the second only the session is cleared, so the
// window stays and its action must count zero.
const QString CASE = QStringLiteral("VQ-1");
// Written as title, bar and text, the form in which prompter.log() lists the boxes.
const QString NOT_LOGGED_IN = QStringLiteral("警告|ログインしていません。");

// Carries out pending deleteLater calls at once. The tests run outside an event loop, where these
// would stay queued and a QPointer to the object would not turn null.
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each test starts with VQ-1 reviewed, two packs of it saved and user 9 logged in. Two packs are
// what the comparison needs.
class SessionEndTest : public AuditWindowTest {
  protected:
    void SetUp() override {
        AuditWindowTest::SetUp();
        // Set before the app is built from cfg. The idle tests advance the clock by this same
        // span, 15 * 60 * 1000 = 900000 ms.
        cfg.idle_timeout_minutes = 15;
        reviewed_case(CASE);
        save_pack(CASE);
        save_pack(CASE);
        app = std::make_unique<ui::App>(cfg, false);
        log_in(9);
    }
    void TearDown() override {
        // The app goes first, then the deletions it left queued, and only then the base fixture,
        // so that no window outlives the data it was opened on.
        app.reset();
        flush_deletes();
        AuditWindowTest::TearDown();
    }

    // The session is made current before the app is told of the login. The user holds three roles
    // at once so that one login serves all the openers.
    void log_in(qint64 user_id) {
        const access::UserSession s = make_session(user_id, {"auditor", "approver", "legal"});
        access::set_current_session(s);
        app->after_login(s);
    }

  public:
    // What the case tables below use.
    using AuditWindowTest::add_decision;
    using AuditWindowTest::at;
    using AuditWindowTest::cfg;
    using AuditWindowTest::decision_count;
    using AuditWindowTest::save_comparison;

    // Members are destroyed in reverse order, so the prompter and the clock, declared before app,
    // outlive it even when TearDown has not reset it.
    FakePrompter prompter;
    FakeClock clock;
    std::unique_ptr<ui::App> app;
};

// ---- every logout path closes every window ----

struct Opener {
    std::string name;
    // Opens the window as its screen does, but over the main window itself, so that only the
    // logout (and not the end of the screen it came from) can close it.
    std::function<QWidget*(ui::App&)> open;
};

// The table is built on first use and kept. Each name becomes part of a test name, so the names
// must be unique and hold only letters, digits or underscores.
const std::vector<Opener>& openers() {
    static const std::vector<Opener> all = {
        {"AuthAuditLogFromTheAuditorHome",
         [](ui::App& app) {
             app.show_home_auditor();
             auto* home = dynamic_cast<ui::HomeAuditorFrame*>(app.current_frame());
             // Should the auditor's home not be the current frame, the null returned here fails
             // the test at its first ASSERT.
             return home ? home->open_auth_log() : nullptr;
         }},
        {"ApprovalSummary",
         [](ui::App& app) -> QWidget* {
             auto* w = new ApprovalSummaryWindow(&app, CASE);
             w->show();
             return w;
         }},
        {"AuditPackOpenedFromTheApprovalSummary",
         [](ui::App& app) -> QWidget* {
             auto* summary = new ApprovalSummaryWindow(&app, CASE);
             summary->show();
             // The pack window is opened by the summary's own button, so the logout has to reach a
             // window that was opened from another one.
             QTest::mouseClick(summary->findChild<QPushButton*>("auditPackButton"), Qt::LeftButton);
             return summary->audit_pack_window();
         }},
        {"AuditPack",
         [](ui::App& app) -> QWidget* {
             auto* w = new AuditPackWindow(&app, CASE);
             w->show();
             return w;
         }},
        {"Comparison", [](ui::App& app) { return open_audit_pack_diff_window(&app, CASE); }},
        {"ComparisonHistory",
         [](ui::App& app) -> QWidget* {
             auto* diff = new AuditPackDiffWindow(&app, CASE);
             diff->show();
             // As with the pack above, the window under test hangs on another one, which must
             // close too.
             return diff->open_history();
         }},
        {"RiskCard",
         [](ui::App& app) -> QWidget* {
             return ui::risk::open_gateway_card_toplevel(&app, util::Json::object(),
                                                         ui::risk::text::WINDOW_TITLE, CASE);
         }},
        {"AuthLogDetailDialog",
         [](ui::App& app) -> QWidget* {
             auto* d = new ui::AuthLogDetailDialog(&app, "2026-05-10 12:00", "ログイン成功",
                                                   "user9", "利用者9", "{}");
             // The test expects the dialog to be destroyed and not just hidden, so closing it has
             // to delete it.
             d->setAttribute(Qt::WA_DeleteOnClose);
             d->show();
             return d;
         }},
        {"CommonActionDialog",
         [](ui::App& app) -> QWidget* {
             auto def = workflow::actions::find_definition("legal_return_to_sales");
             if (!def) return nullptr;
             auto* d = new ui::CommonActionDialog(&app, app.cfg(), *def, {}, {});
             // show() returns at once, where exec() would hold the test in the dialog's own loop.
             d->show();
             return d;
         }},
        {"ApprovalDecisionDialog",
         [](ui::App& app) -> QWidget* {
             auto* d = new ui::ApprovalDecisionDialog(&app, app.cfg(), {}, {}, {}, CASE, 1);
             d->show();
             return d;
         }},
        {"ReturnToStepDialog",
         [](ui::App& app) -> QWidget* {
             auto* d = new ui::ReturnToStepDialog(&app, app.cfg(), {}, {}, {}, CASE, 1);
             d->show();
             return d;
         }},
    };
    return all;
}

// The menu's action, a logout reached from the current screen, and the idle timeout.
enum class LogoutPath { Menu, Screen, Idle };

// One window (or refusal) under one way of ending its session, named "<window>_<way>".
template <class Item, class Way>
struct Crossed {
    std::string name;
    Item item;
    Way way;
    // As a friend this is found for each instantiation of the template, and it prints the name
    // instead of the bytes of the item's functions.
    friend void PrintTo(const Crossed& c, std::ostream* os) { *os << c.name; }
};

template <class Item, class Way>
std::vector<Crossed<Item, Way>> crossed(const std::vector<Item>& items,
                                        const std::vector<std::pair<Way, std::string>>& ways) {
    std::vector<Crossed<Item, Way>> out;
    // The ways vary fastest: the first opener gives AuthAuditLogFromTheAuditorHome_ByTheMenu,
    // _ByTheScreen and _WhenIdle. Eleven openers and three ways make 33 cases.
    for (const Item& i : items)
        for (const auto& [way, suffix] : ways) out.push_back({i.name + "_" + suffix, i, way});
    return out;
}

using CloseCase = Crossed<Opener, LogoutPath>;

class WindowClosesAtLogout : public SessionEndTest,
                             public ::testing::WithParamInterface<CloseCase> {
  protected:
    void log_out(LogoutPath path) {
        switch (path) {
            case LogoutPath::Menu:
                app->findChild<QAction*>("action_logout")->trigger();
                break;
            case LogoutPath::Screen:
                // Goes from the current screen up to its app, so this path does not depend on the
                // test's own pointer.
                ui::find_app(app->current_frame())->logout();
                break;
            case LogoutPath::Idle:
                // Exactly the configured fifteen minutes, so the logout must come when the limit
                // is reached and not only after it.
                clock.advance(15 * 60 * 1000);
                break;
        }
    }
};

TEST_P(WindowClosesAtLogout, AndIsGone) {
    QPointer<QWidget> window = GetParam().item.open(*app);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // A window already due for deletion disappears here and fails the next line, instead of
    // passing later as closed by the logout.
    flush_deletes();
    ASSERT_NE(window, nullptr) << "open before the logout";

    log_out(GetParam().way);
    EXPECT_EQ(app->frame_keys(), QStringList{"login"});
    // Closing may only queue the deletion, so the queue is run before the pointer is checked.
    flush_deletes();
    EXPECT_EQ(window, nullptr);
    // Looks past the window under test, so it also catches one opened on the way, such as the
    // summary behind the pack window.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w != app.get() && w->isVisible() && w->windowType() == Qt::Window)
            << "still on screen: " << w->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWindowEveryPath, WindowClosesAtLogout,
    ::testing::ValuesIn(crossed<Opener, LogoutPath>(openers(), {{LogoutPath::Menu, "ByTheMenu"},
                                                                {LogoutPath::Screen, "ByTheScreen"},
                                                                {LogoutPath::Idle, "WhenIdle"}})),
    CaseName());

// A message box waiting in its own loop returns at the idle logout, and nothing lingers.
TEST_F(SessionEndTest, AMessageBoxWaitingForItsAnswerEndsAtTheIdleLogout) {
    // A real prompter, because only a real box waits in a nested event loop. The app's own notice
    // about the idle logout still goes to the fixture's fake one.
    ui::MessageBoxPrompter boxes;
    QPointer<QWidget> box;
    // Queued before the box exists: the timer fires inside the box's own loop, when the box is the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        clock.advance(15 * 60 * 1000);
    });
    // Should the logout leave the box open, this ends the wait so the test fails instead.
    QTimer::singleShot(5000, [] {
        if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) w->reject();
    });
    // Blocks until the box is closed, which here only the timers above can bring about.
    boxes.show_info(app.get(), QStringLiteral("詳細"), QStringLiteral("案件の詳細"));
    // Just the idle notice is recorded: the box itself went through the real prompter.
    EXPECT_EQ(
        prompter.log(),
        QStringList{"自動ログアウト|一定時間操作がなかったため、自動的にログアウトしました。"});
    EXPECT_EQ(app->frame_keys(), QStringList{"login"});
    flush_deletes();
    EXPECT_EQ(box, nullptr);
}

// ---- a window whose session ended reads and writes nothing ----

enum class SessionEnd { LoggedOut, NextUserLoggedIn };

// act runs twice on the same window: above zero under its own session, then exactly zero after
// that has ended. It must therefore count what this one call wrote, or what the window shows now,
// and not a total kept from before.
struct Refusal {
    std::string name;
    std::function<QWidget*(SessionEndTest&)> open;
    // A refresh, search or save the window offers; what it read or wrote, as a count.
    std::function<int(SessionEndTest&, QWidget*)> act;
};

// The cast rests on the table's pairing: act only receives the window made by the open of its own
// row. The same holds for the casts below.
int shown_rows(QWidget* w) { return static_cast<ui::AuthAuditLogWindow*>(w)->model()->rowCount(); }

QWidget* auth_log_with_an_event(SessionEndTest& t) {
    // Stores an event first, so that the log has something to show under its own session.
    access::AuthAuditRepo::log_simple(t.cfg, std::nullopt, access::AuthEvent::LOGIN_FAILED);
    return new ui::AuthAuditLogWindow(nullptr, t.cfg);
}

const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> all = {
        {"AuthAuditLogSearch", auth_log_with_an_event,
         [](SessionEndTest&, QWidget* w) {
             static_cast<ui::AuthAuditLogWindow*>(w)->search();
             return shown_rows(w);
         }},
        {"AuthAuditLogReset", auth_log_with_an_event,
         [](SessionEndTest&, QWidget* w) {
             static_cast<ui::AuthAuditLogWindow*>(w)->reset();
             return shown_rows(w);
         }},
        {"ApprovalSummaryReadsItsHistoryAndSummary",
         [](SessionEndTest& t) -> QWidget* {
             // Without a decision the history would be empty and the summary would have nothing
             // latest to name.
             t.add_decision(CASE, "approved", t.at(3), "問題なし");
             return new ApprovalSummaryWindow(nullptr, CASE);
         },
         [](SessionEndTest&, QWidget* w) {
             ApprovalSummaryModel& m = static_cast<ApprovalSummaryWindow*>(w)->model();
             const bool summary = m.load_summary().text.startsWith("最新:");
             // Three reads are added up, so any one of them that still gets through after the
             // session has ended makes the result differ from zero.
             return static_cast<int>(m.history_rows().size()) + (summary ? 1 : 0) +
                    (m.has_saved_pack() ? 1 : 0);
         }},
        {"ApprovalSummarySave",
         [](SessionEndTest&) -> QWidget* { return new ApprovalSummaryWindow(nullptr, CASE); },
         [](SessionEndTest& t, QWidget* w) {
             // The difference to this count is what the click stored, whatever earlier calls have
             // left in the table.
             const std::size_t before = t.decision_count(CASE);
             QTest::mouseClick(w->findChild<QRadioButton*>("decision_pending"), Qt::LeftButton);
             QTest::mouseClick(w->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
             return static_cast<int>(t.decision_count(CASE) - before);
         }},
        {"AuditPackSaveFinal",
         [](SessionEndTest&) -> QWidget* { return new AuditPackWindow(nullptr, CASE); },
         [](SessionEndTest& t, QWidget* w) {
             const std::size_t before = engine::get_audit_pack_history(CASE).size();
             // Yes for the question the save asks first. The list is emptied after the click,
             // because a refused save may never take the answer.
             t.prompter.yes_no.push_back(true);
             QTest::mouseClick(w->findChild<QPushButton*>("saveFinal"), Qt::LeftButton);
             t.prompter.yes_no.clear();
             return static_cast<int>(engine::get_audit_pack_history(CASE).size() - before);
         }},
        {"ComparisonRunAndSave",
         [](SessionEndTest&) -> QWidget* { return new AuditPackDiffWindow(nullptr, CASE); },
         [](SessionEndTest& t, QWidget* w) {
             auto* diff = static_cast<AuditPackDiffWindow*>(w);
             const std::size_t before = engine::get_audit_pack_diff_history(CASE).size();
             // Puts an empty object in place of the comparison made earlier, so that a filled one
             // afterwards can only come from the run on the next line.
             diff->set_current_diff(util::Json::object(), std::nullopt, std::nullopt);
             diff->_run_diff();
             const int ran = diff->current_diff() && !diff->current_diff()->empty() ? 1 : 0;
             t.prompter.texts.push_back(QStringLiteral("監査 花子"));  // asked without a session
             QTest::mouseClick(w->findChild<QPushButton*>("diffSave"), Qt::LeftButton);
             t.prompter.texts.clear();
             // Adds 1 for a comparison that ran to the number of records the click saved, so
             // either of them alone breaks the refusal.
             return ran +
                    static_cast<int>(engine::get_audit_pack_diff_history(CASE).size() - before);
         }},
        {"ComparisonHistoryReload",
         [](SessionEndTest& t) -> QWidget* {
             t.save_comparison(CASE, "pending");
             return new AuditPackDiffWindow(nullptr, CASE);
         },
         [](SessionEndTest&, QWidget* w) {
             AuditPackDiffHistoryWindow* h = static_cast<AuditPackDiffWindow*>(w)->open_history();
             // A history that does not open has shown nothing, so it counts as zero.
             if (!h) return 0;
             // Reloading directly covers a history window that still exists after its session.
             h->_reload_history();
             return static_cast<int>(h->records().size());
         }},
    };
    return all;
}

using RefusalCase = Crossed<Refusal, SessionEnd>;

// Seven refusals and two ways of ending the session make fourteen cases.
class WindowAfterItsSession : public SessionEndTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WindowAfterItsSession, ReadsAndWritesNothing) {
    const Refusal& r = GetParam().item;
    std::unique_ptr<QWidget> window(r.open(*this));
    window->show();
    // Without this a window whose action never does anything would pass the check below.
    EXPECT_GT(r.act(*this, window.get()), 0) << "under its own session it reads or writes";
    // Drops the boxes of the permitted run, since the loop at the end judges all that are left.
    prompter.clear();

    // The window outlives the session (hidden from the logout's closing, as one waiting in a
    // nested loop would be).
    access::clear_current_session();
    // The next user is also an auditor and approver, so a check of roles alone would let the
    // action through; the window has to notice that the session is another one.
    if (GetParam().way == SessionEnd::NextUserLoggedIn)
        access::set_current_session(make_session(12, {"requester", "auditor", "approver"}));
    EXPECT_EQ(r.act(*this, window.get()), 0);
    // The name prompt may appear because nobody is logged in. Any other box must be the
    // not-logged-in warning.
    for (const FakePrompter::Shown& box : prompter.shown)
        if (box.kind != K::Text) EXPECT_EQ(box.title + "|" + box.text, NOT_LOGGED_IN);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowAfterItsSession,
                         ::testing::ValuesIn(crossed<Refusal, SessionEnd>(
                             refusals(), {{SessionEnd::LoggedOut, "LoggedOut"},
                                          {SessionEnd::NextUserLoggedIn, "NextUserLoggedIn"}})),
                         CaseName());

// The button presses that read or write say why nothing happens.
TEST_F(SessionEndTest, PressesAfterTheSessionEndedAreAnsweredWithNotLoggedIn) {
    auto* log = new ui::AuthAuditLogWindow(nullptr, cfg);
    // The log window is the parent of the five others, so deleting this one owner at the end takes
    // them all with it.
    std::unique_ptr<QWidget> owner(log);
    auto* pack = new AuditPackWindow(owner.get(), CASE);
    auto* summary = new ApprovalSummaryWindow(owner.get(), CASE);
    auto def = workflow::actions::find_definition("legal_return_to_sales");
    ASSERT_TRUE(def);
    bool completed = false;
    auto* action = new ui::CommonActionDialog(owner.get(), cfg, *def, {},
                                              [&](const auto&) { completed = true; });
    // Filled in so that an empty comment cannot be what stops the submit.
    action->set_comment(QStringLiteral("修正をお願いします"));
    auto* decision = new ui::ApprovalDecisionDialog(owner.get(), cfg, {}, {}, {}, CASE, 1);
    auto* back = new ui::ReturnToStepDialog(owner.get(), cfg, {}, {}, {}, CASE, 1);
    // Only now, after the six windows and dialogs have been built under a valid session.
    access::clear_current_session();

    QTest::mouseClick(log->findChild<QPushButton*>("log_search"), Qt::LeftButton);
    QTest::mouseClick(pack->findChild<QPushButton*>("openDiff"), Qt::LeftButton);
    QTest::mouseClick(summary->findChild<QPushButton*>("auditPackButton"), Qt::LeftButton);
    action->_on_submit();
    decision->_on_submit();
    back->_on_submit();
    // Exactly six entries: each press is answered once and no other box comes up.
    EXPECT_EQ(prompter.log(), QStringList(6, NOT_LOGGED_IN));
    EXPECT_EQ(summary->audit_pack_window(), nullptr);
    EXPECT_FALSE(completed);
    // The text alone does not tell the kind of box, so that is counted separately.
    EXPECT_EQ(prompter.count(K::Warning), 6);
}

}  // namespace
}  // namespace varrow::testing
