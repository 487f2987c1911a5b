// The road with a return, through the screens: the requester files the form and makes the
// decision memo from the post-create guide, legal staff return a revised file, the requester
// reads the return and resubmits, legal staff see the resubmission band, and the case goes on to
// its completion; both databases are checked with the sqlite3 shell. Also the return form's and
// the resubmission form's refusals, which must leave nothing stored.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "case_fixture.h"
#include "engine/decision_memo/service.h"
#include "intake/eta_calculator.h"
#include "intake/folder_manager.h"
#include "intake/repository.h"
#include "intake/snapshot.h"
#include "intake/strings.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/status_change_model.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

namespace varrow::testing {
namespace {

using intake::S;
using intake::Status;

// Kept as one constant because the same text is followed through the stored note, the history
// comment, the requester's screen and legal's band.
const QString MEMO = QStringLiteral("第5条の損害賠償の上限を修正しました。");

// Holds the steps that the refusal and resubmission fixtures below build on. Helpers queue dialog
// answers before a click and clear the prompt log before a submit, so a later check of the log
// sees what that submit raised.
class ReturnRoad : public CaseScreenTest {
  protected:
    ui::DetailFrame* frame(ui::App& app) {
        return dynamic_cast<ui::DetailFrame*>(app.current_frame());
    }
    static QString label_text(QWidget* w, const char* name) {
        // A label that is not on the screen gives an empty text, so a comparison with expected
        // words fails instead of crashing.
        auto* l = child<QLabel>(w, name);
        return l ? l->text() : QString();
    }
    QString log() const { return prompts.log().join(" // "); }

    // ---- legs of the road; each starts and ends logged out

    // The requester files the form (and, asked for, makes the memo from the post-create guide and
    // finalises it); the case then stands in review by legal staff.
    QString filed_and_in_review(ui::App& app, bool memo_from_the_guide = false) {
        login(app, "sales1", "営業 花子", "requester");
        file_through_form(app, "秘密保持契約の締結", "契約書.docx");
        // Runs on the screen that filing the form opened; the guide is tied to that screen, so it
        // must be used before logging out.
        if (memo_from_the_guide) memo_from_guide(frame(app));
        app.logout();
        // The number is given out during filing, so it is read from the database, which holds a
        // single request at this point.
        const QString no = intake_sql("SELECT request_id FROM requests").value(0);
        login(app, "legal1", "法務 一郎", "legal");
        ui::DetailFrame* f = open(app, no, "legal");
        f->set_new_status_var(Status::label(Status::IN_REVIEW));
        // Answers the confirmation that the status change raises; it must be queued before the
        // click.
        prompts.yes_no.push_back(true);
        click(f, "detail_change_status");
        app.logout();
        return no;
    }

    // On the screen the form opened: the guide's "稟議書のたたき台を作成" makes draft v1 and shows
    // its preview; "確定版にする" makes it final.
    void memo_from_guide(ui::DetailFrame* f) {
        // ASSERT leaves this helper alone and not the calling test, so the caller's remaining
        // steps still run after a failure here.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->initial_panel(), "post_create_guide");
        EXPECT_EQ(f->ctx_title(), "案件を登録しました");
        EXPECT_EQ(label_text(f, "ctx_guide_heading"), "案件を登録しました");
        click(f, "ctx_guide_memo");
        // Runs pending deleteLater deletions now. Otherwise the guide's widgets could still be
        // found by name after the panel has changed, and the check that the heading is gone would
        // fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(label_text(f, "memo_message"), "稟議書を生成しました（下書き）");
        EXPECT_EQ(engine_sql("SELECT version_no||'|'||status||'|'||generated_by FROM "
                             "case_decision_memos"),
                  QStringList{"1|draft|営業 花子"});
        EXPECT_EQ(f->ctx_kind(), "ringi");
        EXPECT_EQ(label_text(f, "ctx_ringi_badge"), " 下書き ");
        EXPECT_EQ(f->findChild<QWidget*>("ctx_guide_heading"), nullptr);
        click(f, "memo_finalize");
        EXPECT_EQ(label_text(f, "memo_message"), "確定版にしました");
        // The row that was a draft is now final, and as a single row comes back, finalising
        // changed the draft and added no second version.
        EXPECT_EQ(engine_sql("SELECT status FROM case_decision_memos"), QStringList{"final"});
    }

