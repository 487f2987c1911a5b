// Screenshots of the case screens for review, written only when VARROW_SHOTS_DIR names a
// folder (run under Xvfb); each shot must be written.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "shots_fixture.h"
#include "intake/repository.h"
#include "ui/case/approval_decision_dialog.h"
#include "ui/case/return_to_step_dialog.h"
#include "ui/case/workflow_override_dialog.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/new_request_frame.h"
#include "workflow/actions/action_registry.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::testing {
namespace {

// One App serves three logins in turn, and the case registered here is shared by the legal and
// approver parts. The order matters: the long history is written before any screen opens, the case
// is moved to READY_FOR_APPROVAL before the approver opens it, and each of the first two parts
// logs out before the next user logs in.
TEST_F(Shots, CaseScreens) {
    const QString no = register_case("業務委託基本契約の締結（長い件名で折り返しを確かめる）");
    // A long history for the scrolling column.
    for (int i = 0; i < 12; ++i) {
        intake::StatusEntry e;
        e.request_id = no;
        // The parity of i makes the rows chain: i=0 gives RECEIVED to IN_REVIEW, i=1 gives
        // IN_REVIEW to RECEIVED, so each row starts at the status where the one before it ended.
        e.old_status = QString(i % 2 ? "IN_REVIEW" : "RECEIVED");
        e.new_status = QString(i % 2 ? "RECEIVED" : "IN_REVIEW");
        e.changed_by = "法務 一郎";
        // QString::arg replaces every occurrence of the same marker, so the single argument fills
        // both places: i=0 gives comment 1 about article 1.
        e.comment = QString("確認コメント %1 — 第%1条の表現を調整しました。").arg(i + 1);
        intake::StatusRepo::insert(cfg, e);
    }
    ui::App app(cfg, false);
    app.resize(1400, 900);
    login(app, "legal1", "法務 一郎", "legal");
    app.show();
    auto* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    shot(&app, "case-legal-1400x900.png");
    auto* canvas = child<QScrollArea>(f, "detail_left_canvas");
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
    shot(&app, "case-legal-1400x900-scrolled.png");

    // The common action dialog over the legal layout.
    click(f, "action_legal_forward_to_manager");
    // The click returns with the dialog still open, so it is looked for among the top-level
    // windows. The visibility test passes over dialogs that exist but are hidden. The list is a
    // copy, so closing the dialog inside the loop does not disturb the iteration.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ui::CommonActionDialog*>(w); d && d->isVisible()) {
            d->set_comment("第5条の責任制限を確認済みです。");
            shot(d, "case-common-action-dialog.png");
            d->close();
        }
    app.logout();

    // The approver's decision form.
    set_status(no, intake::Status::READY_FOR_APPROVAL);
    login(app, "boss", "決裁 太郎", "approver");
    app.resize(1100, 700);
    f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    f->set_decision_var("conditional");
    child<QLineEdit>(f, "decision_reason")->setText("条件付きで承認します");
    // The canvas is looked up again because the earlier pointer came from the legal frame, not
    // from the one just opened for the approver.
    canvas = child<QScrollArea>(f, "detail_left_canvas");
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
    shot(&app, "case-approver-decision.png");

    // Both wordings of the approval decision dialog.
    workflow::CaseWorkflowInstance inst;
    // The instance and steps are filled in memory just for the dialogs; this test does not store
    // them.
    inst.id = 1;
    workflow::WorkflowStep fin;
    fin.id = 3;
    fin.step_order = 3;
    fin.step_name = "最終決裁";
    fin.step_type = "final_approval";
    workflow::WorkflowStep back;
    back.id = 1;
    back.step_order = 1;
    back.step_name = "起案";
    back.step_type = "draft";
    back.assignee_type = "role";
    back.assignee_value = "requester";
    ui::ApprovalDecisionDialog final_dlg(&app, cfg, inst, fin, {back}, no, 1, "reject", "金額が大きい");
    shot(&final_dlg, "case-approval-dialog-final.png");
    // The copy keeps id 3 and changes order, name and type. The type, approval instead of
    // final_approval, marks the step as an intermediate one.
    workflow::WorkflowStep mid = fin;
    mid.step_order = 2;
    mid.step_name = "部長承認";
    mid.step_type = "approval";
    ui::ApprovalDecisionDialog mid_dlg(&app, cfg, inst, mid, {back}, no, 1, "approve", "同意します");
    shot(&mid_dlg, "case-approval-dialog-intermediate.png");
    app.logout();

