// The return-to-step and workflow override dialogs: their rules, and both run from the case
// screen on a seeded workflow case with the rows checked by the sqlite3 shell.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include "case_fixture.h"
#include "intake/repository.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/return_to_step_dialog.h"
#include "ui/case/workflow_override_dialog.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"
#include "workflow/workflow_runtime_service.h"

namespace varrow::testing {
namespace {

using RM = ui::ReturnToStepModel;
using OM = ui::WorkflowOverrideModel;

// Runs fn on the modal dialog of type D once the event loop has opened it (other windows, such
// as the saving overlay, may run the loop before it opens); gives up after two seconds.
template <typename D, typename F>
void on_dialog(F fn, int tries = 200) {
    // The call has to come before the code that opens the dialog, because that code blocks in the
    // dialog's own event loop and only a timer already queued can act inside it. Each miss queues
    // a new timer with one try less, so 200 tries at 10 ms make up the two seconds.
    QTimer::singleShot(10, [fn, tries] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // fn has to close or submit the dialog itself; otherwise the blocked caller does not
            // return.
            fn(d);
            return;
        }
        if (tries > 0) {
            on_dialog<D>(fn, tries - 1);
            return;
        }
        // The failure is recorded without stopping the test, and whatever modal window is open
        // instead gets closed so that a caller blocked on it can return rather than hang the run.
        ADD_FAILURE() << "no modal dialog opened";
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
}

TEST(ReturnToStepModel, ValidationListsWhatIsMissingInOrder) {
    // The last field is the expected message, and an empty one means the input is valid. A target
    // of 0 stands for no step chosen.
    struct Case {
        const char* name;
        qint64 target;
        QString reason, expectation, band;
    };
    const std::vector<Case> cases = {
        {"complete", 3, "短い", "either_ok", ""},
        {"no target", 0, "理由", "must_revise", "差戻し先ステップを選択してください。"},
        {"blank reason", 3, "  \n ", "must_revise", "差戻し理由を入力してください。"},
        {"expectation outside the codes", 3, "理由", "maybe", "修正要否を選択してください。"},
        {"everything missing", 0, "", "",
         "差戻し先ステップを選択してください。 / 差戻し理由を入力してください。 / "
         "修正要否を選択してください。"},
    };
    // The messages are joined with a slash in the order target, reason, expectation, whatever the
    // number of missing items. A reason of only spaces and line breaks counts as missing.
    for (const Case& c : cases) EXPECT_EQ(RM::validate(c.target, c.reason, c.expectation), c.band) << c.name;
}

TEST(ReturnToStepModel, TextsOfTheDialog) {
    workflow::WorkflowStep s;
    s.id = 7;
    s.step_order = 2;
    s.step_name = "法務確認";
    s.step_type = "review";
    // The label shows the step's order and not its id: id 7 with order 2 reads #2. The type code
    // review is shown as its Japanese name.
    EXPECT_EQ(RM::candidate_label(s), "#2 法務確認  (レビュー)");
    EXPECT_EQ(RM::step_line("VQ-1", s), "案件: VQ-1    現在ステップ: #2 法務確認");

    QTemporaryDir dir;
    const QString p = dir.filePath("rev.docx");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Sizes are divided by 1024, so 2560 bytes must read 2.5 KB.
    f.write(QByteArray(2560, 'x'));
    // Closing writes out the buffered bytes; before that, the size on disk could still be read as
    // 0.
    f.close();
    EXPECT_EQ(RM::file_line(p), "添付ファイル: rev.docx  (2.5 KB)");
    // For a file that does not exist there is no size to show, and the line falls back to the full
    // path instead of the bare name.
    EXPECT_EQ(RM::file_line(dir.filePath("gone.docx")), "添付ファイル: " + dir.filePath("gone.docx"));

    workflow::ReturnExecutionResult r;
    r.workflow_log_id = 12;
    EXPECT_EQ(RM::success_message("VQ-1", r), "案件 VQ-1 を差戻しました。\nworkflow_log_id=12");
    // Warnings do not turn the result into a failure: they follow the success text after a blank
    // line, one bullet each.
    r.warnings = {"w1", "w2"};
    EXPECT_EQ(RM::success_message("VQ-1", r),
              "案件 VQ-1 を差戻しました。\nworkflow_log_id=12\n\n以下は記録できませんでした "
              "(主処理は成功):\n・w1\n・w2");
    // At most five warnings are listed and the rest are only counted: seven warnings leave 7 - 5 =
    // 2 in the closing line.
    r.warnings = {"w1", "w2", "w3", "w4", "w5", "w6", "w7"};
    EXPECT_TRUE(RM::success_message("VQ-1", r).endsWith("・w4\n・w5\n…他 2 件"))
        << RM::success_message("VQ-1", r).toStdString();
    EXPECT_FALSE(RM::success_message("VQ-1", r).contains("w6"));

    // A failure puts the error code in brackets before the message, and warnings are still
    // reported, each with its own mark, because part of the work may have left traces.
    r.ok = false;
    r.error_code = "legacy_write_failed";
    r.error_message = "disk full";
    r.warnings = {"copy kept"};
    EXPECT_EQ(RM::failure_message(r), "差戻しに失敗しました [legacy_write_failed]: disk full\n⚠ copy kept");
}

TEST(WorkflowOverrideModel, ReasonIsRequiredOnlyUnderAuthoritative) {
    EXPECT_EQ(OM::validate("authoritative", ""), "理由の入力は必須です (authoritative モード)。");
    // Spaces and line breaks are no reason under authoritative, while under shadow even an empty
    // string passes. The label follows the same split, so the user sees in advance whether the
    // field is required.
    EXPECT_EQ(OM::validate("authoritative", " \n "), "理由の入力は必須です (authoritative モード)。");
    EXPECT_EQ(OM::validate("authoritative", "承認済み"), "");
    EXPECT_EQ(OM::validate("shadow", ""), "");
    EXPECT_EQ(OM::reason_label("authoritative"), "理由 * (authority_mode=authoritative のため必須)");
    EXPECT_EQ(OM::reason_label("shadow"), "理由 (authority_mode=shadow のため任意)");

    workflow::OverrideInfo info;
    info.instance_id = 4;
    info.current_step_id = 9;
    info.current_step_key = "legal_review";
    info.current_step_type = "review";
    info.instance_status = "in_progress";
    info.expected_status = "IN_REVIEW";
    EXPECT_EQ(OM::info_lines(info),
              (QStringList{"instance_id   : 4", "current_step  : id=9 key=legal_review type=review",
                           "instance.status: in_progress", "期待 status    : IN_REVIEW"}));
}

// Both helpers that prepare a case attach the standard flow before registering it, because a case
// gets its workflow at registration. The tests then act through the dialogs and check the result
// in the tables, which hold one workflow case per test.
class WorkflowDialogs : public CaseScreenTest {
  protected:
    // A case of the standard flow, forwarded by legal so it stands at the legal manager's step
    // (return candidates: #1 起案 and #2 法務確認).
    QString case_at_manager_step(ui::App& app) {
        attach_default_flow();
        const QString no = register_case();
        login(app, "legal1", "法務 一郎", "legal");
        click(open(app, no, "legal"), "action_legal_forward_to_manager");
        auto* d = open_dialog<ui::CommonActionDialog>();
        // A fatal assertion cannot be used in a function that returns a value, so the null case is
        // recorded here and guarded by the if below.
        EXPECT_NE(d, nullptr);
        if (d) d->_on_submit();
        // Objects passed to deleteLater normally go only when the event loop runs. Sending these
        // events by hand removes them now, before the next user logs in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.logout();
        return no;
    }
    // A new case of the standard flow (at its review step) on legal staff's screen.
    ui::DetailFrame* legal_screen_of_new_workflow_case(ui::App& app) {
        attach_default_flow();
        const QString no = register_case();
        login(app, "legal1", "法務 一郎", "legal");
        return open(app, no, "legal");
    }
    // A step key is looked up within the template of the case's own instance, as other templates
    // may use the same key. The subquery is meant for a database with one instance. With no match
    // the result is 0, which is also the value for no target.
    qint64 step_id(const QString& key) {
        const QStringList ids =
            intake_sql("SELECT id FROM workflow_steps WHERE step_key = '" + key +
                       "' AND template_id = (SELECT template_id FROM case_workflow_instances)");
        return ids.isEmpty() ? 0 : ids.first().toLongLong();
    }
    void set_authority(const QString& mode) {
        workflow::RuntimeSettingsChange c;
        c.authority_mode = mode;
        workflow::WorkflowRuntimeSettingsRepo::update(cfg, c);
    }
    // The overlay is recognised by its object name, and a hidden one does not count, so this tells
    // whether the user would still see it.
    static bool overlay_shown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "saving_overlay" && w->isVisible()) return true;
        return false;
    }
};

