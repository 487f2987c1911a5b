// The legal and approver homes and the all-cases list in the real window, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "home_fixture.h"
#include "support/fake_prompter.h"
#include "ui/home/case_table.h"
#include "ui/home/home_frames.h"
#include "ui/home/inline_list.h"
#include "ui/home/top_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/widgets.h"
#include "util/logging.h"

using namespace varrow;
namespace vt = varrow::testing;
using intake::Status;
using Kind = vt::FakePrompter::Kind;

namespace {

// Eleven cases shared by the tests. An R case has no workflow instance, so its status alone
// decides where it belongs; a W case has one, and its current step decides too; S1 is the
// sensitive case.
class HomeScreens : public vt::HomeDbTest {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        add_user("admin", "管理者", {{"system_admin", std::nullopt}});
        // add_flow returns the step ids in the order given here, so steps[0] is the approver's
        // intermediate approval and steps[1] the legal manager's.
        steps = add_flow("t", {{"approval", "role", "approver", "部長承認"},
                               {"approval", "role", "legal_manager", "法務責任者承認"},
                               {"final_approval", "role", "approver", "最終決裁"}});
        int order = 0;
        auto add = [&](Case c) {
            c.updated_order = ++order;
            return add_case(c);
        };
        add({"R1", Status::RECEIVED});
        // No test passes a date to the home, so both deadlines must already have passed on the day
        // of the run for R2 and R3 to count as overdue.
        add({"R2", Status::IN_REVIEW, "", "", false, QDate(2026, 1, 5)});
        add({"R3", Status::IN_REVIEW, "", "", false, QDate(2026, 1, 6)});
        add({"R5", Status::LEGAL_MANAGER_REVIEW});
        add({"R6", Status::READY_FOR_APPROVAL});
        add({"R7", Status::COMPLETED});
        add({"R8", Status::REQUESTER_WAITING});
        add({"S1", Status::REQUESTER_WAITING, "", "", true});
        add_instance(add({"W1", Status::RECEIVED}), steps[0]);
        // W2 and W3 share a status but wait at different steps. That difference separates what the
        // legal manager has to do from what the approver has to do.
        add_instance(add({"W2", Status::LEGAL_MANAGER_REVIEW}), steps[0]);
        add_instance(add({"W3", Status::LEGAL_MANAGER_REVIEW}), steps[1]);
        // These transitions out of READY_FOR_APPROVAL are what make a case "returned"; the present
        // status alone would not tell it from other waiting cases.
        add_history("R8", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
        add_history("S1", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
    }

    // Adds the user as well, so a test calls this once for a given login name. It uses EXPECT_NE
    // because the ASSERT macros need a function returning void; callers that use the frame assert
    // on it again.
    ui::CardHomeFrame* log_in(ui::App& app, const QString& login, const QString& name,
                              const QString& role) {
        const access::UserSession s = add_user(login, name, {{role, std::nullopt}});
        access::set_current_session(s);
        app.after_login(s);
        auto* home = dynamic_cast<ui::CardHomeFrame*>(app.current_frame());
        EXPECT_NE(home, nullptr);
        return home;
    }

    static QStringList rows(ui::CardHomeFrame* home) {
        QStringList out;
        for (const auto& r : home->list()->model()->rows()) out << r.request_id;
        return out;
    }
    // The card's text rather than a number, since a count that could not be read is shown as "?".
    static QString count(ui::CardHomeFrame* home, const QString& key) {
        return home->card(key)->count();
    }

    vt::FakePrompter prompts;
    QList<qint64> steps;
};

TEST_F(HomeScreens, LegalHomeCardsFilterTheListAndASecondClickClears) {
    ui::App app(cfg, false);
    ui::CardHomeFrame* home = log_in(app, "legal1", "法務 一郎", "legal");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->title_label()->text(), "法務担当者ホーム");
    EXPECT_EQ(home->list_title_label()->text(), "全案件");
    EXPECT_FALSE(home->selection().selected().has_value());
    EXPECT_EQ(rows(home).size(), 11);
    EXPECT_EQ(count(home, "overdue"), "2");
    EXPECT_EQ(count(home, "in_review"), "2");
    // Legal staff count the workflow case waiting for an approver but do not list it.
    EXPECT_EQ(count(home, "received"), "2");
    // W1 is also RECEIVED and is part of the count of 2, but it waits at the approver's step, so
    // the list leaves it out.
    home->click_card("received");
    EXPECT_EQ(rows(home), QStringList{"R1"});

