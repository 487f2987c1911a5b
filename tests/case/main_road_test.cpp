// The whole road through the screens with a scripted prompter: a requester files the form, legal
// staff review and forward, the legal manager forwards, the approver decides; then both
// databases hold exactly the rows of that road. Also the dialogs' own rules.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "case_fixture.h"
#include "intake/folder_manager.h"
#include "intake/repository.h"
#include "intake/snapshot.h"
#include "ui/case/approval_decision_dialog.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/new_request_frame.h"
#include "access/auth_repository.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"
#include "workflow/actions/action_registry.h"

namespace varrow::testing {
namespace {

using intake::Status;

// Adds two shortcuts to the screen fixture: one reaches the current detail screen, the other runs
// an action through its dialog. The tests built on it work the screens and then read the stored
// rows back with intake_sql and engine_sql.
class MainRoad : public CaseScreenTest {
  protected:
    // The cast gives null when the current screen is of another type, so the tests use it both to
    // require the detail screen and to show that it has been left.
    ui::DetailFrame* frame(ui::App& app) {
        return dynamic_cast<ui::DetailFrame*>(app.current_frame());
    }
    // Presses an action button, then "実行" in its dialog.
    void run_action(ui::DetailFrame* f, const char* button, const QString& comment = {}) {
        // A failed ASSERT in this helper returns from the helper alone and the calling test goes
        // on. The callers therefore check the stored status or the prompt log afterwards.
        click(f, button);
        auto* d = open_dialog<ui::CommonActionDialog>();
        ASSERT_NE(d, nullptr) << button;
        if (!comment.isEmpty()) d->set_comment(comment);
        ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
        // The slot is called directly, not through the button, so the enabled state has to be
        // asserted first; a disabled button would not stop this call.
        d->_on_submit();
        // Objects given to deleteLater are destroyed only when their deferred-delete event is
        // delivered, and no event loop is running here. Delivering those events now keeps a
        // finished dialog from lingering into the next step. A pointer to such a dialog must not
        // be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// One App serves all four users in turn, with a logout between them, and the case number is what
// ties their steps together. Each part depends on the status left by the one before, so the parts
// cannot be reordered.
TEST_F(MainRoad, FromTheFormToTheDecision) {
    ui::App app(cfg, false);
    const int year = QDate::currentDate().year();
    // The number is the current year and a six-digit sequence, and this is the first case filed:
    // in 2026 it would be VQ-2026-000001.
    const QString no = QStringLiteral("VQ-%1-000001").arg(year);

    // The requester files the form.
    login(app, "sales1", "営業 花子", "requester");
    file_through_form(app, "秘密保持契約の締結", "契約書.docx");
    // An entry of the log is the title, a bar and the text. contains() on a string list compares
    // whole entries, so the full wording is pinned; the joined log is printed only on failure.
    EXPECT_TRUE(prompts.log().contains("完了|依頼を受け付けました。\n受付番号: " + no))
        << prompts.log().join(" // ").toStdString();
    ASSERT_NE(frame(app), nullptr);
    EXPECT_EQ(frame(app)->initial_panel(), "post_create_guide");
    app.logout();

    // Legal staff review and forward to the legal manager.
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    f->set_new_status_var("レビュー中");
    // The answer must be queued before the click, because the click itself runs the handler that
    // asks the question.
    prompts.yes_no.push_back(true);
    click(f, "detail_change_status");
    // Taken from the app again instead of reusing the old pointer, so the next steps work on
    // whatever screen the status change left current.
    f = frame(app);
    ASSERT_NE(f, nullptr);
    // Drops the earlier messages, so the check below can only match what this action reports.
    prompts.clear();
    run_action(f, "action_legal_forward_to_manager");
    EXPECT_TRUE(prompts.log().contains(
        "完了|法務責任者へ回付を実行しました。\n状態: レビュー中 → 法務責任者承認待ち"))
        << prompts.log().join(" // ").toStdString();
    app.logout();

    // The legal manager forwards for approval.
    login(app, "lm1", "責任者 二郎", "legal_manager");
    f = open(app, no, "legal_manager");
    ASSERT_NE(f, nullptr);
    prompts.clear();
    run_action(f, "action_legal_manager_forward_to_approval");
    // Comparing with a one-element list checks the number of rows as well as the status: the table
    // must hold a single request.
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"READY_FOR_APPROVAL"})
        << prompts.log().join(" // ").toStdString();
    app.logout();