TEST_F(WorkflowDialogs, ReturnToTheChosenStep) {
    ui::App app(cfg, false);
    const QString no = case_at_manager_step(app);
    login(app, "lm1", "責任者 二郎", "legal_manager");
    ui::DetailFrame* f = open(app, no, "legal_manager");
    ASSERT_NE(f, nullptr);
    // True means the workflow path has dealt with the request, here by opening the dialog. It is
    // also true when there is nowhere to return to, and false only tells the caller that the case
    // has no workflow.
    ASSERT_TRUE(f->_try_workflow_return());
    auto* d = open_dialog<ui::ReturnToStepDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "差戻し先の選択（ワークフロー案件）");
    EXPECT_GE(d->height(), 480);
    EXPECT_EQ(d->width(), 560);
    // The first candidate is preselected; the empty form asks for a reason and an expectation.
    EXPECT_EQ(d->target(), step_id("draft"));
    // Each radio button carries the step's database id in its object name, so the id has to be
    // looked up before the button can be found.
    EXPECT_EQ(d->findChild<QRadioButton*>(QString("return_target_%1").arg(step_id("legal_review")))->text(),
              "#2 法務確認  (レビュー)");
    EXPECT_EQ(d->error_text(), "差戻し理由を入力してください。 / 修正要否を選択してください。");
    EXPECT_FALSE(d->submit_enabled());

    d->set_target(step_id("legal_review"));
    // The surrounding spaces are there on purpose: the note checked below must hold the trimmed
    // text.
    d->set_reason("  第3条  ");
    d->set_expectation("either_ok");
    ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The highest id among the return rows is the one just written, and the completion message
    // must quote that same id.
    const QString log_id = intake_sql(
        "SELECT max(id) FROM case_workflow_logs WHERE action_type = 'return'").value(0);
    EXPECT_TRUE(prompts.log().contains("差戻し完了|案件 " + no + " を差戻しました。\nworkflow_log_id=" + log_id))
        << prompts.log().join(" // ").toStdString();
    EXPECT_EQ(intake_sql("SELECT status || '|' || eta_mode FROM requests"),
              QStringList{"REQUESTER_WAITING|relative"});
    // The instance must stand at legal_review and not at the preselected draft step, which shows
    // that the user's choice was used.
    EXPECT_EQ(intake_sql("SELECT current_step_id FROM case_workflow_instances"),
              QStringList{QString::number(step_id("legal_review"))});
    EXPECT_EQ(intake_sql("SELECT body || '|' || revision_expectation_type FROM return_notes"),
              QStringList{"第3条|either_ok"});
    // Registering and forwarding the case wrote earlier history, so only the newest row is
    // compared.
    EXPECT_EQ(intake_sql("SELECT old_status || '>' || new_status FROM status_history ORDER BY id DESC LIMIT 1"),
              QStringList{"LEGAL_MANAGER_REVIEW>REQUESTER_WAITING"});
    // The screen was rebuilt for the same role.
    auto* again = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    ASSERT_NE(again, nullptr);
    // The old frame is compared by address only. It may already be destroyed by the rebuild, so it
    // must not be dereferenced from here on.
    EXPECT_NE(again, f);
    EXPECT_EQ(again->_req()->status, "REQUESTER_WAITING");
}