    // A final decision memo, so that the return's stale mark has something to mark.
    void final_memo(const QString& no) {
        const auto g = engine::generate_decision_memo(no, nullptr, "営業 花子");
        // Stops before memo_id is dereferenced and prints the generator's own error text.
        ASSERT_TRUE(g.ok) << g.error.toStdString();
        ASSERT_TRUE(engine::finalize_decision_memo(*g.memo_id));
    }

    // Legal staff fill the return form and send it.
    void legal_returns(ui::App& app, const QString& no, const QString& file, const QString& memo,
                       const QString& expectation) {
        // The session stays open at the end, so that the caller can inspect the screen and the
        // prompts; callers log out themselves when another user follows.
        login(app, "legal1", "法務 一郎", "legal");
        ui::DetailFrame* f = open(app, no, "legal");
        ASSERT_NE(f, nullptr);
        // An empty path means a return with a memo alone, and the file dialog is then not opened.
        if (!file.isEmpty()) {
            prompts.files.push_back(file);
            click(f, "return_pick");
        }
        // The setters answer false when the screen has no such form or the choice is not
        // available, so the return cannot be sent half filled without notice.
        ASSERT_TRUE(f->set_return_memo(memo));
        ASSERT_TRUE(f->set_revision_expectation(expectation));
        prompts.clear();
        click(f, "return_submit");
    }

    // The requester answers on the requester's screen.
    void resubmit(ui::DetailFrame* f, const QString& type, const QString& file,
                  const QString& comment, bool counterparty = false) {
        // The type is set before the file is picked, because choosing explanation_only forgets a
        // picked file and disables the pick button.
        ASSERT_TRUE(f->set_resubmit_type(type));
        if (counterparty)
            child<QRadioButton>(f, "resubmit_kind_counterparty")->setChecked(true);
        if (!file.isEmpty()) {
            prompts.files.push_back(file);
            click(f, "resubmit_pick");
        }
        child<QPlainTextEdit>(f, "resubmit_comment")->setPlainText(comment);
        prompts.clear();
        click(f, "resubmit_submit");
    }

    void run_action(ui::DetailFrame* f, const char* button) {
        click(f, button);
        ui::CommonActionDialog* d = nullptr;
        // The click returns while the dialog is open, so it is looked for among the top-level
        // windows. The visibility test passes over dialogs already closed but not yet deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<ui::CommonActionDialog*>(w); c && c->isVisible()) d = c;
        ASSERT_NE(d, nullptr) << button;
        // A disabled submit button means that the action's conditions are not met; the dialog's
        // own error text says which.
        ASSERT_TRUE(d->submit_enabled()) << d->error_text().toStdString();
        d->_on_submit();
        // Deletes the closed dialog at once, so that the next action does not meet it in the
        // search above.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Legal staff forward, the legal manager forwards, the approver approves.
    void forward_to_completion(ui::App& app, const QString& no) {
        // Each action moves the case to the next role's status, so the three logins must keep this
        // order. Every leg ends logged out.
        login(app, "legal1", "法務 一郎", "legal");
        run_action(open(app, no, "legal"), "action_legal_forward_to_manager");
        app.logout();
        login(app, "lm1", "責任者 二郎", "legal_manager");
        run_action(open(app, no, "legal_manager"), "action_legal_manager_forward_to_approval");
        app.logout();
        login(app, "boss", "決裁 太郎", "approver");
        ui::DetailFrame* f = open(app, no, "approver");
        ASSERT_NE(f, nullptr);
        f->set_decision_var("approve");
        child<QLineEdit>(f, "decision_reason")->setText("問題なし");
        // The approver's decision asks for confirmation as well, unlike the two forwarding dialogs
        // before it.
        prompts.yes_no.push_back(true);
        click(f, "decision_submit");
        app.logout();
    }

    int count(const QString& query) { return intake_sql(query).value(0).toInt(); }
};

// A single case passes from filing to COMPLETED, since every stage reads what the one before
// stored: the band needs the note, and the note needs the return.
TEST_F(ReturnRoad, ReturnResubmissionAndOnToCompletion) {
    ui::App app(cfg, false);
    const QString no = filed_and_in_review(app, true);
    // Anything later would fail for the wrong reason if the case had not reached review, so the
    // test stops here.
    ASSERT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"IN_REVIEW"});