    // The approver decides.
    login(app, "boss", "決裁 太郎", "approver");
    f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    // Here the decision is made on the panel of the detail screen. The tests that attach a flow
    // reach it through ApprovalDecisionDialog instead.
    f->set_decision_var("approve");
    child<QLineEdit>(f, "decision_reason")->setText("問題なし");
    prompts.yes_no.push_back(true);
    click(f, "decision_submit");
    EXPECT_EQ(frame(app), nullptr);  // the approver's home

    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    // The snapshot is looked up from the folder path stored with the case, so this also shows that
    // the path in the row leads to the real folder.
    EXPECT_TRUE(QFile::exists(QDir(intake::get_area_path(req->folder_path, intake::AREA_LOG))
                                  .filePath(intake::FINAL_SNAPSHOT_FILENAME)));
    // Creation has no old status, which IFNULL prints as "-"; joined with ">" it becomes
    // "->RECEIVED". Each later row must start from the status where the previous one ended.
    EXPECT_EQ(intake_sql("SELECT IFNULL(old_status,'-')||'>'||new_status FROM status_history ORDER BY id"),
              (QStringList{"->RECEIVED", "RECEIVED>IN_REVIEW", "IN_REVIEW>LEGAL_MANAGER_REVIEW",
                           "LEGAL_MANAGER_REVIEW>READY_FOR_APPROVAL", "READY_FOR_APPROVAL>COMPLETED"}));
    const QStringList audit = intake_sql("SELECT action FROM audit_log ORDER BY id");
    EXPECT_EQ(audit.first(), "CREATE");
    // Five history rows less the creation, which is audited as CREATE, leave four changes.
    EXPECT_EQ(audit.count("STATUS_CHANGE"), 4);
    const QStringList events = intake_sql(
        "SELECT event_type FROM auth_audit_logs WHERE event_type IN "
        "('status_changed','approval_executed') ORDER BY id");
    EXPECT_EQ(events.count("approval_executed"), 1);
    // Only a lower bound, unlike the exact count of executed approvals above.
    EXPECT_GE(events.count("status_changed"), 2);
    // A single row: the legal manager's forward through the common action adds no decision, while
    // the same step in an attached flow does.
    EXPECT_EQ(engine_sql("SELECT decision FROM approval_decision_logs"), QStringList{"approved"});
    EXPECT_EQ(engine_sql("SELECT version_no||'|'||kind||'|'||role FROM case_contract_files"),
              QStringList{"1|incoming_draft|sales"});
    EXPECT_GE(engine_sql("SELECT COUNT(*) FROM case_transition_logs").value(0).toInt(), 4);
}

// The status is set directly to skip the earlier steps. The first half checks the dialog as opened
// from the screen, the second builds dialogs by hand and changes their input without submitting.
TEST_F(MainRoad, CommonActionDialogValidatesAsTheServiceDoes) {
    const QString no = register_case();
    set_status(no, Status::LEGAL_MANAGER_REVIEW);
    ui::App app(cfg, false);
    login(app, "lm1", "責任者 二郎", "legal_manager");
    ui::DetailFrame* f = open(app, no, "legal_manager");
    ASSERT_NE(f, nullptr);
    click(f, "action_legal_manager_return_to_legal");
    auto* d = open_dialog<ui::CommonActionDialog>();
    ASSERT_NE(d, nullptr);
    // The comment is required and still empty, so the dialog must open with submit off and the
    // reason already shown.
    EXPECT_FALSE(d->submit_enabled());
    EXPECT_EQ(d->error_text(), "コメントは必須項目です。");
    d->set_comment("第3条を再確認してください");
    EXPECT_TRUE(d->submit_enabled());
    EXPECT_EQ(d->error_text(), "");
    d->close();

    // The return to sales: comment, then expectation, then the file rule.
    const auto def = *workflow::actions::find_definition("legal_return_to_sales");
    workflow::actions::ActionContext ctx;
    ctx.request_id = no;
    // No parent and a context holding just the case number are enough, since only the validation
    // is exercised.
    ui::CommonActionDialog r(nullptr, cfg, def, ctx, {});
    EXPECT_EQ(r.error_text(), "コメントは必須項目です。");
    r.set_comment("修正してください");
    // This dialog reports one unmet rule at a time, in a fixed order: comment, expectation, file.
    // Filling one in reveals the next.
    EXPECT_EQ(r.error_text(), "修正期待タイプを選択してください。");
    r.set_expectation("must_revise");
    EXPECT_EQ(r.error_text(), "修正版ファイルを添付してください。");
    r.set_expectation("explanation_ok");
    // Attaching a file rules out "explanation_ok", and the choice already made is dropped: the
    // message goes back to asking for the expectation. Clearing the file makes the option
    // available again.
    r.choose_file(write_file("rev.docx"));
    EXPECT_FALSE(r.expectation_enabled("explanation_ok"));
    EXPECT_EQ(r.error_text(), "修正期待タイプを選択してください。");
    r._clear_file();
    EXPECT_TRUE(r.expectation_enabled("explanation_ok"));

    // An action without attachment kinds and with the optional rule has no file row.
    ui::CommonActionDialog start(nullptr, cfg,
                                 *workflow::actions::find_definition("legal_manager_start_review"),
                                 ctx, {});
    // Searching by object name shows that the row is not built at all, rather than built and
    // hidden.
    EXPECT_EQ(start.findChild<QWidget*>("action_pick_file"), nullptr);
}

TEST(CommonActionPreview, WithdrawalLines) {
    const auto def = *workflow::actions::find_definition("legal_manager_withdraw_approval_to_legal");
    EXPECT_EQ(ui::CommonActionModel::preview_lines(def, std::nullopt, ""),
              (QStringList{"案件は「レビュー中」になります", "宛先: 法務担当者", "決裁依頼: 取り下げ"}));
}

// Sets six fields and leaves the others at their defaults. Mind the order of the numbers: the id
// comes first, then the position in the flow.
workflow::WorkflowStep step(qint64 id, int order, QString name, QString type, QString atype,
                            QString value) {
    workflow::WorkflowStep s;
    s.id = id;
    s.step_order = order;
    s.step_name = name;
    s.step_type = type;
    s.assignee_type = atype;
    s.assignee_value = value;
    return s;
}

// The first argument of validate, preview and wording selects the final approval (true) or the
// intermediate consent (false), which changes the terms used in the messages.
TEST(ApprovalDecisionRules, WordingValidationPreviewAndLogReason) {
    using M = ui::ApprovalDecisionModel;
    // An unknown decision falls back to approve.
    EXPECT_EQ(M::normalise_decision("weird"), "approve");
    // With no candidate steps the message says so, instead of asking for a target that cannot be
    // picked.
    EXPECT_EQ(M::validate(true, "reject", "理由", "", false, 0),
              "このワークフローでは決裁ステップから差戻し可能な候補が定義されていません。");
    // A single space counts as an empty condition. A target is given here, so this is the only
    // complaint.
    EXPECT_EQ(M::validate(true, "conditional", "理由", " ", true, 3),
              "条件付承認では条件欄も入力してください。");
    // Unlike the common action dialog, all unmet rules are joined in one text: reason, condition,
    // target. A target of 0 means none chosen.
    EXPECT_EQ(M::validate(false, "conditional", "", "", true, 0),
              "理由を入力してください。 / 条件付同意では条件欄も入力してください。 / "
              "差戻し先ステップを選択してください。");
    EXPECT_EQ(M::validate(true, "approve", "ok", "", false, 0), "");
    const std::vector<workflow::WorkflowStep> cands = {
        step(7, 2, "法務確認", "review", "role", "legal"), step(5, 1, "起案", "draft", "dynamic", "")};
    // The second step of the flow stands first in the list, so taking the first entry would give
    // 7. The result is the id of step #1, which is 5, not its position.
    EXPECT_EQ(M::default_target(cands), 5);
    EXPECT_EQ(M::format_candidate(cands[0]), "#2 法務確認 (レビュー / 法務担当)");
    // A dynamic assignee is shown as decided at run time even with an empty value; for a user, the
    // empty value below reads as not set.
    EXPECT_EQ(M::format_candidate(cands[1]), "#1 起案 (起案 / (実行時決定))");
    EXPECT_EQ(M::format_candidate(step(1, 1, "x", "review", "user", "")), "#1 x (レビュー / (未設定))");
    EXPECT_TRUE(M::preview(true, "reject", 3, {}, 0).startsWith(
        "[非承認]  workflow.return_to → 差戻し先 (候補なし — 実行不可)\n        "));
    EXPECT_TRUE(M::preview(false, "approve", 2, {}, 0).startsWith("[同意]  workflow.approve → 現在ステップ #2"));
    // The condition is passed but left out, as it belongs to the conditional decision alone; the
    // next line shows it appended on its own line.
    EXPECT_EQ(M::log_reason("reject", "高額", "条件"), "非承認: 高額");
    EXPECT_EQ(M::log_reason("conditional", "可", "第5条"), "条件付承認: 可\n条件: 第5条");
    EXPECT_EQ(M::wording(false).submit, "承認回答を送信");
    EXPECT_EQ(M::wording(true).approve, "承認 — このフローを完了する");
    QStringList w;
    // Six warnings are one more than the message lists: five are shown and 6 - 5 = 1 is counted in
    // the last line.
    for (int i = 0; i < 6; ++i) w << QString("approval_log sync skipped: %1").arg(i);
    const QString m = M::success_message(true, "VQ-1", "approver_approve", "A", "B", w);
    EXPECT_TRUE(m.contains("\n\n以下は記録できませんでした (主処理は成功):\n・approval_log sync skipped: 0"));
    EXPECT_TRUE(m.endsWith("…他 1 件"));
}

}  // namespace
}  // namespace varrow::testing

