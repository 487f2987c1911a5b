// The case detail screen driven offscreen: layouts by role, status changes with their rows in
// both databases, the approver's decision, stale screens, the integrity scan and uploads.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "case_fixture.h"
#include "intake/folder_manager.h"
#include "intake/repository.h"
#include "intake/snapshot.h"

namespace varrow::testing {
namespace {

using intake::Status;
using K = FakePrompter::Kind;

// The derived class adds nothing; it gives these tests a suite name of their own. Answers in
// prompts are queued before the click that will ask for them, because a click runs through to its
// closing message before it returns.
class DetailScreen : public CaseScreenTest {};

TEST_F(DetailScreen, LegalLayoutShowsHeaderMetaFilesAndTheStatusRow) {
    const QString no = register_case("<b>x</b>");
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->_role(), "legal");
    EXPECT_EQ(child<QLabel>(f, "detail_title")->text(), "案件詳細: " + no);
    auto* title = child<QLabel>(f, "meta_件名");
    EXPECT_EQ(title->text(), "<b>x</b>");
    // text() returns the string as set in either format, so the check above would pass even if the
    // tags were rendered. QLabel's default format guesses at rich text, and pinning PlainText is
    // what keeps the title literal.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>(f, "meta_契約類型")->text(), cfg.contract_type_label("nda"));
    EXPECT_EQ(child<QLabel>(f, "meta_ステータス")->text(), "受付");
    EXPECT_NE(f->findChild<QWidget*>("detail_current_contract"), nullptr);
    EXPECT_NE(f->findChild<QWidget*>("detail_original_source"), nullptr);
    EXPECT_EQ(child<QPushButton>(f, "detail_upload")->text(), "+ 法務作業資料を追加する");
    // List equality checks order as well as content. The labels are those offered to legal for a
    // case at 受付, and the current status is not among them.
    EXPECT_EQ(f->status_choices(), (QStringList{"レビュー中", "確認中（追加情報待ち）", "完了"}));
    EXPECT_NE(f->findChild<QPushButton*>("action_legal_forward_to_manager"), nullptr);
    // Registration has already written one history row, so a new case starts at 1 rather than 0.
    EXPECT_EQ(child<QTreeWidget>(f, "detail_history")->topLevelItemCount(), 1);
    // The footer is outside the scrolling column.
    auto* canvas = child<QWidget>(f, "detail_left_canvas");
    EXPECT_FALSE(canvas->isAncestorOf(child<QWidget>(f, "detail_footer")));
}

TEST_F(DetailScreen, StatusChangeWritesEveryRowAndRebuilds) {
    const QString no = register_case();
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // Takes the label shown in the list, not the status code; the rows checked below hold the code
    // IN_REVIEW.
    f->set_new_status_var("レビュー中");
    child<QLineEdit>(f, "detail_status_comment")->setText("着手 <img src=x>");
    prompts.yes_no.push_back(true);
    click(f, "detail_change_status");
    EXPECT_EQ(prompts.log(), (QStringList{"確認|ステータスを「レビュー中」に変更します。よろしいですか？",
                                          "完了|ステータスを「レビュー中」に変更しました。"}));
    // The change replaces the screen, so the new frame is fetched from the app. From here on f
    // serves just as an address to compare with and must not be dereferenced.
    auto* again = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, f);
    EXPECT_EQ(again->_req()->status, Status::IN_REVIEW);
    // IFNULL is needed because joining NULL with || makes the whole result NULL. The registration
    // row has no old status and so reads ">RECEIVED|営業 花子|新規依頼作成"; ordering by id puts it ahead of
    // the change.
    EXPECT_EQ(intake_sql("SELECT IFNULL(old_status,'')||'>'||new_status||'|'||changed_by||'|'||comment FROM "
                         "status_history WHERE request_id='" + no + "' ORDER BY id"),
              (QStringList{">RECEIVED|営業 花子|新規依頼作成", "RECEIVED>IN_REVIEW|法務 一郎|着手 <img src=x>"}));
    // The typed comment ends up in parentheses after the two codes, with its markup unaltered.
    EXPECT_EQ(intake_sql("SELECT action||'|'||detail FROM audit_log WHERE action='STATUS_CHANGE'"),
              QStringList{"STATUS_CHANGE|RECEIVED → IN_REVIEW (着手 <img src=x>)"});
    EXPECT_EQ(intake_sql("SELECT event_type FROM auth_audit_logs WHERE event_type='status_changed'"),
              QStringList{"status_changed"});
    // The engine keeps its own log in a second database. Its action joins a fixed prefix and the
    // new code, hence the LIKE on the prefix.
    EXPECT_EQ(engine_sql("SELECT action||'|'||source||'|'||actor_name FROM case_transition_logs "
                         "WHERE case_id='" + no + "' AND action LIKE 'status_change:%'"),
              QStringList{"status_change:IN_REVIEW|tamblin_ui|法務 一郎"});
}