    // Legal staff return a revised file that must be worked in.
    legal_returns(app, no, write_file("契約書_法務修正.docx"), MEMO, "must_revise");
    EXPECT_TRUE(prompts.log().contains("完了|" + S::DETAIL_MSG_RETURN_OK)) << log().toStdString();
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"REQUESTER_WAITING"});
    // The columns are joined with bars into one text, which lets a single comparison check the
    // area, the kind and the name.
    EXPECT_EQ(intake_sql("SELECT area||'|'||kind||'|'||original_name FROM files WHERE kind = "
                         "'legal_revision'"),
              QStringList{"20_Legal_Return|legal_revision|契約書_法務修正.docx"});
    // IS NOT NULL yields 1, which shows that the note points to a file without depending on the
    // file's id.
    EXPECT_EQ(intake_sql("SELECT body||'|'||revision_expectation_type||'|'||(target_file_id IS NOT "
                         "NULL) FROM return_notes"),
              QStringList{MEMO + "|must_revise|1"});
    const auto memo = engine::get_latest_decision_memo(no);
    ASSERT_TRUE(memo);
    // The memo finalised in the guide described the first contract; a returned revision makes it
    // stale but does not delete it.
    EXPECT_TRUE(memo->is_stale);
    EXPECT_EQ(memo->stale_reason, "法務修正版が返却されました");
    app.logout();

    // The requester reads what came back.
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(label_text(f, "sales_next_action"), S::SALES_MSG_NEXT_WAITING_YOU);
    EXPECT_EQ(label_text(f, "sales_return_kind"), "法務差戻し");
    // The reason is the return's history comment, as the action wrote it.
    const QString returned = intake_sql(
        "SELECT comment FROM status_history WHERE new_status = 'REQUESTER_WAITING'").value(0);
    // Tested with contains because the history comment may hold more than the memo; the screen
    // below must show it in full.
    EXPECT_TRUE(returned.contains(MEMO)) << returned.toStdString();
    EXPECT_EQ(label_text(f, "sales_return_reason"), "理由: " + returned);
    EXPECT_EQ(label_text(f, "sales_note_body"), MEMO);
    EXPECT_EQ(label_text(f, "sales_active_file_name"), "契約書_法務修正.docx v1");
    auto* open_return = child<QPushButton>(f, "sales_return_file_open");
    ASSERT_NE(open_return, nullptr);
    EXPECT_TRUE(open_return->isEnabled());
    // The path is recorded by the test's desktop and shows that the button opens the copy stored
    // in the return area, not the file that was picked.
    QTest::mouseClick(open_return, Qt::LeftButton);
    ASSERT_EQ(desktop.opened_paths.size(), 1);
    EXPECT_TRUE(desktop.opened_paths[0].contains("20_Legal_Return")) << desktop.opened_paths[0].toStdString();
    EXPECT_EQ(f->_role(), "sales");
    EXPECT_FALSE(f->set_return_memo("x"));  // no return form on the requester's screen

    // ... and resubmits a revised contract.
    resubmit(f, "revised_file", write_file("契約書_再提出.docx"), "相手方と合意した版です。");
    EXPECT_EQ(prompts.log(), QStringList{"完了|" + S::SALES_MSG_RESUBMIT_OK});
    // The due date is computed with the function the application uses, from today, so the expected
    // text does not go out of date.
    const QDate due = intake::calc_eta_on_unblock(QDate::currentDate(), cfg);
    EXPECT_EQ(cfg.sla_days_after_unblock, 4);
    // IFNULL is needed because joining with NULL makes the whole SQLite row NULL. The bar at the
    // end of the expected text, with nothing after it, shows that the bottleneck start was
    // cleared.
    EXPECT_EQ(intake_sql("SELECT status||'|'||eta_mode||'|'||eta_date||'|'||has_unread_upload||'|'"
                         "||IFNULL(bottleneck_start,'') FROM requests"),
              QStringList{"IN_REVIEW|fixed|" + due.toString(Qt::ISODate) + "|1|"});
    EXPECT_EQ(intake_sql("SELECT comment||'|'||resubmission_type||'|'||resubmission_comment FROM "
                         "status_history ORDER BY id DESC LIMIT 1"),
              QStringList{"[再送:修正あり] 相手方と合意した版です。|revised_file|相手方と合意した版です。"});
    // Versions are counted within a kind: the contract filed at the start is version 1 of
    // original, so this one is 2. A first counterparty file starts at 1 in a later test.
    EXPECT_EQ(intake_sql("SELECT area||'|'||kind||'|'||version||'|'||uploaded_by FROM files WHERE "
                         "original_name = '契約書_再提出.docx'"),
              QStringList{"00_Request|original|2|営業 花子"});
    EXPECT_EQ(intake_sql("SELECT detail FROM audit_log WHERE action = 'SALES_RESUBMIT'"),
              QStringList{"sales resubmit (revised_file) | file: 契約書_再提出.docx (original) | "
                          "comment: 相手方と合意した版です。"});
    // The newest entry is taken because earlier moves of the case have written STATUS_CHANGE
    // entries too.
    EXPECT_EQ(intake_sql("SELECT detail FROM audit_log WHERE action = 'STATUS_CHANGE' ORDER BY id "
                         "DESC LIMIT 1"),
              QStringList{"REQUESTER_WAITING → IN_REVIEW (sales resubmit: revised_file)"});
    // The second database keeps its own record of the file and of the transition, so both are
    // checked for the same resubmission.
    EXPECT_EQ(engine_sql("SELECT role||'|'||kind||'|'||file_name FROM case_contract_files WHERE "
                         "kind = 'resubmit'"),
              QStringList{"sales|resubmit|契約書_再提出.docx"});
    EXPECT_EQ(engine_sql("SELECT action FROM case_transition_logs WHERE from_status = "
                         "'REQUESTER_WAITING'"),
              QStringList{"sales_resubmit:revised_file"});
    // The newer reason replaces the one written by the return, so the memo tells what last changed
    // under it.
    EXPECT_EQ(engine::get_latest_decision_memo(no)->stale_reason, "契約書ファイルが再提出されました");
    app.logout();

    // Legal staff see the resubmission beside the return it answers.
    login(app, "legal1", "法務 一郎", "legal");
    f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(label_text(f, "band_heading"), "▼ 最新再送");
    EXPECT_EQ(label_text(f, "band_type"), S::SALES_RESUBMIT_TYPE_REVISED);
    EXPECT_EQ(label_text(f, "band_comment"), "相手方と合意した版です。");
    EXPECT_EQ(label_text(f, "band_prev_expectation"), "契約書修正が必要");
    EXPECT_EQ(label_text(f, "band_prev_reason"), MEMO);
    // The resubmission set the unread flag to 1; opening the case as legal staff has set it back
    // to 0.
    EXPECT_EQ(intake_sql("SELECT has_unread_upload FROM requests"), QStringList{"0"});
    app.logout();

    // The memo is made again for the revised contract, then the case goes on to its end.
    final_memo(no);
    forward_to_completion(app, no);
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"COMPLETED"}) << log().toStdString();
    // The first entry has no old status, so it reads "-" and then ">RECEIVED". The full list
    // proves that no step was skipped or written twice.
    EXPECT_EQ(intake_sql("SELECT IFNULL(old_status,'-')||'>'||new_status FROM status_history ORDER "
                         "BY id"),
              (QStringList{"->RECEIVED", "RECEIVED>IN_REVIEW", "IN_REVIEW>REQUESTER_WAITING",
                           "REQUESTER_WAITING>IN_REVIEW", "IN_REVIEW>LEGAL_MANAGER_REVIEW",
                           "LEGAL_MANAGER_REVIEW>READY_FOR_APPROVAL",
                           "READY_FOR_APPROVAL>COMPLETED"}));
}