namespace varrow::testing {
namespace {

// The settings are read whole, changed in one field and saved back, which keeps the rest. This
// happens before the app and its screen are built.
TEST_F(MainRoad, SkipManagerLetsLegalStaffForwardFromReview) {
    auto settings = access::ApprovalSettingsRepo::get(cfg);
    settings.approval_flow_type = "skip_manager";
    access::ApprovalSettingsRepo::save(cfg, settings);
    const QString no = register_case();
    set_status(no, Status::IN_REVIEW);
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // With the manager skipped the usual button must be absent, not merely disabled.
    EXPECT_EQ(f->findChild<QPushButton*>("action_legal_forward_to_manager"), nullptr);
    run_action(f, "action_legal_forward_to_approval");
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"READY_FOR_APPROVAL"})
        << prompts.log().join(" // ").toStdString();
}

}  // namespace
}  // namespace varrow::testing

namespace varrow::testing {
namespace {

// The flow is attached before the case is registered, and the badge on the screen shows that the
// case belongs to it. Both approvals then go through the decision dialog.
TEST_F(MainRoad, WorkflowCaseOfTheStandardFlow) {
    attach_default_flow();
    const QString no = register_case();
    ui::App app(cfg, false);

    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->findChild<QWidget*>("detail_wf_badge"), nullptr);
    run_action(f, "action_legal_forward_to_manager");
    app.logout();