TEST_F(WorkflowDialogs, TheLegalReturnFormHandsItsInputsToTheDialog) {
    ui::App app(cfg, false);
    ui::DetailFrame* f = legal_screen_of_new_workflow_case(app);
    ASSERT_NE(f, nullptr);
    // The fake prompter hands out queued files, so the answer has to be in place before the picker
    // is called.
    prompts.files.push_back(write_file("第3条修正.docx", 2048));
    f->_pick_return_file();
    ASSERT_TRUE(f->set_return_memo("  第3条を修正しました  "));
    ASSERT_TRUE(f->set_revision_expectation("must_revise"));
    ASSERT_TRUE(f->_try_workflow_return());
    auto* d = open_dialog<ui::ReturnToStepDialog>();
    ASSERT_NE(d, nullptr);
    // 2048 bytes divided by 1024 give 2.0 KB, and the picked file is shown by its name alone. The
    // memo below arrives already trimmed.
    EXPECT_EQ(d->findChild<QLabel*>("return_file")->text(), "添付ファイル: 第3条修正.docx  (2.0 KB)");
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("return_reason")->toPlainText(), "第3条を修正しました");
    EXPECT_EQ(d->expectation(), "must_revise");
    EXPECT_EQ(d->target(), step_id("draft"));
    ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
    d->_on_submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"REQUESTER_WAITING"})
        << prompts.log().join(" // ").toStdString();
    EXPECT_EQ(intake_sql("SELECT area || '|' || kind FROM files WHERE original_name = '第3条修正.docx'"),
              QStringList{"20_Legal_Return|legal_revision"});
    // The last part of the row is 1 when the note points to a stored file, which ties the uploaded
    // revision to its reason.
    EXPECT_EQ(intake_sql("SELECT body || '|' || revision_expectation_type || '|' || "
                         "(target_file_id IS NOT NULL) FROM return_notes"),
              QStringList{"第3条を修正しました|must_revise|1"});
    EXPECT_EQ(intake_sql("SELECT current_step_id FROM case_workflow_instances"),
              QStringList{QString::number(step_id("draft"))});
}