// ---------------------------------------------------------------- refusals of the return form

class ReturnRefusals : public ReturnRoad {
  protected:
    // The base set-up comes first because registering a case needs the databases and the
    // configuration it prepares.
    void SetUp() override {
        ReturnRoad::SetUp();
        no = register_case();
        set_status(no, Status::IN_REVIEW);
    }
    // Looks at the rows and at the folder on disk, because a copied file left behind after a
    // refusal would not show in the database.
    void expect_nothing_returned() {
        EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"IN_REVIEW"});
        EXPECT_EQ(count("SELECT COUNT(*) FROM return_notes"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE area = '20_Legal_Return'"), 0);
        const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
        EXPECT_TRUE(QDir(intake::get_area_path(req->folder_path, intake::AREA_LEGAL_RETURN))
                        .entryList(QDir::Files)
                        .isEmpty());
    }
    QString no;
};

TEST_F(ReturnRefusals, EachBadInputShowsItsReasonAndWritesNothing) {
    ui::App app(cfg, false);
    // Lowered to 1 MB so that a file of 1048577 bytes is one byte too large without filling the
    // disk.
    cfg.max_file_size_mb = 1;
    const QString gone = write_file("消えた.docx");
    struct Case {
        const char* name;
        QString file;
        QString memo;
        QString expectation;
        QString error;
        // Set for a file that is there when picked and gone when sent, which the check at picking
        // time cannot catch.
        bool remove_after_pick = false;
    } cases[] = {
        {"neither", {}, "  ", "must_revise", S::DETAIL_MSG_RETURN_EMPTY},
        {"no_expectation", {}, MEMO, {}, S::DETAIL_MSG_REVISION_EXP_REQUIRED},
        {"blocked_extension", write_file("tool.exe"), MEMO, "must_revise",
         "許可されていないファイル形式です: .exe"},
        {"oversize", write_file("big.docx", 1048577), MEMO, "either_ok",
         "ファイルサイズが上限 (1MB) を超えています: big.docx"},
        {"file_without_memo", write_file("r.docx"), {}, "must_revise", "コメントは必須項目です。"},
        {"must_revise_without_file", {}, MEMO, "must_revise", "修正版ファイルを添付してください。"},
        {"file_gone_after_pick", gone, MEMO, "must_revise",
         "指定ファイルが見つかりません: " + QDir::toNativeSeparators(gone), true},
    };
    login(app, "legal1", "法務 一郎", "legal");
    // One case serves every row, because a refusal must leave it in IN_REVIEW. The rows run from
    // the form's own checks to the refusals that come from the file rules and the return action.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening again gives each row a fresh form without the file or the choice of the row
        // before.
        ui::DetailFrame* f = open(app, no, "legal");
        ASSERT_NE(f, nullptr);
        if (!c.file.isEmpty()) {
            prompts.files.push_back(c.file);
            click(f, "return_pick");
        }
        // Removed between the pick and the submit, so the path in the form points to nothing when
        // the copy is attempted.
        if (c.remove_after_pick) QFile::remove(c.file);
        f->set_return_memo(c.memo);
        // The no_expectation row leaves the choice unset. A failure here ends the whole test and
        // not just the row.
        if (!c.expectation.isEmpty()) ASSERT_TRUE(f->set_revision_expectation(c.expectation));
        prompts.clear();
        click(f, "return_submit");
        EXPECT_EQ(prompts.log(), QStringList{"エラー|" + c.error});
        // The pointer is compared because a rebuilt screen would be a new frame with empty inputs.
        EXPECT_EQ(frame(app), f);  // not rebuilt: the form keeps its inputs
        expect_nothing_returned();
    }
}