    login(app, "lm1", "責任者 二郎", "legal_manager");
    f = open(app, no, "legal_manager");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(child<QLabel>(f, "decision_heading")->text(), "中間承認 — ダイアログで行います");
    // A case at a flow step offers no direct status choice here, so the decision dialog is the way
    // forward.
    EXPECT_EQ(f->findChild<QWidget*>("detail_status_combo"), nullptr);
    auto* b = child<QPushButton>(f, "decision_dialog_button");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "承認回答ダイアログを開く");
    QTest::mouseClick(b, Qt::LeftButton);
    auto* d = open_dialog<ui::ApprovalDecisionDialog>();
    ASSERT_NE(d, nullptr);
    d->set_decision("approve");
    d->set_reason("同意します");
    ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The intermediate consent brings the case to the same status as the common action does
    // without a flow; the final approval below completes it.
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"READY_FOR_APPROVAL"})
        << prompts.log().join(" // ").toStdString();
    app.logout();

    login(app, "boss", "決裁 太郎", "approver");
    f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    click(f, "decision_dialog_button");
    d = open_dialog<ui::ApprovalDecisionDialog>();
    ASSERT_NE(d, nullptr);
    d->set_decision("approve");
    d->set_reason("決裁します");
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"COMPLETED"})
        << prompts.log().join(" // ").toStdString();
    EXPECT_EQ(engine_sql("SELECT decision FROM approval_decision_logs ORDER BY id"),
              (QStringList{"approved", "approved"}));
}

}  // namespace
}  // namespace varrow::testing