TEST_F(DetailScreen, RefusalsWriteNothing) {
    const QString no = register_case();
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // Nothing chosen.
    click(f, "detail_change_status");
    // No answer was queued for this click: the missing choice is refused before a confirmation
    // would be needed.
    EXPECT_EQ(prompts.last().text, "変更先ステータスを選択してください。");
    // A forced status equal to the loaded one reloads.
    f->_on_status_change(Status::RECEIVED);
    EXPECT_EQ(prompts.last().title + "|" + prompts.last().text,
              "操作不可|この案件は既にそのステータスです。画面を最新情報に更新します。");
    // A declined confirmation.
    f = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    // Uses the frame fetched after the reload, as the pointer held before it may no longer be the
    // current screen.
    f->set_new_status_var("完了");
    prompts.yes_no.push_back(false);
    click(f, "detail_change_status");
    // The single row is the one from registration, so this one count covers all three attempts
    // above.
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM status_history"), QStringList{"1"});
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"RECEIVED"});
}

TEST_F(DetailScreen, SecondScreenOfOneCaseIsRefusedWithTheReloadBox) {
    const QString no = register_case();
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    // Both frames are built directly so that each loads the case while it is still RECEIVED. They
    // are declared after app and are therefore destroyed before it, which Qt requires of stack
    // widgets whose parent would otherwise delete them.
    ui::DetailFrame first(app.container(), app, no, QString("legal"));
    ui::DetailFrame second(app.container(), app, no, QString("legal"));
    first.set_new_status_var("レビュー中");
    // Both attempts have a yes waiting, so the second cannot fail merely because its confirmation
    // was declined.
    prompts.yes_no = {true, true};
    first._on_status_change();
    second.set_new_status_var("確認中（追加情報待ち）");
    second._on_status_change();
    EXPECT_EQ(prompts.last().title + "|" + prompts.last().text,
              "操作不可|この案件は他の画面で更新されています。画面を最新情報に更新します。");
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"IN_REVIEW"});
    // Registration gives one row and the first screen's change the other; a row from the second
    // screen would make it 3.
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM status_history"), QStringList{"2"});
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM case_transition_logs WHERE action LIKE 'status_change:%'"),
              QStringList{"1"});
}

TEST_F(DetailScreen, ApproverDecidesOnTheLegacyForm) {
    const QString no = register_case();
    // The status is set before the screen is opened, since the form depends on the status the
    // screen loads.
    set_status(no, Status::READY_FOR_APPROVAL);
    ui::App app(cfg, false);
    login(app, "boss", "決裁 太郎", "approver");
    ui::DetailFrame* f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->_decision_var(), "approve");
    auto* cond = f->findChild<QWidget*>("decision_condition");
    ASSERT_NE(cond, nullptr);
    // isVisibleTo(f) asks whether the widget would show if f were shown, so the result does not
    // depend on the window being on screen.
    EXPECT_FALSE(cond->isVisibleTo(f));
    f->set_decision_var("conditional");
    EXPECT_TRUE(cond->isVisibleTo(f));
    f->set_decision_var("approve");
    // A blank reason is refused; a declined confirmation writes no decision record.
    click(f, "decision_submit");
    EXPECT_EQ(prompts.last().text, "理由を入力してください。");
    child<QLineEdit>(f, "decision_reason")->setText("問題なし");
    // With a reason filled in, the submit now gets as far as the confirmation, and this answer
    // stops it there.
    prompts.yes_no.push_back(false);
    click(f, "decision_submit");
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM approval_decision_logs"), QStringList{"0"});

    // The same form is submitted again with its reason still in place, which shows that declining
    // leaves it usable.
    prompts.yes_no.push_back(true);
    click(f, "decision_submit");
    EXPECT_EQ(prompts.last().text, "ステータスを「完了」に変更しました。");
    EXPECT_EQ(dynamic_cast<ui::DetailFrame*>(app.current_frame()), nullptr);  // home
    // Approval moves the case straight to COMPLETED with a fixed ETA mode but no date; the '-'
    // stands in for the NULL date, giving "COMPLETED|fixed|-".
    EXPECT_EQ(intake_sql("SELECT status||'|'||eta_mode||'|'||IFNULL(eta_date,'-') FROM requests"),
              QStringList{"COMPLETED|fixed|-"});
    EXPECT_EQ(engine_sql("SELECT decision||'|'||reason||'|'||user FROM approval_decision_logs"),
              QStringList{"approved|問題なし|決裁 太郎"});
    // Ordering by id makes the sequence part of the check: the approval is logged before the
    // status change it causes.
    EXPECT_EQ(intake_sql("SELECT event_type FROM auth_audit_logs WHERE event_type IN "
                         "('approval_executed','status_changed') ORDER BY id"),
              (QStringList{"approval_executed", "status_changed"}));
    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    EXPECT_TRUE(QFile::exists(QDir(intake::get_area_path(req->folder_path, intake::AREA_LOG))
                                  .filePath(intake::FINAL_SNAPSHOT_FILENAME)));
}