TEST_F(ReturnRefusals, ExplanationRadioFollowsTheChosenFile) {
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    auto* radio = child<QRadioButton>(f, "return_exp_explanation_ok");
    // Chosen before the pick on purpose, so that the file has a choice to take away.
    ASSERT_TRUE(f->set_revision_expectation("explanation_ok"));
    EXPECT_EQ(f->_revision_expectation_var(), "explanation_ok");
    prompts.files.push_back(QString());  // a cancelled pick changes nothing
    click(f, "return_pick");
    EXPECT_TRUE(radio->isEnabled());
    EXPECT_EQ(label_text(f, "return_file_label"), S::DETAIL_LABEL_RETURN_FILE_NONE);
    prompts.files.push_back(write_file("rev.docx"));
    click(f, "return_pick");
    // A file and "explanation is enough" contradict each other, so the radio is disabled and its
    // choice cleared, not moved to another option. The user has to choose again.
    EXPECT_FALSE(radio->isEnabled());
    EXPECT_EQ(f->_revision_expectation_var(), "");
    EXPECT_EQ(label_text(f, "return_file_label"), "rev.docx");
    EXPECT_FALSE(f->set_revision_expectation("explanation_ok"));
    // The action buttons join the send row in the footer.
    auto* send = child<QPushButton>(f, "return_submit");
    auto* forward = child<QPushButton>(f, "action_legal_forward_to_manager");
    ASSERT_TRUE(send && forward);
    // Sharing a parent shows that both buttons sit in one row; the next line places that row in
    // the footer, outside the scrolled part.
    EXPECT_EQ(send->parentWidget(), forward->parentWidget());
    EXPECT_TRUE(child<QWidget>(f, "detail_footer")->isAncestorOf(send));
}