TEST_F(WorkflowDialogs, RefusalsKeepTheDialogOpenAndWriteNothing) {
    ui::App app(cfg, false);
    const QString no = case_at_manager_step(app);
    login(app, "lm1", "責任者 二郎", "legal_manager");
    // The dialogs below are built directly from the stored case instead of through the screen.
    // They live on the stack, so their error text can still be read after a refused submit.
    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    const auto inst = workflow::get_instance_by_case(cfg, req->id);
    ASSERT_TRUE(inst.has_value());
    const auto step = workflow::get_current_step(cfg, inst->id);
    const auto candidates = workflow::get_return_candidates(cfg, inst->id);
    // The query joins the two tables without a condition, which gives a single row because each
    // holds one. Its text combines status and current step and is compared again at the end.
    const QStringList before = intake_sql("SELECT status || current_step_id FROM requests, case_workflow_instances");
    // Preparing the case may have logged prompts of its own. Clearing them makes the count at the
    // end cover the refusals alone.
    prompts.clear();

    // A file with 説明のみで再送可 is valid for the form and refused by the service.
    const QString file = write_file("rev.docx", 2048);
    ui::ReturnToStepDialog with_file(nullptr, cfg, *inst, candidates, *step, no, req->id,
                                     "説明します", "explanation_ok", {}, file, req->folder_path,
                                     req->status);
    EXPECT_EQ(with_file.findChild<QLabel*>("return_file")->text(), "添付ファイル: rev.docx  (2.0 KB)");
    // The form checks its fields one by one and not this combination, so the button is enabled and
    // the refusal comes only after submitting.
    ASSERT_TRUE(with_file.submit_enabled()) << with_file.error_text().toStdString();
    with_file._on_submit();
    EXPECT_TRUE(with_file.error_text().startsWith("差戻しに失敗しました [file_with_explanation_ok]: "))
        << with_file.error_text().toStdString();
    // The button stays usable after a refusal, so the user can correct the input and submit again.
    EXPECT_TRUE(with_file.submit_enabled());

    // A file that vanished after it was picked.
    ui::ReturnToStepDialog vanished(nullptr, cfg, *inst, candidates, *step, no, req->id, "修正版です",
                                    "must_revise", {}, path("gone.docx"), req->folder_path,
                                    req->status);
    EXPECT_EQ(vanished.findChild<QLabel*>("return_file")->text(), "添付ファイル: " + path("gone.docx"));
    vanished._on_submit();
    EXPECT_TRUE(vanished.error_text().startsWith("差戻しに失敗しました [file_not_found]: "))
        << vanished.error_text().toStdString();

    // An expectation outside the three codes selects nothing; blanks are no reason.
    ui::ReturnToStepDialog odd(nullptr, cfg, *inst, candidates, *step, no, req->id, "   ", "maybe");
    EXPECT_EQ(odd.expectation(), "");
    EXPECT_EQ(odd.error_text(), "差戻し理由を入力してください。 / 修正要否を選択してください。");
    EXPECT_FALSE(odd.submit_enabled());

    EXPECT_EQ(intake_sql("SELECT status || current_step_id FROM requests, case_workflow_instances"), before);
    EXPECT_TRUE(intake_sql("SELECT id FROM return_notes").isEmpty());
    EXPECT_EQ(prompts.count(FakePrompter::Kind::Info), 0);
}

