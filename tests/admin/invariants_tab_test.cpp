// The diagnostics tab: the check over a source of reports (rows, tags, summary, failures), the
// settings line and the detail text of one report.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "admin_fixture.h"
#include "support/fake_prompter.h"
#include "ui/admin/admin_list.h"
#include "ui/admin/admin_workflow_invariants_tab.h"
#include "ui/admin/workflow_invariants_model.h"
#include "ui/shell/app.h"
#include "util/errors.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using workflow::InvariantReport;
using workflow::InvariantViolation;

namespace {

// Legal manager sent the case back to legal while the instance stays returned.
InvariantReport returned_in_review() {
    // The instance and the request disagree: a returned instance expects REQUESTER_WAITING, while
    // the request is IN_REVIEW. The violation repeats both values and adds the current step, since
    // the detail text prints them in a section of its own.
    InvariantReport r;
    r.case_db_id = 3;
    r.request_id_text = "VQ-2026-000003";
    r.is_workflow_case = true;
    r.is_consistent = false;
    r.instance_id = 11;
    r.instance_status = "returned";
    r.actual_status = "IN_REVIEW";
    r.expected_status = "REQUESTER_WAITING";
    InvariantViolation v;
    v.code = "returned_not_requester_waiting";
    v.message = "instance is returned but request is not REQUESTER_WAITING";
    v.expected_status = "REQUESTER_WAITING";
    v.actual_status = "IN_REVIEW";
    v.instance_status = "returned";
    v.current_step_id = 41;
    v.current_step_key = "legal_review";
    v.current_step_type = "review";
    r.violations = {v};
    return r;
}

// An approval step while the request is still RECEIVED: accepted by the step type.
InvariantReport approval_while_received() {
    // Actual and expected status differ here and the report is still consistent. Code that judged
    // a case by comparing the two would get this one wrong; is_consistent decides, and the note
    // gives the reason.
    InvariantReport r;
    r.case_db_id = 1;
    r.request_id_text = "VQ-2026-000001";
    r.is_workflow_case = true;
    r.is_consistent = true;
    r.instance_id = 10;
    r.instance_status = "in_progress";
    r.actual_status = "RECEIVED";
    r.expected_status = "READY_FOR_APPROVAL";
    r.notes = {"actual status RECEIVED is in the accepted set of step type approval"};
    return r;
}

// The instance of a request row that no longer exists.
InvariantReport missing_request(qint64 id) {
    // No instance id is set, which the detail text has to show as (none). Being no workflow case,
    // the report counts neither as OK nor as a violation.
    InvariantReport r;
    r.case_db_id = id;
    r.is_workflow_case = false;
    r.notes = {"request not found"};
    return r;
}

// Replaces the database by fixed reports: the first function lists the case ids, the second gives
// the report for one id. The lambdas hold copies, so the source may outlive the arguments. An id
// in throwing must also have an entry in reports, as it would otherwise never be listed and so
// never asked for. An id without a report gives a default one.
InvariantSource source_of(std::vector<InvariantReport> reports, QList<qint64> throwing = {}) {
    return {[reports](const intake::AppConfig&) {
                std::vector<qint64> ids;
                for (const auto& r : reports) ids.push_back(r.case_db_id);
                return ids;
            },
            [reports, throwing](const intake::AppConfig&, qint64 id) {
                if (throwing.contains(id)) throw util::Error("boom");
                for (const auto& r : reports)
                    if (r.case_db_id == id) return r;
                return InvariantReport{};
            }};
}

TEST(InvariantDetail, TextsOfAViolatedAndAConsistentReport) {
    // The whole text is compared, which also proves that a report without notes gets no notes
    // heading. Labels are padded to one width so that the colons stand in line.
    EXPECT_EQ(invariant_detail_text(returned_in_review()),
              "case_db_id      : 3\n"
              "request_id      : VQ-2026-000003\n"
              "is_workflow_case: True\n"
              "is_consistent   : False\n"
              "instance_id     : 11\n"
              "instance_status : returned\n"
              "actual_status   : IN_REVIEW\n"
              "expected_status : REQUESTER_WAITING\n"
              "\n"
              "── violations ──\n"
              "[returned_not_requester_waiting]\n"
              "  message         : instance is returned but request is not REQUESTER_WAITING\n"
              "  expected/actual : REQUESTER_WAITING vs IN_REVIEW\n"
              "  current_step    : id=41 key=legal_review type=review\n");
    const QString ok = invariant_detail_text(approval_while_received());
    EXPECT_TRUE(ok.contains("is_consistent   : True\n")) << ok.toStdString();
    // With no violations the heading stays and says なし on the same line; the notes follow and end
    // the text without a line break.
    EXPECT_TRUE(ok.endsWith("── violations ── (なし)\n\n── notes ──\n"
                            "  - actual status RECEIVED is in the accepted set of step type "
                            "approval"))
        << ok.toStdString();
    EXPECT_TRUE(invariant_detail_text(missing_request(9)).contains("instance_id     : (none)\n"));

    workflow::WorkflowRuntimeSettings s;
    // Default settings: an id that is not set is written as (none), not as 0 or an empty text.
    EXPECT_EQ(runtime_settings_line(s), "authority_mode = off    auto_attach_enabled = OFF    "
                                        "auto_attach_template_id = (none)");
    s.auto_attach_enabled = true;
    s.auto_attach_template_id = 4;
    EXPECT_TRUE(runtime_settings_line(s).endsWith("= ON    auto_attach_template_id = 4"));
}

class InvariantsTabTest : public vt::AdminDbTest {};

TEST_F(InvariantsTabTest, RowsTagsSummaryAndSelection) {
    vt::FakePrompter prompts;
    ui::App app(cfg, false);
    // Four ids go through the check: 1 is consistent, 3 is violated, 5 has lost its request and 7
    // throws when its report is asked for.
    AdminWorkflowInvariantsTab tab(
        nullptr, app,
        source_of({approval_while_received(), returned_in_review(), missing_request(5),
                   missing_request(7)},
                  {7}));
    // The total counts the listed ids, so 4 is more than 1 + 1: cases 5 and 7 appear in the total
    // alone. One throwing case must not end the check of the others.
    EXPECT_EQ(tab.summary_text(), "全 workflow 案件: 4 件  /  不変量 OK: 1  /  違反あり: 1");
    // The first 23 characters are "authority_mode = off" (20) and three of the blanks behind it;
    // the auto_attach values are left out of this check.
    EXPECT_EQ(tab.settings_text().left(23), "authority_mode = off   ");
    QTreeWidget* list = tab.list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "OK");
    EXPECT_EQ(list->topLevelItem(0)->text(6), "");
    // The row's tag is kept as item data beside the text, so code can read it without parsing a
    // column.
    EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole + 1).toString(), "ok");
    EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), QColor("#047857"));
    EXPECT_EQ(list->topLevelItem(1)->text(5), "NG");
    EXPECT_EQ(list->topLevelItem(1)->text(6), "returned_not_requester_waiting");
    EXPECT_EQ(list->topLevelItem(1)->foreground(0).color(), QColor("#B91C1C"));
    // Qt stores the alignment as a number, hence the cast of the combined flags. Column 0 holds
    // the case id and is set to the right.
    EXPECT_EQ(list->topLevelItem(1)->textAlignment(0), int(Qt::AlignRight | Qt::AlignVCenter));
    // The missing request is kept as a report but listed nowhere; the throwing one is neither.
    EXPECT_EQ(tab.reports().size(), 3u);
    EXPECT_EQ(tab.detail_text(), "（行を選択すると詳細が表示されます）");

    // Selecting by code raises the same signal as a click, and the handler has run by the time
    // this call returns, so the detail can be read at once.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(tab.detail_text(), invariant_detail_text(returned_in_review()));
    // A new check resets the shown detail.
    tab._refresh();
    EXPECT_EQ(tab.detail_text(), "（行を選択すると詳細が表示されます）");
    // The failure of case 7 is passed over without a message box.
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(InvariantsTabTest, NoCasesAndAFailedListing) {
    vt::FakePrompter prompts;
    ui::App app(cfg, false);
    // A source without cases is a normal result: the summary shows zeros and no error.
    AdminWorkflowInvariantsTab empty(nullptr, app, source_of({}));
    EXPECT_EQ(empty.summary_text(), "全 workflow 案件: 0 件  /  不変量 OK: 0  /  違反あり: 0");
    EXPECT_EQ(empty.list()->topLevelItemCount(), 0);

    InvariantSource failing = source_of({returned_in_review()});
    // Only the listing is replaced; the report function would still work. The empty list below is
    // therefore due to the failed listing alone.
    failing.list_case_ids = [](const intake::AppConfig&) -> std::vector<qint64> {
        throw util::Error("database is locked");
    };
    AdminWorkflowInvariantsTab tab(nullptr, app, failing);
    // The exception must not leave the constructor. Its text goes into the summary, in place of
    // the counts.
    EXPECT_EQ(tab.summary_text(), "エラー: 案件一覧取得失敗 (database is locked)");
    EXPECT_EQ(tab.list()->topLevelItemCount(), 0);
}