TEST_F(ReturnRefusals, NotesListNewestFirstAndNameOnlyVisibleFiles) {
    // A memo-only return, then a note on a file in 10_Legal_Working.
    ui::App app(cfg, false);
    legal_returns(app, no, {}, "説明をお願いします", "explanation_ok");
    ASSERT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"REQUESTER_WAITING"})
        << log().toStdString();
    intake::FileRecord rec;
    rec.request_id = no;
    rec.original_name = "作業版.docx";
    rec.stored_name = "作業版.docx";
    rec.area = intake::AREA_LEGAL_WORKING;
    rec.kind = intake::FileKind::LEGAL_REVISION;
    // The row is inserted directly, without a file on disk, because the area filter is tested here
    // and no file is opened.
    const qint64 fid = intake::FileRepo::insert(cfg, rec);
    intake::ReturnNote n;
    n.request_id = no;
    n.body = "作業版のメモ";
    n.author = "法務 一郎";
    // Ties the second note to the file in the working area; the note of the first return has no
    // file at all.
    n.target_file_id = fid;
    intake::ReturnNoteRepo::insert(cfg, n);
    app.logout();
    for (const char* role : {"legal", "approver"}) {
        SCOPED_TRACE(role);
        login(app, QString("u_") + role, "利用者", role);
        ui::DetailFrame* f = open(app, no, role);
        // The labels of all notes share one object name, so findChildren counts them.
        const auto notes = f->findChildren<QLabel*>("return_note_body");
        ASSERT_EQ(notes.size(), 2);
        const auto files = f->findChildren<QLabel*>("return_note_file");
        // Both roles see both notes. Legal staff may see the working area and get one file name;
        // for the approver the file is hidden and its name with it.
        EXPECT_EQ(files.size(), QString(role) == "legal" ? 1 : 0);
        app.logout();
    }
}

// ---------------------------------------------------------------- the resubmission

class Resubmission : public ReturnRoad {
  protected:
    // Puts the case straight into the requester's hands. set_status writes no history entry, so
    // the history holds the creation alone, which a later count relies on.
    void SetUp() override {
        ReturnRoad::SetUp();
        no = register_case();
        set_status(no, Status::REQUESTER_WAITING);
    }
    // Nothing of a resubmission was stored.
    void expect_nothing_stored(const QString& status = Status::REQUESTER_WAITING) {
        // The status is a parameter because one test has the case moved by someone else; the
        // unread flag must stay 0 in either situation.
        EXPECT_EQ(intake_sql("SELECT status||'|'||has_unread_upload FROM requests"),
                  QStringList{status + "|0"});
        // The one file is the contract stored with the registered case; a second row, or a second
        // file in the folder below, would be a leftover.
        EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'SALES_RESUBMIT'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE resubmission_type IS NOT NULL"), 0);
        const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
        EXPECT_EQ(QDir(intake::get_area_path(req->folder_path)).entryList(QDir::Files).size(), 1);
    }
    // Signs in as the requester who belongs to the registered case. Calling it again gives a
    // screen freshly read from the database.
    ui::DetailFrame* requester_screen(ui::App& app) {
        access::set_current_session(*requester_);
        app.after_login(*requester_);
        return open(app, no, "sales");
    }
    QString no;
};

TEST_F(Resubmission, RefusalsShowTheReasonAndStoreNothing) {
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    ASSERT_NE(f, nullptr);
    resubmit(f, "revised_file", {}, "コメント");
    EXPECT_EQ(prompts.log(), QStringList{"エラー|" + S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE});
    // The second refusal is tried on the same screen, so the first one must have left the form
    // usable.
    resubmit(f, "explanation_only", {}, "  \n ");
    EXPECT_EQ(prompts.log(), QStringList{"エラー|" + S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT});
    const QString gone = write_file("再提出.docx");
    // The steps of resubmit are written out here because the file must disappear between the pick
    // and the submit.
    ASSERT_TRUE(f->set_resubmit_type("revised_file"));
    prompts.files.push_back(gone);
    click(f, "resubmit_pick");
    QFile::remove(gone);
    prompts.clear();
    click(f, "resubmit_submit");
    EXPECT_EQ(prompts.log(),
              QStringList{"エラー|指定ファイルが見つかりません: " + QDir::toNativeSeparators(gone)});
    // Checked once after the three refusals, which is enough as a trace of one would remain.
    expect_nothing_stored();
}