TEST_F(DetailScreen, HandAddedFileWarnsAtEachOpeningUntilAnUploadRewritesTheSnapshot) {
    const QString no = register_case();
    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    // Writing straight into the case folder bypasses the upload path, so the recorded snapshot
    // does not know this file.
    QFile extra(QDir(intake::get_area_path(req->folder_path)).filePath("extra.pdf"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.write("y");
    extra.close();
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    // Opening a case reports the difference but does not accept it: the first pass leaves one
    // INTEGRITY_WARN row and the second leaves two.
    for (int i = 1; i <= 2; ++i) {
        open(app, no, "legal");
        EXPECT_EQ(prompts.last().title, "⚠ ファイル変更を検知");
        EXPECT_TRUE(prompts.last().text.contains("追加: extra.pdf"));
        EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM audit_log WHERE action='INTEGRITY_WARN'"),
                  QStringList{QString::number(i)});
    }
    // An upload: one refused file, one stored; the snapshot is rewritten.
    ui::DetailFrame* f = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    prompts.clear();
    // One selection holds both files, with the refused one first, so the test also shows that a
    // refusal does not stop the files after it.
    prompts.file_lists.push_back({write_file("memo.exe"), write_file("memo.docx")});
    click(f, "detail_upload");
    EXPECT_EQ(prompts.log(), (QStringList{"追加資料を選択（法務作業用）|",
                                          "エラー|許可されていないファイル形式です: .exe",
                                          "完了|追加資料をアップロードしました。"}));
    // The two databases describe the same upload in different terms: legal_revision in the files
    // table here, working in the engine's row below.
    EXPECT_EQ(intake_sql("SELECT original_name||'|'||area||'|'||kind||'|'||version FROM files "
                         "WHERE original_name='memo.docx'"),
              QStringList{"memo.docx|10_Legal_Working|legal_revision|1"});
    EXPECT_EQ(engine_sql("SELECT role||'|'||kind FROM case_contract_files WHERE file_name='memo.docx'"),
              QStringList{"legal|working"});
    prompts.clear();
    open(app, no, "legal");
    EXPECT_EQ(prompts.count(K::Warning), 0);
    // Still 2 after a third opening, because the upload's new snapshot took in extra.pdf as well
    // as memo.docx.
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM audit_log WHERE action='INTEGRITY_WARN'"),
              QStringList{"2"});
}

TEST_F(DetailScreen, UnknownRequestShowsOnlyTheNotFoundText) {
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, "VQ-2099-999999", "legal");
    ASSERT_NE(f, nullptr);
    // The frame exists but its request is an empty optional, so code working on such a frame must
    // test _req() before dereferencing it.
    EXPECT_FALSE(f->_req().has_value());
    // Without the splitter there is no case body at all, while the back button remains so that the
    // user can leave.
    EXPECT_EQ(f->findChild<QWidget*>("detail_paned"), nullptr);
    EXPECT_NE(f->findChild<QPushButton*>("detail_back"), nullptr);
}

}  // namespace
}  // namespace varrow::testing