    // A real press on the card selects it.
    QTest::mouseClick(home->card("overdue")->title_label(), Qt::LeftButton);
    // Going from one card straight to another replaces the selection; the first needs no click to
    // clear it.
    EXPECT_EQ(home->selection().selected(), QString("overdue"));
    EXPECT_TRUE(home->card("overdue")->is_active());
    EXPECT_EQ(home->list_title_label()->text(), "案件一覧 · 期限超過案件");
    EXPECT_EQ(rows(home), (QStringList{"R3", "R2"}));
    EXPECT_EQ(home->row_count_label()->text(), "(2 件)");

    // A search narrows the rows and the row count, not the cards.
    home->list()->findChild<QLineEdit*>("search_title")->setText("R3");
    QTest::mouseClick(home->list()->findChild<QPushButton*>("search_button"), Qt::LeftButton);
    EXPECT_EQ(home->row_count_label()->text(), "(1 件)");
    EXPECT_EQ(count(home, "overdue"), "2");
    // "クリア" keeps the card's filter.
    QTest::mouseClick(home->list()->findChild<QPushButton*>("clear_button"), Qt::LeftButton);
    EXPECT_EQ(rows(home), (QStringList{"R3", "R2"}));

    // The second click on the selected card returns this home to no selection, because the legal
    // home has no default card.
    home->click_card("overdue");
    EXPECT_FALSE(home->selection().selected().has_value());
    EXPECT_FALSE(home->card("overdue")->is_active());
    EXPECT_EQ(home->list_title_label()->text(), "全案件");
    EXPECT_EQ(rows(home).size(), 11);
}

TEST_F(HomeScreens, LegalManagerCountsOnlyTheReviewsWaitingForHim) {
    ui::App app(cfg, false);
    ui::CardHomeFrame* home = log_in(app, "lm1", "責任者", "legal_manager");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->title_label()->text(), "法務責任者ホーム");
    // R5 (no workflow) and W3 (his step) wait for him; W2's approval step is the approver's.
    EXPECT_EQ(count(home, "lmr"), "2");
    home->click_card("lmr");
    // W3 was added after R5, so it has the higher updated_order and comes first.
    EXPECT_EQ(rows(home), (QStringList{"W3", "R5"}));
}

TEST_F(HomeScreens, FailedCountsShowQuestionMarksAndTheListKeepsItsRows) {
    ui::App app(cfg, false);
    ui::CardHomeFrame* home = log_in(app, "legal1", "法務 一郎", "legal");
    ASSERT_NE(home, nullptr);
    const int before = home->list()->get_count();
    // Renaming the table after the home has loaded makes the later reads of requests fail while
    // the rows already on screen stay available for comparison.
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "ALTER TABLE requests RENAME TO requests_gone");
    });
    // Created just before the refresh, so the message found below comes from that refresh and not
    // from the login.
    util::LogCapture log;
    home->refresh();
    for (const char* key : {"received", "in_review", "rqst_wait", "lmr", "lq", "overdue", "unread"})
        EXPECT_EQ(count(home, key), "?") << key;
    EXPECT_EQ(home->list()->get_count(), before);
    EXPECT_TRUE(log.contains("案件一覧の取得に失敗しました (filter=__ALL__)"));
    // The home reports a failed read through the cards and the log, without opening a dialog. The
    // all-cases list behaves differently in this respect.
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(HomeScreens, ApproverHomeRestsOnWaitingCasesAndHidesSensitiveReturns) {
    ui::App app(cfg, false);
    ui::CardHomeFrame* home = log_in(app, "ap1", "決裁 太郎", "approver");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->title_label()->text(), "決裁者ホーム");
    EXPECT_EQ(home->selection().selected(), QString("rfa_waiting"));
    EXPECT_EQ(home->list_title_label()->text(), "決裁待ち案件");
    // W1 and W2 wait at his intermediate step, R6 is a legacy final approval.
    EXPECT_EQ(rows(home), (QStringList{"W2", "W1", "R6"}));
    EXPECT_EQ(count(home, "rfa_waiting"), "3");
    // S1 went back from approval too but is hidden from him: neither counted nor listed.
    EXPECT_EQ(count(home, "returned"), "1");
    home->click_card("returned");
    EXPECT_EQ(rows(home), QStringList{"R8"});

    // Comes back from "returned" to the default by an ordinary selection, so that the next click
    // is one on the card already selected.
    home->click_card("rfa_waiting");
    EXPECT_EQ(home->selection().selected(), QString("rfa_waiting"));
    home->click_card("rfa_waiting");  // the selected default: nothing changes
    EXPECT_EQ(home->selection().selected(), QString("rfa_waiting"));
    home->click_card("completed");
    // A second click on "completed" falls back to rfa_waiting, where the legal home would clear
    // its selection: this home has a card selected at all times in this test.
    home->click_card("completed");
    EXPECT_EQ(home->selection().selected(), QString("rfa_waiting"));
    home->click_card("overdue");
    QTest::mouseClick(home->findChild<QPushButton*>("home_reset"), Qt::LeftButton);
    EXPECT_EQ(home->selection().selected(), QString("rfa_waiting"));
    EXPECT_EQ(home->list_title_label()->text(), "決裁待ち案件");
}