TEST_F(Resubmission, SwitchingToExplanationForgetsThePickedFile) {
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    prompts.files.push_back(write_file("a.docx"));
    click(f, "resubmit_pick");
    EXPECT_EQ(label_text(f, "resubmit_file_label"), "a.docx");
    EXPECT_EQ(f->_sales_resubmit_file_path(), path("a.docx"));
    ASSERT_TRUE(f->set_resubmit_type("explanation_only"));
    // The path is dropped and not just hidden, so a file picked earlier cannot be sent along with
    // an explanation.
    EXPECT_TRUE(f->_sales_resubmit_file_path().isEmpty());
    EXPECT_EQ(label_text(f, "resubmit_file_label"), S::SALES_RESUBMIT_LABEL_FILE_NONE);
    EXPECT_FALSE(child<QPushButton>(f, "resubmit_pick")->isEnabled());
    // isHidden reads the label's own state and so does not depend on whether the window is on
    // screen.
    EXPECT_FALSE(child<QLabel>(f, "resubmit_file_hint")->isHidden());
    EXPECT_EQ(label_text(f, "resubmit_comment_label"), "営業コメント （必須）:");
    ASSERT_TRUE(f->set_resubmit_type("revised_file"));
    EXPECT_TRUE(f->_sales_resubmit_file_path().isEmpty());  // not restored
    EXPECT_TRUE(child<QPushButton>(f, "resubmit_pick")->isEnabled());
    EXPECT_TRUE(child<QLabel>(f, "resubmit_file_hint")->isHidden());
    // Without a revision anywhere the return display says so.
    set_status(no, Status::RECEIVED);
    // The status was changed in the database behind the open screen, so the screen is opened again
    // to read it.
    f = requester_screen(app);
    EXPECT_EQ(label_text(f, "sales_return_none"), "  " + S::SALES_LABEL_RETURN_NONE);
    EXPECT_EQ(label_text(f, "sales_next_action"), S::SALES_MSG_NEXT_RECEIVED);
}

// An explanation ends the wait like a file does: the status, the fixed due date and the unread
// flag change in the same way, while no file is added in either database.
TEST_F(Resubmission, ExplanationOnlyMovesBackToReviewWithoutAFile) {
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    resubmit(f, "explanation_only", {}, "交渉の結果、原案で合意しました。");
    EXPECT_EQ(prompts.log(), QStringList{"完了|" + S::SALES_MSG_RESUBMIT_OK});
    const QDate due = intake::calc_eta_on_unblock(QDate::currentDate(), cfg);
    EXPECT_EQ(intake_sql("SELECT status||'|'||eta_mode||'|'||eta_date||'|'||has_unread_upload FROM "
                         "requests"),
              QStringList{"IN_REVIEW|fixed|" + due.toString(Qt::ISODate) + "|1"});
    EXPECT_EQ(intake_sql("SELECT comment FROM status_history ORDER BY id DESC LIMIT 1"),
              QStringList{"[再送:修正なし] 交渉の結果、原案で合意しました。"});
    // Still the registered contract alone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
    EXPECT_EQ(intake_sql("SELECT detail FROM audit_log WHERE action = 'SALES_RESUBMIT'"),
              QStringList{"sales resubmit (explanation_only) | no file (explanation_only) | "
                          "comment: 交渉の結果、原案で合意しました。"});
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM case_contract_files WHERE kind = 'resubmit'"),
              QStringList{"0"});
}