namespace varrow::testing {
namespace {

TEST_F(DetailScreen, CommittedChangeWithAFailingSnapshotIsReportedAsMade) {
    const QString no = register_case();
    // Blocked after registering, so that registration itself is not disturbed and the failure
    // falls on the later steps.
    block_log_folder(no);
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    f->set_new_status_var("確認中（追加情報待ち）");
    prompts.yes_no.push_back(true);
    click(f, "detail_change_status");
    EXPECT_EQ(prompts.last().title, "完了");
    // Compares the start only: what follows the last colon is the error detail, which this test
    // does not pin down.
    EXPECT_TRUE(prompts.last().text.startsWith(
        "ステータスを「確認中（追加情報待ち）」に変更しました。\n\n以下は記録できませんでした (主処理は成功):\n・meta_snapshot.json: "))
        << prompts.last().text.toStdString();
    // The committed status stands although the snapshot failed. This status sets the ETA mode to
    // relative, where completion sets it to fixed.
    EXPECT_EQ(intake_sql("SELECT status||'|'||eta_mode FROM requests"),
              QStringList{"LEGAL_QUESTION|relative"});
}

// A request whose engine registration a crash cut off gets its engine case when a case screen
// opens it, and only one however often it opens.
TEST_F(DetailScreen, OpeningARequestWithoutItsEngineCaseRegistersOne) {
    const QString no = register_case();
    // Opens a new session at each call, so it reads what is stored at that moment. It counts rows
    // rather than testing for one, so a duplicate would show as 2.
    const auto engine_cases = [&] {
        auto session = engine::SessionLocal();
        return util::scalar(session->db(),
                            QStringLiteral("SELECT count(*) FROM cases WHERE case_id = ?"), no)
            ->toInt();
    };
    // Establishes the starting point: register_case leaves the request without an engine case,
    // just as the interrupted registration would.
    ASSERT_EQ(engine_cases(), 0);
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ASSERT_NE(open(app, no, "legal"), nullptr);
    EXPECT_EQ(engine_cases(), 1);
    // Leaving for the home screen first makes the next open a separate visit to the case.
    app.show_home_legal();
    ASSERT_NE(open(app, no, "legal"), nullptr);
    EXPECT_EQ(engine_cases(), 1);
}

}  // namespace
}  // namespace varrow::testing

namespace varrow::testing {
namespace {

// A process killed between a status change's commit and its workflow sync left the flow behind
// its request; opening the case screen, or the auditor's case screen, runs the sync the change
// would have run.
TEST_F(DetailScreen, OpeningACaseBringsAWorkflowLeftBehindByAKillForward) {
    // The flow must be attached before the cases are registered, so that each starts with an
    // instance at legal_review.
    attach_default_flow();
    const auto step_of = [&](const QString& no) {
        // An instance's case_id refers to the numeric requests.id, not the request number, hence
        // the join through requests. A case without an instance gives an empty list.
        return intake_sql(
            "SELECT s.step_key FROM case_workflow_instances i JOIN workflow_steps s "
            "ON s.id = i.current_step_id JOIN requests r ON r.id = i.case_id "
            "WHERE r.request_id = '" +
            no + "'");
    };
    const QString for_legal = register_case("法務責任者が開く案件");
    const QString for_auditor = register_case("監査担当が開く案件");
    for (const QString& no : {for_legal, for_auditor}) {
        ASSERT_EQ(step_of(no), QStringList{"legal_review"});
        // Writes the status and its history row directly, without the workflow sync. The request
        // then says LEGAL_MANAGER_REVIEW while its flow still stands at legal_review.
        intake::with_retry(cfg, [&](intake::Connection& db) {
            intake::RequestRepo::update_status(db, no, Status::LEGAL_MANAGER_REVIEW);
            intake::StatusEntry h;
            h.request_id = no;
            h.old_status = Status::RECEIVED;
            h.new_status = Status::LEGAL_MANAGER_REVIEW;
            h.changed_by = "法務 一郎";
            intake::StatusRepo::insert(db, h);
        });
    }
    ui::App app(cfg, false);
    login(app, "lm1", "法務 部長", "legal_manager");
    ASSERT_NE(open(app, for_legal, "legal_manager"), nullptr);
    EXPECT_EQ(step_of(for_legal), QStringList{"legal_manager"});
    EXPECT_EQ(step_of(for_auditor), QStringList{"legal_review"}) << "only the case opened";
    // The second case is still behind at this point, so the auditor's screen has to bring it
    // forward itself.
    login(app, "aud1", "監査 花子", "auditor");
    app.show_audit_detail(for_auditor);
    EXPECT_EQ(step_of(for_auditor), QStringList{"legal_manager"});
}

}  // namespace
}  // namespace varrow::testing
