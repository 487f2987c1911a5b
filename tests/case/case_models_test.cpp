// The plain rules of the case screen: footer buttons and status lists, the status change's
// route rule, deadline fields and decision mapping, and the file sections' choices.
#include <gtest/gtest.h>

#include "intake/folder_manager.h"
#include "file_rows.h"
#include "intake/models.h"
#include "support/intake_fixture.h"
#include "support/param_names.h"
#include "ui/case/action_footer_model.h"
#include "ui/case/case_services.h"
#include "ui/case/detail_model.h"
#include "ui/case/status_change_model.h"

namespace varrow::testing {
namespace {

using intake::FileKind;
using intake::FileRecord;
using intake::Status;
using ui::ActionFooterModel;
using ui::DetailModel;
using ui::StatusChangeModel;

// Turns status codes into the labels a user sees, so a failed comparison prints readable words.
// The order is kept, because the order of the list is part of what is tested.
QStringList labels_of(const QStringList& codes) {
    QStringList out;
    for (const auto& c : codes) out << Status::label(c);
    return out;
}

// The footer's view of the real registry for a case.
std::vector<ui::FooterAction> registry(const QString& role, const QString& status,
                                       const QString& flow, bool workflow = false,
                                       const QString& step_type = {}, bool assigned = false) {
    // The context is filled by hand and no database is opened; the request number and ids are just
    // placeholders for a case.
    workflow::actions::ActionContext ctx;
    ctx.request_id = "VQ-2026-000001";
    ctx.case_db_id = 1;
    ctx.current_role = role;
    ctx.current_legacy_status = status;
    ctx.approval_flow_type = flow;
    // A step type takes effect only together with workflow = true. Without it the instance id and
    // step stay unset, and the registry sees a case outside any workflow.
    if (workflow) {
        ctx.workflow_instance_id = 1;
        ctx.current_step_type = step_type;
    }
    ctx.current_assignee_ok = assigned;
    const auto reg = ui::footer_actions(ctx);
    EXPECT_TRUE(reg.has_value());
    // EXPECT_TRUE does not stop the test, so an absent result is replaced by an empty list. The
    // caller then fails on its comparison and does not read an empty optional.
    return reg.value_or(std::vector<ui::FooterAction>{});
}

QStringList labels(const std::vector<ui::FooterAction>& buttons) {
    QStringList out;
    for (const auto& a : buttons) out << a.label;
    return out;
}

// Covers cases outside a workflow. The flow goes in twice: into the context the registry works
// from, and into the footer model, which picks the buttons from the registry's answer.
QStringList button_labels(const QString& role, const QString& status, const QString& flow) {
    return labels(ActionFooterModel::buttons(registry(role, status, flow), flow));
}

// ---------------------------------------------------------------- footer buttons

struct ButtonCase {
    // Becomes part of the test's name through test_name_of, so it must be unique within the table:
    // gtest refuses duplicate parameter names.
    const char* name;
    QString role, status, flow;
    QStringList expected;
};
// gtest finds this function through the namespace of its argument when it prints a parameter, so
// it has to stay beside ButtonCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class FooterButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(FooterButtons, OfferTheRegistryActionsOfTheRoleStatusAndFlow) {
    const auto& c = GetParam();
    EXPECT_EQ(button_labels(c.role, c.status, c.flow), c.expected);
}

// The flow decides where a case goes next. From IN_REVIEW the legal role sends it to the manager,
// except in skip_manager, where it goes straight to approval. From LEGAL_MANAGER_REVIEW the
// manager can send it on or back; no_approval removes the way on, and skip_manager leaves no
// button. At READY_FOR_APPROVAL the legal role has nothing to press while the manager can withdraw
// the request.
INSTANTIATE_TEST_SUITE_P(
    Table, FooterButtons,
    ::testing::Values(
        ButtonCase{"legal_received_full", "legal", Status::RECEIVED, "full", {"法務責任者へ回付"}},
        ButtonCase{"legal_in_review_manager_only", "legal", Status::IN_REVIEW, "manager_only",
                   {"法務責任者へ回付"}},
        ButtonCase{"legal_in_review_no_approval", "legal", Status::IN_REVIEW, "no_approval",
                   {"法務責任者へ回付"}},
        ButtonCase{"legal_in_review_skip_manager", "legal", Status::IN_REVIEW, "skip_manager",
                   {"決裁へ回付"}},
        ButtonCase{"legal_question_none", "legal", Status::LEGAL_QUESTION, "full", {}},
        ButtonCase{"legal_at_ready_none", "legal", Status::READY_FOR_APPROVAL, "full", {}},
        ButtonCase{"manager_received", "legal_manager", Status::RECEIVED, "full", {"レビュー着手"}},
        ButtonCase{"manager_lmr_full", "legal_manager", Status::LEGAL_MANAGER_REVIEW, "full",
                   {"決裁へ回付", "法務担当へ差戻し"}},
        ButtonCase{"manager_lmr_manager_only", "legal_manager", Status::LEGAL_MANAGER_REVIEW,
                   "manager_only", {"決裁へ回付", "法務担当へ差戻し"}},
        ButtonCase{"manager_lmr_no_approval", "legal_manager", Status::LEGAL_MANAGER_REVIEW,
                   "no_approval", {"法務担当へ差戻し"}},
        ButtonCase{"manager_lmr_skip_manager", "legal_manager", Status::LEGAL_MANAGER_REVIEW,
                   "skip_manager", {}},
        ButtonCase{"manager_ready", "legal_manager", Status::READY_FOR_APPROVAL, "full",
                   {"決裁依頼を取り下げて法務担当へ戻す"}}),
    [](const auto& info) { return test_name_of(info.param.name); });

TEST(FooterButtonsWorkflow, FollowTheStepAndTheAssignee) {
    // The flow is fixed to "full" so that the step and the assignee are the things that vary.
    const auto on = [](QString role, QString status, QString step, bool assigned) {
        return labels(ActionFooterModel::buttons(registry(role, status, "full", true, step, assigned),
                                                 "full"));
    };
    // The role and status are the same in both calls. Outside a workflow they would offer the
    // button, but inside one it disappears as soon as the step belongs to someone else.
    EXPECT_EQ(on("legal", Status::IN_REVIEW, "review", true), QStringList{"法務責任者へ回付"});
    EXPECT_EQ(on("legal", Status::IN_REVIEW, "review", false), QStringList{});
    // Being the assignee is not enough: the start of the review is offered at the draft step and
    // is gone at the review step, though the status is still RECEIVED.
    EXPECT_EQ(on("legal_manager", Status::RECEIVED, "draft", true), QStringList{"レビュー着手"});
    EXPECT_EQ(on("legal_manager", Status::RECEIVED, "review", true), QStringList{});
    // The withdrawal bypasses the assignee test.
    EXPECT_EQ(on("legal_manager", Status::READY_FOR_APPROVAL, "final_approval", false),
              QStringList{"決裁依頼を取り下げて法務担当へ戻す"});
}

// ---------------------------------------------------------------- status lists

struct ListCase {
    // Holds its own string because list_cases builds the names at run time. A const char* as in
    // ButtonCase would point into a temporary that is gone by the time the tests run.
    std::string name;
    QString role, status, flow;
    QStringList expected_labels;
};
void PrintTo(const ListCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class StatusList : public ::testing::TestWithParam<ListCase> {};

// A change that a footer button already performs must not be offered a second time in the status
// list. The registry's answer is therefore passed in along with the role, status and flow.
TEST_P(StatusList, LeavesOutEveryChangeAnActionOwns) {
    const auto& c = GetParam();
    const auto reg = registry(c.role, c.status, c.flow);
    EXPECT_EQ(labels_of(ActionFooterModel::status_targets(c.role, c.status, c.flow, &reg)),
              c.expected_labels);
}

// The labels are written out here and not taken from Status::label, so a changed label text fails
// the table as well.
const QString IR = QStringLiteral("レビュー中");
const QString LQ = QStringLiteral("確認中（追加情報待ち）");
const QString DONE = QStringLiteral("完了");

// Builds 44 cases: for each of the four flows, two roles with five statuses each, and one more for
// the manager at READY_FOR_APPROVAL.
std::vector<ListCase> list_cases() {
    std::vector<ListCase> out;
    const QStringList flows = {"full", "skip_manager", "manager_only", "no_approval"};
    for (const QString& flow : flows) {
        const bool na = flow == "no_approval";
        const std::string f = flow.toStdString();
        // Adds the flow to the tag, giving names such as "legal_received_full". The tags repeat
        // from flow to flow, so the names would clash without it.
        const auto add = [&](const std::string& tag, QString role, QString st, QStringList exp) {
            out.push_back({tag + "_" + f, role, st, flow, exp});
        };
        for (const QString& role : {QStringLiteral("legal"), QStringLiteral("legal_manager")}) {
            const bool lm = role == "legal_manager";
            const std::string r = lm ? "manager" : "legal";
            const auto tagged = [&](const char* s) { return r + "_" + s; };
            add(tagged("received"), role, Status::RECEIVED, {IR, LQ, DONE});
            // From here on the manager in a no_approval flow differs from everybody else: with no
            // approval step to close the case, completion has to be chosen from the list.
            add(tagged("in_review"), role, Status::IN_REVIEW,
                lm && na ? QStringList{LQ, DONE} : QStringList{LQ});
            add(tagged("question"), role, Status::LEGAL_QUESTION,
                lm && na ? QStringList{IR, DONE} : QStringList{IR});
            add(tagged("waiting"), role, Status::REQUESTER_WAITING,
                lm && na ? QStringList{IR, LQ, DONE} : QStringList{IR, LQ});
            // Both ways out of this status belong to footer buttons, so the list is empty. The
            // manager's completion in a no_approval flow has no button and remains.
            add(tagged("lmr"), role, Status::LEGAL_MANAGER_REVIEW,
                lm && na ? QStringList{DONE} : QStringList{});
        }
        // Stands outside the role loop because it applies to the manager alone; the status section
        // is not shown to the legal role in this status.
        add("manager_ready", "legal_manager", Status::READY_FOR_APPROVAL, {DONE});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, StatusList, ::testing::ValuesIn(list_cases()),
                         [](const auto& info) { return test_name_of(info.param.name); });

// A null registry means that the owned changes are not known, so nothing is filtered.
// LEGAL_MANAGER_REVIEW appears here, whereas the table above expects only LEGAL_QUESTION for the
// same role, status and flow.
TEST(StatusList, WithoutTheRegistryKeepsTheOwnedChanges) {
    EXPECT_EQ(ActionFooterModel::status_targets("legal", Status::IN_REVIEW, "full", nullptr),
              (QStringList{Status::LEGAL_QUESTION, Status::LEGAL_MANAGER_REVIEW}));
}

TEST(StatusSection, ShowsForLegalRolesOutsideTheirBlockedOrFinalStates) {
    EXPECT_TRUE(ActionFooterModel::shows_status_section("legal", Status::IN_REVIEW, false, false));
    // The same status hides the section from the legal role and keeps it for the manager, who can
    // still complete the case from the list, as the table above expects.
    EXPECT_FALSE(
        ActionFooterModel::shows_status_section("legal", Status::READY_FOR_APPROVAL, false, false));
    EXPECT_TRUE(ActionFooterModel::shows_status_section("legal_manager", Status::READY_FOR_APPROVAL,
                                                        false, false));
    EXPECT_FALSE(
        ActionFooterModel::shows_status_section("legal_manager", Status::COMPLETED, false, false));
    // Either of the last two arguments hides the section by itself, even where role and status
    // would show it.
    EXPECT_FALSE(ActionFooterModel::shows_status_section("legal", Status::IN_REVIEW, true, false));
    EXPECT_FALSE(ActionFooterModel::shows_status_section("legal", Status::IN_REVIEW, false, true));
    EXPECT_FALSE(
        ActionFooterModel::shows_status_section("approver", Status::IN_REVIEW, false, false));
}

TEST(DecisionArea, FirstThatApplies) {
    using A = ActionFooterModel::DecisionArea;
    const QString R = Status::READY_FOR_APPROVAL;
    EXPECT_EQ(ActionFooterModel::decision_area("legal_manager", Status::LEGAL_MANAGER_REVIEW, true,
                                               true, true),
              A::WORKFLOW_DIALOG);
    // For an approver at READY_FOR_APPROVAL the last two arguments choose the area. With the
    // fourth true, the fifth tells somebody else's step from one's own: NOT_MY_STEP or NONE. With
    // the fourth false the old form appears, provided the status is right, as the IN_REVIEW line
    // shows.
    EXPECT_EQ(ActionFooterModel::decision_area("approver", R, false, true, false), A::NOT_MY_STEP);
    EXPECT_EQ(ActionFooterModel::decision_area("approver", R, false, true, true), A::NONE);
    EXPECT_EQ(ActionFooterModel::decision_area("approver", R, false, false, false), A::LEGACY_FORM);
    EXPECT_EQ(ActionFooterModel::decision_area("approver", Status::IN_REVIEW, false, false, false),
              A::NONE);
    EXPECT_EQ(ActionFooterModel::dialog_texts("approval").button, "承認回答ダイアログを開く");
    EXPECT_EQ(ActionFooterModel::dialog_texts("final_approval").heading,
              "最終決裁 — ダイアログで行います");
    // A step type that is not known is shown as "不明" and its raw code is not passed on to the
    // user.
    EXPECT_TRUE(ActionFooterModel::not_my_step_text("weird").startsWith("現在のステップ種別: 不明。"));
}

// ---------------------------------------------------------------- status change rules

TEST(StatusChangeRule, RouteRulesBesideTheTransitionTable) {
    // Arguments are role, flow, current status and new status. The alias is a plain function
    // pointer, so the rule needs no object and no database.
    const auto ok = StatusChangeModel::is_change_allowed;
    EXPECT_TRUE(ok("legal_manager", "full", Status::IN_REVIEW, Status::READY_FOR_APPROVAL));
    EXPECT_TRUE(ok("legal_manager", "full", Status::RECEIVED, Status::REQUESTER_WAITING));
    // In the full flow the manager cannot close a case that is still under review. In no_approval
    // the same move is allowed, since no approval will follow.
    EXPECT_FALSE(ok("legal_manager", "full", Status::IN_REVIEW, Status::COMPLETED));
    EXPECT_TRUE(ok("legal_manager", "no_approval", Status::IN_REVIEW, Status::COMPLETED));
    EXPECT_FALSE(ok("legal_manager", "no_approval", Status::COMPLETED, Status::READY_FOR_APPROVAL));
    // The three legal lines belong together: the jump to approval needs both the skip_manager flow
    // and a case under review. Changing either one, the flow to "full" or the status to RECEIVED,
    // refuses it.
    EXPECT_TRUE(ok("legal", "skip_manager", Status::IN_REVIEW, Status::READY_FOR_APPROVAL));
    EXPECT_FALSE(ok("legal", "full", Status::IN_REVIEW, Status::READY_FOR_APPROVAL));
    EXPECT_FALSE(ok("legal", "skip_manager", Status::RECEIVED, Status::READY_FOR_APPROVAL));
    EXPECT_TRUE(ok("approver", "full", Status::READY_FOR_APPROVAL, Status::COMPLETED));
    // A completed case is final; it is not reopened through a status change.
    EXPECT_FALSE(ok("legal", "full", Status::COMPLETED, Status::IN_REVIEW));
}

class DeadlineTable : public TempConfigTest {};

TEST_F(DeadlineTable, FieldsWrittenWithEachKindOfChange) {
    cfg.sla_days_after_unblock = 4;
    // Monday plus the four days set above is Friday, December 25. No weekend lies between, so the
    // expected date does not depend on how weekends are counted.
    const QDate today(2026, 12, 21);  // a Monday
    const QDateTime now(today, QTime(9, 30));
    // Moving into a waiting status stops the fixed deadline. The days are kept as a relative count
    // of 4, the start of the wait is recorded as now, and there is no date until the wait ends.
    auto e = StatusChangeModel::eta_update(Status::IN_REVIEW, Status::LEGAL_QUESTION, cfg, today, now);
    EXPECT_EQ(e.eta_mode, "relative");
    EXPECT_EQ(e.eta_relative_days, 4);
    EXPECT_EQ(e.bottleneck_start, now);
    EXPECT_FALSE(e.eta_date.has_value());

    // Leaving the waiting status turns the relative count back into a date: today plus 4 days. The
    // start of the wait and the relative count are empty again.
    e = StatusChangeModel::eta_update(Status::REQUESTER_WAITING, Status::IN_REVIEW, cfg, today, now);
    EXPECT_EQ(e.eta_mode, "fixed");
    EXPECT_EQ(e.eta_date, QDate(2026, 12, 25));
    EXPECT_FALSE(e.bottleneck_start.has_value());
    EXPECT_FALSE(e.eta_relative_days.has_value());

    // Completion has the mode "fixed" without a date. The mode is present, so this differs from
    // the last case, where the mode itself is absent.
    e = StatusChangeModel::eta_update(Status::RECEIVED, Status::COMPLETED, cfg, today, now);
    EXPECT_EQ(e.eta_mode, "fixed");
    EXPECT_FALSE(e.eta_date.has_value());

    // A change that neither starts nor ends a wait leaves the deadline fields empty, the mode
    // included.
    e = StatusChangeModel::eta_update(Status::RECEIVED, Status::IN_REVIEW, cfg, today, now);
    EXPECT_FALSE(e.eta_mode.has_value());
    EXPECT_FALSE(e.eta_date.has_value());
    EXPECT_FALSE(e.bottleneck_start.has_value());
}

TEST(DecisionMapping, TargetCommentAndLoggedValue) {
    // Arguments are the decision, its comment and the condition. The condition text is passed for
    // an approval and for a rejection too, to show that both ignore it.
    auto d = StatusChangeModel::map_decision("approve", "問題なし", "無視");
    EXPECT_EQ(d.target_status, Status::COMPLETED);
    EXPECT_EQ(d.comment, "問題なし");
    EXPECT_EQ(d.logged_decision, "approved");
    d = StatusChangeModel::map_decision("reject", "金額", "条件は無視");
    // A rejection does not close the case but sends it back to the requester, with the outcome put
    // in front of the comment.
    EXPECT_EQ(d.target_status, Status::REQUESTER_WAITING);
    EXPECT_EQ(d.comment, "非承認: 金額");
    EXPECT_EQ(d.logged_decision, "rejected");
    // A condition of blanks counts as none, so no second line is added. The next call shows that a
    // real one is trimmed and placed on its own line.
    d = StatusChangeModel::map_decision("conditional", "可", "  ");
    EXPECT_EQ(d.comment, "条件付承認: 可");
    d = StatusChangeModel::map_decision("conditional", "可", " 第5条修正 ");
    EXPECT_EQ(d.comment, "条件付承認: 可\n条件: 第5条修正");
    EXPECT_EQ(d.logged_decision, "conditional");
}

// Seven warnings give the first five as lines and the remaining two as a count. The heading says
// that the main operation succeeded, so this block is meant for failures of side records only.
TEST(StatusChangeMessages, WarningBlockKeepsFiveLines) {
    QStringList w;
    for (int i = 1; i <= 7; ++i) w << QString("w%1").arg(i);
    const QString m = StatusChangeModel::with_warnings("ok", w);
    EXPECT_EQ(m, "ok\n\n以下は記録できませんでした (主処理は成功):\n・w1\n・w2\n・w3\n・w4\n・w5\n…他 2 件");
    // Without warnings the message comes back unchanged, with no heading and no trailing blank
    // lines.
    EXPECT_EQ(StatusChangeModel::with_warnings("ok", {}), "ok");
    EXPECT_EQ(StatusChangeModel::audit_detail("A", "B", ""), "A → B");
    EXPECT_EQ(StatusChangeModel::audit_detail("A", "B", "c"), "A → B (c)");
}

// ---------------------------------------------------------------- detail screen rules

TEST(DetailRole, ResolvesArgumentThenInterfaceRole) {
    // An approver argument is taken as it stands. The requester and auditor arguments give way to
    // the interface role, where "legal_staff" is shortened to "legal". In the last call there is
    // no argument and the interface role does not count, so the result falls back to "sales".
    EXPECT_EQ(DetailModel::resolve_role(QString("approver"), QString("legal_staff"), true),
              "approver");
    EXPECT_EQ(DetailModel::resolve_role(QString("requester"), QString("legal_manager"), true),
              "legal_manager");
    EXPECT_EQ(DetailModel::resolve_role(QString("auditor"), QString("legal_staff"), true), "legal");
    EXPECT_EQ(DetailModel::resolve_role(std::nullopt, QString("auditor"), false), "sales");
}

TEST(DetailSash, WithinTheMinimaAndTheCap) {
    // The expected positions are 58 percent of the width, held between 520 and 1000. A width of
    // 1400 gives 812. A width of 890 would give 516 and is raised to 520, and 2000 would give 1160
    // and is cut to 1000.
    EXPECT_EQ(DetailModel::compute_sash_position(800), 520);
    EXPECT_EQ(DetailModel::compute_sash_position(1400), 812);
    EXPECT_EQ(DetailModel::compute_sash_position(2000), 1000);
    EXPECT_EQ(DetailModel::compute_sash_position(890), 520);
    EXPECT_EQ(DetailModel::compute_sash_position(1000), 580);
}

TEST(DetailWorkflowContext, DerivedFlags) {
    // Arguments are role, status, step type and whether the step is the user's own. Here the
    // manager's own approval step is open, so the ordinary manager's turn is switched off.
    auto c = ui::WorkflowContext::make("legal_manager", Status::LEGAL_MANAGER_REVIEW,
                                       QString("approval"), true);
    EXPECT_TRUE(c.suppressed);
    EXPECT_FALSE(c.blocked);
    EXPECT_FALSE(c.managers_turn);
    // The step belongs to somebody else, which blocks the user although role and status would fit.
    c = ui::WorkflowContext::make("legal", Status::IN_REVIEW, QString("review"), false);
    EXPECT_TRUE(c.blocked);
    // No step type means no workflow. The true passed for the assignee is then dropped, and the
    // manager's turn follows from the role and status alone.
    c = ui::WorkflowContext::make("legal_manager", Status::IN_REVIEW, std::nullopt, true);
    EXPECT_FALSE(c.is_workflow);
    EXPECT_FALSE(c.assigned_to_me);
    EXPECT_TRUE(c.managers_turn);
}

TEST(DetailHistory, CommentSummaryCutsAt40AndJoinsLines) {
    const QString c41 = QString(41, QChar(u'あ'));
    EXPECT_EQ(DetailModel::comment_summary(c41), QString(40, QChar(u'あ')) + "…");
    EXPECT_EQ(DetailModel::comment_summary(QString(40, 'x')), QString(40, 'x'));
    // Both kinds of line break become " / ". The pair "\r\n" counts as one break, so no empty part
    // appears between b and c.
    EXPECT_EQ(DetailModel::comment_summary("a\nb\r\nc"), "a / b / c");
}

TEST(DetailFiles, CurrentContractPrefersRevisionThenSubmissionThenCounterparty) {
    const QDateTime t1(QDate(2026, 1, 1), QTime(9, 0)), t2(QDate(2026, 1, 2), QTime(9, 0));
    std::vector<FileRecord> fs = {file(1, "a.docx", FileKind::ORIGINAL, 1),
                                  file(2, "b.docx", "incoming_draft", 2),
                                  file(3, "c.docx", FileKind::COUNTERPARTY, 5),
                                  file(4, "s.docx", FileKind::SUPPLEMENT, 9)};
    // The kind ranks before the version: the submission with version 2 beats the counterparty's
    // version 5 and the supplement's version 9. "incoming_draft" counts as a submission, just like
    // ORIGINAL, and has the higher version of the two.
    EXPECT_EQ(DetailModel::current_effective_file(fs)->id, 2);
    // Both revisions have version 1, so the later time decides and t2 wins. The later one is added
    // first, which keeps the order of the list from giving the right answer by chance.
    fs.push_back(file(5, "r.docx", FileKind::LEGAL_REVISION, 1, "10_Legal_Working", t2));
    fs.push_back(file(6, "r2.docx", FileKind::LEGAL_REVISION, 1, "20_Legal_Return", t1));
    EXPECT_EQ(DetailModel::current_effective_file(fs)->id, 5);
    // A supplement is not a contract and is not used as a fallback: the result is empty.
    EXPECT_FALSE(DetailModel::current_effective_file({file(7, "s", FileKind::SUPPLEMENT, 1)}));
}

TEST(DetailFiles, OriginalSourceLowestVersionAvoidingFormattedNames) {
    const QDateTime t(QDate(2026, 1, 1), QTime(9, 0));
    // The two files with version 1 both drop out, one for "_formatted" in its name and the other
    // for its folder 20_Legal_Return. That leaves ids 2 and 3, which share version 2 and are told
    // apart by their time.
    std::vector<FileRecord> fs = {file(1, "x_formatted.docx", FileKind::ORIGINAL, 1),
                                  file(2, "b.docx", FileKind::ORIGINAL, 2, "00_Request", t),
                                  file(3, "c.docx", FileKind::ORIGINAL, 2),
                                  file(4, "d.docx", FileKind::ORIGINAL, 1, "20_Legal_Return")};
    EXPECT_EQ(DetailModel::original_source_file(fs)->id, 3);  // missing time counts earliest
    // A formatted name is passed over only while there is something better, so alone it is still
    // chosen. The return folder is a hard exclusion: the next line gives no file at all.
    EXPECT_EQ(DetailModel::original_source_file({fs[0]})->id, 1);
    EXPECT_FALSE(DetailModel::original_source_file({fs[3]}));
}

TEST(DetailFiles, GroupsMarkersAndEmptyTexts) {
    std::vector<FileRecord> fs = {file(1, "a", FileKind::ORIGINAL, 1),
                                  file(2, "b", FileKind::ORIGINAL, 2),
                                  file(3, "c", FileKind::COUNTERPARTY, 1),
                                  file(4, "d", FileKind::FORMATTED, 1),
                                  file(5, "e", FileKind::SUPPLEMENT, 1)};
    // The last argument is the id of the current contract, which sets the is_current mark. The
    // mark for the latest file is worked out separately within the group, from the versions.
    auto groups = DetailModel::file_groups(fs, "legal", 2);
    QStringList heads;
    for (const auto& g : groups) heads << g.heading;
    EXPECT_EQ(heads, (QStringList{"▸ 営業提出ファイル", "▸ 法務修正版",
                                  "▸ 相手方再提示版（再レビュー対象）",
                                  "▸ 補助資料（会社概要・登記簿・見積書等）",
                                  "▸ 整形済みファイル（参考）"}));
    // Stops the test before the rows are indexed. File 2 is both the latest of its group and the
    // current contract, so its row carries both marks.
    ASSERT_EQ(groups[0].rows.size(), 2u);
    EXPECT_FALSE(groups[0].rows[0].is_latest);
    EXPECT_TRUE(groups[0].rows[1].is_latest);
    EXPECT_TRUE(groups[0].rows[1].is_current);
    // The legal role sees the group for revisions even while it is empty, with a text of its own.
    EXPECT_TRUE(groups[1].rows.empty());
    EXPECT_EQ(groups[1].empty_text, "    （まだ返却ファイルはありません）");
    // The approver's view of the same files has two groups; the counterparty's and the formatted
    // file are not listed.
    groups = DetailModel::file_groups(fs, "approver", 2);
    heads.clear();
    for (const auto& g : groups) heads << g.heading;
    EXPECT_EQ(heads, (QStringList{"▸ 営業提出ファイル", "▸ 補助資料（会社概要・登記簿・見積書等）"}));
    // With no files at all the sales view still has one group, so the section shows a text and not
    // a blank space.
    groups = DetailModel::file_groups({}, "sales", std::nullopt);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].empty_text, "    （ファイルなし）");
}

TEST(DetailFiles, PurposeSuffixAndUploadButton) {
    // For supplements and revisions the suffix depends on the folder as well as the kind. A
    // supplement in 10_Legal_Working came from an approver, and elsewhere from sales. A revision
    // is marked while it lies in the working folder and has no suffix once it is in the return
    // folder.
    EXPECT_EQ(DetailModel::file_purpose_suffix(file(1, "a", FileKind::SUPPLEMENT, 1, "10_Legal_Working")),
              "（承認者追加資料）");
    EXPECT_EQ(DetailModel::file_purpose_suffix(file(1, "a", FileKind::SUPPLEMENT, 1)),
              "（営業補助資料）");
    EXPECT_EQ(DetailModel::file_purpose_suffix(
                  file(1, "a", FileKind::LEGAL_REVISION, 1, "10_Legal_Working")),
              "（法務作業）");
    EXPECT_EQ(DetailModel::file_purpose_suffix(file(1, "a", FileKind::LEGAL_REVISION, 1, "20_Legal_Return")),
              "");
    // The first argument has three states: true shows a button, false removes it even for the
    // legal role, and nullopt leaves the choice to the role. An empty result means no button.
    const auto up = DetailModel::upload_button_text;
    EXPECT_EQ(up(true, true, "legal_manager"), "承認用補助資料を追加");
    EXPECT_EQ(up(true, false, "legal"), "+ 法務作業資料を追加する");
    EXPECT_EQ(up(true, false, "approver"), "+ 補助資料を追加する（株主名簿・会社概要等）");
    EXPECT_FALSE(up(false, false, "legal"));
    // Without a definite answer the manager and sales get a button and the approver does not,
    // although a plain true would give the approver one.
    EXPECT_EQ(up(std::nullopt, false, "legal_manager"), "+ 法務作業資料を追加する");
    EXPECT_FALSE(up(std::nullopt, false, "approver"));
    EXPECT_EQ(up(std::nullopt, false, "sales"), "+ 補助資料を追加する（株主名簿・会社概要等）");
}

}  // namespace
}  // namespace varrow::testing