// The status does not change here, so no history entry and no status audit are written; the file,
// the audit entry and the unread flag are the trace.
TEST_F(Resubmission, RevisedFileInReviewAddsTheFileWithoutAStatusChange) {
    set_status(no, Status::IN_REVIEW);
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    ASSERT_TRUE(f->set_resubmit_type("revised_file"));
    // Ticked before the helper runs. The helper sets the same type again, which leaves the tick in
    // place, as the urgent part of the audit text shows.
    child<QCheckBox>(f, "resubmit_urgent")->setChecked(true);
    resubmit(f, "revised_file", write_file("相手方版.docx"), {}, true);
    EXPECT_EQ(prompts.log(), QStringList{"完了|" + S::SALES_MSG_RESUBMIT_OK});
    EXPECT_EQ(intake_sql("SELECT status||'|'||has_unread_upload FROM requests"),
              QStringList{"IN_REVIEW|1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), 1);  // the creation only
    EXPECT_EQ(intake_sql("SELECT kind||'|'||version FROM files WHERE original_name = '相手方版.docx'"),
              QStringList{"counterparty|1"});
    EXPECT_EQ(intake_sql("SELECT detail FROM audit_log WHERE action = 'SALES_RESUBMIT'"),
              QStringList{"sales resubmit (revised_file) | file: 相手方版.docx (counterparty) | "
                          "urgent: true"});
    // The snapshot now knows the file: reopening raises no integrity warning.
    prompts.clear();
    f = requester_screen(app);
    EXPECT_EQ(prompts.count(), 0) << log().toStdString();
    // A copy is noted in a pending record until the database commit; a record left here would mean
    // that the copy still counts as unfinished.
    EXPECT_TRUE(pending_records().isEmpty()) << "the copy's record went with its commit";
}

TEST_F(Resubmission, CommittedWithAFailingSnapshotIsReportedAsMade) {
    // Makes writing the snapshot fail after the commit. The resubmission is stored by then, so it
    // must be reported as done with a warning and not as an error.
    block_log_folder(no);  // D61
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    resubmit(f, "revised_file", write_file("v2.docx"), {});
    // Protects front() on an empty list. Further prompts may follow, because the first one is the
    // report that matters here.
    ASSERT_GE(prompts.count(), 1);
    const auto done = prompts.shown.front();
    EXPECT_EQ(done.title, "完了");
    // Compared by its beginning, since the text after the file name is the system's own error and
    // differs between platforms.
    EXPECT_TRUE(done.text.startsWith(S::SALES_MSG_RESUBMIT_OK + "\n\n" +
                                     ui::StatusChangeModel::WARN_BLOCK_HEAD + "\n・" +
                                     intake::SNAPSHOT_FILENAME + ": "))
        << done.text.toStdString();
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"IN_REVIEW"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 2);
}

TEST_F(Resubmission, ChangedElsewhereIsRefusedAndTheCopyRemoved) {
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    // The screen was opened while the case was waiting and still believes so. The submit has to
    // compare that with the stored status before it writes.
    set_status(no, Status::IN_REVIEW);  // another screen moved the case meanwhile (D4)
    resubmit(f, "revised_file", write_file("遅れた版.docx"), "x");
    EXPECT_EQ(prompts.log(), QStringList{"操作不可|" + ui::StatusChangeModel::MSG_CHANGED_ELSEWHERE});
    // The other screen's change stays, and the late file is found neither in the tables nor in the
    // folder.
    expect_nothing_stored(Status::IN_REVIEW);
    EXPECT_TRUE(pending_records().isEmpty()) << "the copy's record went with the copy";
}

TEST_F(Resubmission, RevisionInLegalWorkingIsNotTheRequestersCurrentFile) {
    intake::FileRecord rec;
    rec.request_id = no;
    rec.original_name = "作業中.docx";
    rec.stored_name = "作業中.docx";
    rec.area = intake::AREA_LEGAL_WORKING;
    rec.kind = intake::FileKind::LEGAL_REVISION;
    // A revision in the working area would rank first in the plain choice of the current file, so
    // it is the right file to prove that the requester's filter is applied before the choice.
    intake::FileRepo::insert(cfg, rec);
    ui::App app(cfg, false);
    ui::DetailFrame* f = requester_screen(app);
    // The requester is told that legal is working on the file, although an older contract is in
    // the case and could have been shown.
    EXPECT_EQ(label_text(f, "sales_active_file_none"), "  現在、法務修正中のため閲覧できません");
    // Hidden from the requester, the file does not make the banner or the return display either.
    EXPECT_EQ(label_text(f, "sales_next_action"), S::SALES_MSG_NEXT_WAITING_YOU);
    EXPECT_EQ(f->findChild<QWidget*>("sales_return_file"), nullptr);
}

TEST_F(ReturnRoad, ReturnOfAWorkflowCasePutsTheWorkflowBackAtItsFirstStep) {
    // The flow must be attached before the case is registered, because registration creates the
    // workflow instance counted below.
    attach_default_flow();
    // An ASSERT inside the helper ends the helper alone; this line ends the test as well.
    if (HasFatalFailure()) return;
    const QString no = register_case();
    ASSERT_EQ(count("SELECT COUNT(*) FROM case_workflow_instances"), 1);
    ui::App app(cfg, false);
    legal_returns(app, no, {}, "説明をお願いします", "explanation_ok");
    EXPECT_TRUE(prompts.log().contains("完了|" + S::DETAIL_MSG_RETURN_OK)) << log().toStdString();
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"REQUESTER_WAITING"});
    // The inner query finds the template's first step by step_order, and the comparison yields 1
    // when the instance stands on it. The step's id need not be known.
    EXPECT_EQ(intake_sql("SELECT i.status || '|' || (i.current_step_id = (SELECT id FROM "
                         "workflow_steps WHERE template_id = i.template_id ORDER BY step_order "
                         "LIMIT 1)) FROM case_workflow_instances i"),
              QStringList{"returned|1"});
    // The workflow log names the action in its JSON text, so a text search is enough; exactly one
    // entry shows that the return was logged once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM case_workflow_logs WHERE metadata_json LIKE "
                    "'%legal_return_to_sales%'"),
              1);
}

}  // namespace
}  // namespace varrow::testing