namespace varrow::testing {
namespace {

// The flow runs through the intermediate consent first, since the approver can only reject a case
// that has reached the last step.
TEST_F(MainRoad, FinalRejectionReturnsToTheEarliestStepWithARelativeDeadline) {
    attach_default_flow();
    const QString no = register_case();
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    run_action(open(app, no, "legal"), "action_legal_forward_to_manager");
    app.logout();
    login(app, "lm1", "責任者 二郎", "legal_manager");
    click(open(app, no, "legal_manager"), "decision_dialog_button");
    auto* d = open_dialog<ui::ApprovalDecisionDialog>();
    ASSERT_NE(d, nullptr);
    // No decision is set: the dialog starts on approve, as the "approved" row checked at the end
    // confirms.
    d->set_reason("同意します");
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.logout();

    login(app, "boss", "決裁 太郎", "approver");
    click(open(app, no, "approver"), "decision_dialog_button");
    d = open_dialog<ui::ApprovalDecisionDialog>();
    ASSERT_NE(d, nullptr);
    d->set_decision("reject");
    EXPECT_TRUE(d->picker_visible());
    // The test picks no target. Step #1 is already selected, in line with the default target rule
    // tested above.
    EXPECT_TRUE(d->preview_text().contains("差戻し先 #1 起案")) << d->preview_text().toStdString();
    d->set_reason("金額の再確認が必要");
    ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // In SQL a null in any joined column makes the whole text null, so this also proves that both
    // deadline columns are filled. The deadline is kept as a number of days, not as a date.
    EXPECT_EQ(intake_sql("SELECT status||'|'||eta_mode||'|'||eta_relative_days FROM requests"),
              QStringList{"REQUESTER_WAITING|relative|4"})
        << prompts.log().join(" // ").toStdString();
    // Opened anew so that the label is built from the stored row; it counts the 4 business days
    // from the end of the wait.
    auto* f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(child<QLabel>(f, "meta_回答期限")->text(), "解消後 4 営業日以内");
    // The rejection is added as a row of its own and the earlier consent stays.
    EXPECT_EQ(engine_sql("SELECT decision FROM approval_decision_logs ORDER BY id"),
              (QStringList{"approved", "rejected"}));
}

}  // namespace
}  // namespace varrow::testing