    // The new-request form for outsource_contract.
    login(app, "sales9", "営業 三郎", "requester");
    app.show_new_request();
    auto* form = dynamic_cast<ui::NewRequestFrame*>(app.current_frame());
    ASSERT_NE(form, nullptr);
    auto* type = child<QComboBox>(form, "new_type");
    // The entry is found by its displayed label, taken from the same configuration, so the test
    // does not depend on the order of the list.
    type->setCurrentIndex(type->findText(cfg.contract_type_label("outsource_contract")));
    // Calling the handler directly makes sure the form has dealt with the new type before the
    // title is filled in and the shot is taken.
    form->_on_type_changed();
    child<QLineEdit>(form, "new_title")->setText("システム開発業務委託");
    shot(&app, "case-new-request-outsource.png");
}

// The auditor's case screen of a case returned from approval, and the two workflow dialogs.
TEST_F(Shots, AuditorScreenAndWorkflowDialogs) {
    const QString no = register_case("業務委託基本契約（監査確認）");
    const QStringList steps = {"RECEIVED", "IN_REVIEW", "LEGAL_MANAGER_REVIEW", "READY_FOR_APPROVAL",
                               "REQUESTER_WAITING", "IN_REVIEW", "READY_FOR_APPROVAL",
                               "REQUESTER_WAITING"};
    // Starting at 1 lets each row pair a step with the one before it, so eight steps give seven
    // history rows, the first being RECEIVED to IN_REVIEW.
    for (int i = 1; i < steps.size(); ++i) {
        intake::StatusEntry e;
        e.request_id = no;
        e.old_status = steps[i - 1];
        e.new_status = steps[i];
        e.changed_by = i % 2 ? "法務 一郎" : "決裁 太郎";
        e.comment = QString("第%1条の責任制限と損害賠償の上限額について再確認をお願いします。").arg(i);
        intake::StatusRepo::insert(cfg, e);
    }
    // The case itself is set to the last status of the history, so the screen shows a case that
    // agrees with its own timeline.
    set_status(no, intake::Status::REQUESTER_WAITING);
    ui::App app(cfg, false);
    app.resize(1100, 700);
    login(app, "aud1", "監査 花子", "auditor");
    app.show();
    app.show_audit_detail(no);
    shot(&app, "audit-detail-1100x700.png");
    if (auto* scroll = app.current_frame()->findChild<QScrollArea*>("audit_scroll")) {
        // Half of the scroll range shows the middle of the screen; the full range below shows its
        // end.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        shot(&app, "audit-detail-1100x700-middle.png");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shot(&app, "audit-detail-1100x700-bottom.png");
    }

    workflow::CaseWorkflowInstance inst;
    inst.id = 1;
    workflow::WorkflowStep cur;
    cur.id = 3;
    cur.step_order = 3;
    cur.step_name = "法務責任者承認";
    cur.step_type = "approval";
    workflow::WorkflowStep draft;
    draft.id = 1;
    draft.step_order = 1;
    draft.step_name = "起案";
    draft.step_type = "draft";
    workflow::WorkflowStep review = draft;
    review.id = 2;
    review.step_order = 2;
    review.step_name = "法務確認";
    review.step_type = "review";
    // The 23552 bytes are exactly 23 times 1024, which gives the attachment line a round size in
    // KB.
    ui::ReturnToStepDialog ret(&app, cfg, inst, {draft, review}, cur, no, 1,
                               "第5条の表現を修正してください。", "must_revise", {},
                               write_file("第5条修正版.docx", 23552), path("case"));
    shot(&ret, "case-return-to-step-dialog.png");

    // The expected status is IN_REVIEW while the dialog is asked about a change from RECEIVED to
    // LEGAL_QUESTION, so the two disagree. No reason is entered, and the shot shows the dialog
    // before any input.
    workflow::OverrideInfo info;
    info.is_override = true;
    info.authority_mode = workflow::AuthorityMode::AUTHORITATIVE;
    info.case_db_id = 1;
    info.instance_id = 1;
    info.current_step_id = 2;
    info.current_step_key = "legal_review";
    info.current_step_type = "review";
    info.instance_status = "in_progress";
    info.expected_status = "IN_REVIEW";
    ui::WorkflowOverrideDialog ov(&app, info, "RECEIVED", "LEGAL_QUESTION");
    shot(&ov, "case-workflow-override-dialog.png");
}

}  // namespace
}  // namespace varrow::testing
