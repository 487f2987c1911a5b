// The auditor home: its filter keys, the search, the rows and their colours, the cross-tab rows,
// and the screen's card, drop-down and search behaviour.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include "access/auth_service.h"
#include "home_fixture.h"
#include "support/screenshots.h"
#include "support/fake_prompter.h"
#include "ui/home/auth_audit_log_window.h"
#include "ui/home/case_table.h"
#include "ui/home/home_auditor.h"
#include "ui/home/search_bar.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

using namespace varrow;
namespace vt = varrow::testing;
using intake::Status;
using ui::HomeAuditorModel;

namespace {

// Builds one audit entry in memory. has_exception is derived from the flags through
// audit::_is_severe_flag, so a test sets it by passing a severe flag. The creation date is fixed
// at 2026-05-10, which the date search further down relies on.
audit::AuditCaseInfo info(const char* number, const QString& status, QStringList flags = {},
                          int warnings = 0, const QString& action = audit::ACTION_NONE) {
    audit::AuditCaseInfo i;
    i.request.request_id = QString::fromLatin1(number);
    i.request.title = QStringLiteral("件名 ") + number;
    i.request.status = status;
    i.request.created_at = QDateTime(QDate(2026, 5, 10), QTime(9, 0));
    i.flags = flags;
    i.warning_count = warnings;
    i.action_status = action;
    for (const QString& f : flags)
        if (audit::_is_severe_flag(f)) i.has_exception = true;
    return i;
}

// Each table row pairs a key with the cases it must let through. B is the one case with a warning
// count and the one the exception key must find. C carries a declared action, and the
// legal-unconfirmed key has to pick it out. The last key lets everything through, just as __ALL__
// does.
TEST(AuditorModel, FilterKeysLetThroughTheirCases) {
    const std::vector<audit::AuditCaseInfo> cases = {
        info("A", Status::COMPLETED, {audit::FLAG_CONDITIONAL}),
        info("B", Status::IN_REVIEW, {audit::FLAG_RETURNED, audit::FLAG_MEMO_STALE}, 2),
        info("C", Status::IN_REVIEW, {audit::FLAG_LONG_STAY}, 0, audit::ACTION_SALES_DECLARED),
    };
    const struct {
        const char* key;
        QStringList expected;
    } table[] = {
        {"__ALL__", {"A", "B", "C"}},         {"__AUDIT_WARNING__", {"B"}},
        {"__AUDIT_EXCEPTION__", {"B"}},       {"__AUDIT_CONDITIONAL__", {"A"}},
        {"__AUDIT_STALE__", {"B"}},           {"__AUDIT_LONG_STAY__", {"C"}},
        {"__AUDIT_LEGAL_UNCONFIRMED__", {"C"}}, {"__AUDIT_RETURNED__", {"B"}},
        {"__AUDIT_COMPLETED__", {"A"}},       {"__AUDIT_ACTIVE__", {"B", "C"}},
        {"__OTHER__", {"A", "B", "C"}},
    };
    // Cases are collected in input order, so the comparison covers order too, and the key is
    // printed to show which row failed.
    for (const auto& row : table) {
        QStringList got;
        for (const auto& c : cases)
            if (HomeAuditorModel::passes(QString::fromLatin1(row.key), c)) got << c.request.request_id;
        EXPECT_EQ(got, row.expected) << row.key;
    }
}

// Cards and drop-down drive one filter between them: using either one resets the other. The steps
// build on each other, so each expectation depends on the clicks before it.
TEST(AuditorModel, CardsDropDownAndTitles) {
    HomeAuditorModel m;
    EXPECT_EQ(m.list_title(), "全案件");
    m.click_card("exception");
    EXPECT_EQ(m.list_title(), "案件一覧 · 例外進行案件");
    EXPECT_EQ(m.filter_key(), "__AUDIT_EXCEPTION__");
    m.click_card("exception");  // second click clears
    EXPECT_EQ(m.list_title(), "全案件");
    EXPECT_FALSE(m.selection().selected().has_value());
    m.click_card("stale");
    // Choosing the entry for all cases still counts as a choice. The title keeps its prefix,
    // unlike the plain title shown when a card has been cleared, and the stale card loses its
    // selection.
    m.choose("すべて");
    EXPECT_EQ(m.list_title(), "案件一覧 · すべて");
    EXPECT_FALSE(m.selection().selected().has_value());
    m.choose("差戻しあり");
    EXPECT_EQ(m.filter_key(), "__AUDIT_RETURNED__");
    // The card takes over from the returned-cases choice, so the drop-down must fall back to its
    // entry for all cases.
    m.click_card("warning");
    EXPECT_EQ(m.drop_choice(), "すべて");
}

TEST(AuditorModel, RowsShowThreeGravestFlagsAndTheirColours) {
    // The flags are sorted before the row is built, because the row takes the leading three as
    // they stand. Long stay and the missing memo come last in that order and so do not appear in
    // column 9.
    const QStringList five = audit::_sort_flags({audit::FLAG_LONG_STAY, audit::FLAG_MEMO_MISSING,
                                                 audit::FLAG_CONDITIONAL, audit::FLAG_RETURNED,
                                                 audit::FLAG_WARNING_PROCEED});
    const ui::CaseRow row = HomeAuditorModel::row_of(info("A", Status::IN_REVIEW, five, 1));
    EXPECT_EQ(row.values[9], "WARNING進行 / 差戻しあり / 条件付承認");
    EXPECT_EQ(row.foreground, ui::theme::CLR_STATUS_DANGER);
    EXPECT_EQ(row.background, ui::theme::CLR_STATUS_DANGER_BG);  // no action, warnings
    EXPECT_EQ(row.values[7], "営業未対応");
    EXPECT_EQ(row.values[8], "1");

    // Without flags or warnings both cells stay empty instead of showing 0, and the failed
    // calculation is visible through column 10.
    audit::AuditCaseInfo failed = info("F", Status::IN_REVIEW);
    failed.audit_status = QStringLiteral("算出不可");
    const ui::CaseRow f = HomeAuditorModel::row_of(failed);
    EXPECT_EQ(f.values[10], "算出不可");
    EXPECT_EQ(f.values[9], "");
    EXPECT_EQ(f.values[8], "");
    EXPECT_EQ(f.foreground, ui::theme::CLR_STATUS_OK);
    EXPECT_FALSE(f.background.has_value());

    // A declared action gives the row the warning background even though its warning count is
    // zero.
    const ui::CaseRow declared =
        HomeAuditorModel::row_of(info("D", Status::COMPLETED, {}, 0, audit::ACTION_SALES_DECLARED));
    EXPECT_EQ(declared.foreground, ui::theme::CLR_STATUS_NEUTRAL);
    EXPECT_EQ(declared.background, ui::theme::CLR_STATUS_WARN_BG);
    EXPECT_EQ(declared.values[7], "営業対応済");
}

TEST(AuditorModel, SearchAndCrossRows) {
    HomeAuditorModel m;
    const std::vector<audit::AuditCaseInfo> cases = {info("A", Status::IN_REVIEW),
                                                     info("B", Status::COMPLETED)};
    // With the unreadable date ignored, the status label filters alone: it matches B, which is
    // completed, and drops A, which is in review.
    ui::ListSearch s;
    s.created_from = "2026/05/01";  // not a date: ignored
    s.status_label = "完了";
    const auto rows = m.rows(cases, s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].request_id, "B");
    // info() creates its cases on 2026-05-10, one day before this start, so B drops out as well.
    s.created_from = "2026-05-11";
    EXPECT_TRUE(m.rows(cases, s).empty());