TEST_F(HomeScreens, ApproverCountsAreZeroWithoutAnApprovalStep) {
    // Changed before the App exists, so the first load already sees a flow without approval. The
    // completed card still counts R7.
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "UPDATE approval_settings SET approval_flow_type = 'no_approval'");
    });
    ui::App app(cfg, false);
    ui::CardHomeFrame* home = log_in(app, "ap1", "決裁 太郎", "approver");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(count(home, "rfa_waiting"), "0");
    EXPECT_EQ(count(home, "returned"), "0");
    EXPECT_EQ(count(home, "overdue"), "0");
    EXPECT_EQ(count(home, "completed"), "1");
    // W2, W1 and R6, the same three as with approval switched on: the setting affects the counts
    // but not this list.
    EXPECT_EQ(rows(home).size(), 3);  // the list still shows what waits
}

TEST_F(HomeScreens, AllCasesListFailureIsShownAndTheWindowGoesOn) {
    ui::App app(cfg, false);
    log_in(app, "legal1", "法務 一郎", "legal");
    app.show_top();
    auto* top = dynamic_cast<ui::TopFrame*>(app.current_frame());
    ASSERT_NE(top, nullptr);
    // Legal staff see S1 too, so the total is all eleven cases.
    EXPECT_EQ(top->model()->rowCount(), 11);
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "ALTER TABLE requests RENAME TO requests_gone");
    });
    app.show_top();  // as "一覧を更新" does
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, Kind::Error);
    // Unlike the home's list, this one is emptied when its read fails. The check uses the earlier
    // pointer, so it also relies on show_top keeping the same frame.
    EXPECT_EQ(top->model()->rowCount(), 0);
    QTest::mouseClick(top->findChild<QPushButton*>("top_refresh"), Qt::LeftButton);
    // Each failed load raises its own message, so the button press adds one to the first.
    EXPECT_EQ(prompts.shown.size(), 2u);
}

TEST_F(HomeScreens, DoubleClickOpensTheCaseWithTheScreensRole) {
    ui::App app(cfg, false);
    log_in(app, "legal1", "法務 一郎", "legal");
    app.show_top();
    auto* top = dynamic_cast<ui::TopFrame*>(app.current_frame());
    ASSERT_NE(top, nullptr);
    top->open_selected();  // nothing selected: nothing happens
    EXPECT_EQ(app.current_frame(), top);
    // Row 0 is W3, the case added last and so the one with the highest updated_order.
    top->table()->selectRow(0);
    util::LogCapture log;
    top->open_selected();
    // The user's role is "legal" here, and the detail screen is opened with the role name "legal"
    // and the legal flag set.
    EXPECT_TRUE(log.contains("[OPEN_DETAIL] request_id=W3 role=legal is_legal=True"));
    EXPECT_NE(app.current_frame(), top);
}

}  // namespace