TEST_F(InvariantsTabTest, BridgeReportsOfTheThreeKindsOfCase) {
    vt::FakePrompter prompts;
    // The step ids come back in the order given: steps[0] is the review, steps[1] the approval.
    const QList<qint64> steps = add_flow("t", {{"review", "role", "legal", "法務レビュー"},
                                               {"approval", "role", "approver", "決裁"}});
    // W1 stands at the approval step while still RECEIVED, which is accepted with a note. W2 is
    // returned but IN_REVIEW, which is a violation. W3 is consistent until its request is deleted
    // below.
    add_instance(add_case({"W1", intake::Status::RECEIVED}), steps[1]);
    add_instance(add_case({"W2", intake::Status::IN_REVIEW}), steps[0], "returned");
    const qint64 gone = add_case({"W3", intake::Status::IN_REVIEW});
    add_instance(gone, steps[0]);
    {
        // The block closes this connection before the tab opens the database.
        SQLite::Database raw(cfg.resolved_db_path().toStdString(), SQLite::OPEN_READWRITE);
        // SQLite keeps this switch per connection, so the application's own connections are not
        // affected. With enforcement on, the delete could be refused or take the instance along,
        // and the orphan this test needs would not exist.
        raw.exec("PRAGMA foreign_keys = OFF");
        raw.exec("DELETE FROM requests WHERE request_id = 'W3'");
    }
    ui::App app(cfg, false);
    // Without a source argument the tab reads the real database through its default one.
    AdminWorkflowInvariantsTab tab(nullptr, app);
    // W3 is still listed through its instance, so it adds to the total of 3, but it counts neither
    // as OK nor as a violation and gets no row.
    EXPECT_EQ(tab.summary_text(), "全 workflow 案件: 3 件  /  不変量 OK: 1  /  違反あり: 1");
    QStringList rows = admin_list_texts(tab.list());
    ASSERT_EQ(rows.size(), 2);
    // The cases were added one after another to the same table, so their ids follow each other:
    // with gone for W3, W2 is gone - 1 and W1 is gone - 2.
    EXPECT_TRUE(rows[0].startsWith(QString::number(gone - 2) + "|W1|in_progress|RECEIVED|"))
        << rows[0].toStdString();
    // The last column, the violation codes, is empty for a consistent case, so the row ends with
    // the bar before it.
    EXPECT_TRUE(rows[0].endsWith("|OK|")) << rows[0].toStdString();
    EXPECT_EQ(rows[1], QString::number(gone - 1) +
                           "|W2|returned|IN_REVIEW|REQUESTER_WAITING|NG|"
                           "returned_not_requester_waiting");
    tab.list()->setCurrentItem(tab.list()->topLevelItem(0));
    // Only the start of the note is checked; its wording is left open here.
    EXPECT_TRUE(tab.detail_text().contains("── violations ── (なし)\n\n── notes ──\n  - "))
        << tab.detail_text().toStdString();
    tab.list()->setCurrentItem(tab.list()->topLevelItem(1));
    EXPECT_TRUE(tab.detail_text().contains("[returned_not_requester_waiting]\n"));
    EXPECT_TRUE(
        tab.detail_text().contains("  expected/actual : REQUESTER_WAITING vs IN_REVIEW\n"))
        << tab.detail_text().toStdString();
}

}  // namespace