    // The remaining counts are left at their defaults and come out as blank cells, not as 0. One
    // warning among three cases is enough for the warning colour.
    audit::CrossTabRow r;
    r.label = "営業一部";
    r.total = 3;
    r.warning = 1;
    const auto cross = HomeAuditorModel::cross_rows({r});
    EXPECT_EQ(cross[0].values, (QStringList{"営業一部", "3", "1", "", "", "", ""}));
    EXPECT_EQ(cross[0].foreground, ui::theme::CLR_STATUS_WARN);
}

// The prompter is a fixture member, so it exists before the App that a test body creates and
// outlives it.
class AuditorScreen : public vt::HomeDbTest {
  protected:
    vt::FakePrompter prompts;
};

TEST_F(AuditorScreen, OpensWithItsCardsSplitAndNotebook) {
    add_user("admin", "管理者", {{"system_admin", std::nullopt}});
    add_case({"R1", Status::IN_REVIEW});
    add_case({"R2", Status::COMPLETED});
    const access::UserSession s = add_user("au1", "監査 一郎", {{"auditor", std::nullopt}});
    ui::App app(cfg, false);
    // The session is made current before after_login opens the home, so that reads made while it
    // opens find this auditor logged in.
    access::set_current_session(s);
    app.after_login(s);
    auto* home = dynamic_cast<ui::HomeAuditorFrame*>(app.current_frame());
    ASSERT_NE(home, nullptr);
    // With no filter chosen R1 and R2 are both listed, and the total card has to agree with the
    // list.
    EXPECT_EQ(home->list_model()->rowCount(), 2);
    EXPECT_EQ(home->card("total")->count(), "2");
    EXPECT_EQ(home->analysis()->count(), 3);
    EXPECT_EQ(home->analysis()->tabText(1), "  契約種別別  ");
    // Of the two cases R2 is the completed one, so a single row stays.
    home->choose("完了案件のみ");
    EXPECT_EQ(home->list_title_label()->text(), "案件一覧 · 完了案件のみ");
    EXPECT_EQ(home->list_model()->rowCount(), 1);
    // A click on the real button also tests its connection to the reset, which a direct method
    // call would pass by.
    QTest::mouseClick(home->findChild<QPushButton*>("home_reset"), Qt::LeftButton);
    EXPECT_EQ(home->list_title_label()->text(), "全案件");
    if (!vt::shots_dir().isEmpty()) {
        app.resize(1100, 700);
        vt::save_shot(&app, "home-auditor-1100x700.png");
    }
    // Dates typed in the folded row still narrow the list.
    home->search_bar()->toggle_date_row();
    // The field is filled while the row is open and the row is folded again before the search
    // runs. Both cases have the fixture's default creation date in April 2026, so a start in 2099
    // leaves none.
    home->search_bar()->findChild<QLineEdit*>("search_date_from")->setText("2099-01-01");
    home->search_bar()->toggle_date_row();
    home->apply_search();
    EXPECT_EQ(home->list_model()->rowCount(), 0);
    EXPECT_EQ(home->count_label()->text(), "(0 件)");
}

}  // namespace