TEST_F(WorkflowDialogs, NoCandidatesAndNoWorkflow) {
    ui::App app(cfg, false);
    const QString no = case_at_manager_step(app);
    // The rules are deleted only after the case has reached the manager's step. It keeps its
    // workflow but has no step left to return to.
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "DELETE FROM workflow_step_return_rules");
    });
    workflow::RuntimeSettingsChange off;
    // Attachment happens at registration, so it has to be switched off before the next case is
    // created to get one without a workflow.
    off.auto_attach_enabled = false;
    workflow::WorkflowRuntimeSettingsRepo::update(cfg, off);
    const QString plain_case = register_case("ワークフローなし");
    login(app, "lm1", "責任者 二郎", "legal_manager");
    ui::DetailFrame* f = open(app, no, "legal_manager");
    ASSERT_NE(f, nullptr);
    prompts.clear();
    EXPECT_TRUE(f->_try_workflow_return());
    EXPECT_EQ(prompts.log(), QStringList{"差戻し|このワークフローでは現在ステップから差戻せる先がありません。"});
    EXPECT_EQ(open_dialog<ui::ReturnToStepDialog>(), nullptr);

    f = open(app, plain_case, "legal_manager");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->_try_workflow_return());
    // The count is still the one from the first case: a case without a workflow is turned down
    // silently, leaving the caller to go on in its own way.
    EXPECT_EQ(prompts.count(), 1);
}

TEST_F(WorkflowDialogs, OverrideDialogAnswers) {
    workflow::OverrideInfo info;
    info.is_override = true;
    info.authority_mode = "authoritative";
    info.case_db_id = 3;
    info.expected_status = "IN_REVIEW";

    // Under authoritative the button waits for a reason other than blanks.
    ui::WorkflowOverrideDialog d(nullptr, info, "RECEIVED", "LEGAL_QUESTION");
    EXPECT_EQ(d.windowTitle(), "ワークフロー逸脱の確認");
    EXPECT_FALSE(d.submit_enabled());
    EXPECT_EQ(d.error_text(), "理由の入力は必須です (authoritative モード)。");
    d.set_reason("   ");
    EXPECT_FALSE(d.submit_enabled());
    d.set_reason(" 先方の要請 ");
    EXPECT_TRUE(d.submit_enabled());
    EXPECT_EQ(d.error_text(), "");

    // Closing with the window's button is a cancel even after typing.
    on_dialog<ui::WorkflowOverrideDialog>([](ui::WorkflowOverrideDialog* w) {
        w->set_reason("理由");
        w->close();
    });
    ui::OverrideState s = ui::WorkflowOverrideDialog::ask(nullptr, info, "RECEIVED", "LEGAL_QUESTION");
    // The typed reason is dropped on cancel, but the state still carries the expected status, the
    // requested one as the actual status, and the mode, so the caller can tell what was declined.
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.reason, "");
    EXPECT_EQ(s.expected_status, QString("IN_REVIEW"));
    EXPECT_EQ(s.actual_status, "LEGAL_QUESTION");
    EXPECT_EQ(s.authority_mode, "authoritative");

    // Under shadow an empty reason continues.
    info.authority_mode = "shadow";
    on_dialog<ui::WorkflowOverrideDialog>([](ui::WorkflowOverrideDialog* w) {
        EXPECT_TRUE(w->submit_enabled());
        w->_on_submit();
    });
    // The mode in info was changed before this call, and the same empty reason that blocked the
    // button above is now accepted. The result is still marked as an override.
    s = ui::WorkflowOverrideDialog::ask(nullptr, info, "RECEIVED", "LEGAL_QUESTION");
    EXPECT_FALSE(s.cancelled);
    EXPECT_EQ(s.reason, "");
    EXPECT_TRUE(s.is_override);
    EXPECT_EQ(open_dialog<ui::WorkflowOverrideDialog>(), nullptr);
}

TEST_F(WorkflowDialogs, StatusChangeThroughTheOverrideDialog) {
    // The mode is set before the screen is opened, so the status change below meets the rule that
    // a reason is required.
    set_authority("authoritative");
    ui::App app(cfg, false);
    ui::DetailFrame* f = legal_screen_of_new_workflow_case(app);
    ASSERT_NE(f, nullptr);
    const QString count_logs = "SELECT count(*) FROM case_workflow_logs WHERE action_type = 'manual_override'";

    // Cancelled: nothing written, no overlay left.
    prompts.yes_no.push_back(true);
    // The checks in the callback count only if it runs. The flag proves that it did, even if the
    // call returned before the timer could fire.
    bool opened = false;
    on_dialog<ui::WorkflowOverrideDialog>([&opened](ui::WorkflowOverrideDialog* w) {
        opened = true;
        EXPECT_FALSE(w->submit_enabled());
        w->close();
    });
    f->_on_status_change(QString("LEGAL_QUESTION"), "確認事項あり");
    EXPECT_TRUE(opened);
    EXPECT_FALSE(overlay_shown());
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"RECEIVED"});
    EXPECT_EQ(intake_sql(count_logs), QStringList{"0"});
    // The single history row was there before the attempt, so a count of 1 shows that the
    // cancelled change added none.
    EXPECT_EQ(intake_sql("SELECT count(*) FROM status_history"), QStringList{"1"});

    // Continued with a reason: the change goes through and the override is recorded.
    prompts.yes_no.push_back(true);
    on_dialog<ui::WorkflowOverrideDialog>([](ui::WorkflowOverrideDialog* w) {
        w->set_reason("先方から質問が届いたため");
        w->_on_submit();
    });
    // The same frame is used for the second attempt, since a cancelled change leaves it in place.
    f->_on_status_change(QString("LEGAL_QUESTION"), "確認事項あり");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay_shown());
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"LEGAL_QUESTION"})
        << prompts.log().join(" // ").toStdString();
    // The reason typed in the dialog is stored as the comment of the override log row, separate
    // from the comment passed with the status change.
    EXPECT_EQ(intake_sql("SELECT comment FROM case_workflow_logs WHERE action_type = 'manual_override'"),
              QStringList{"先方から質問が届いたため"});
}

}  // namespace
}  // namespace varrow::testing
