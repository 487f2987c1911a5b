// The workflow return: its checks in order, the rows it writes together, the rows after the
// commit, and what a refusal or a failure leaves.
#include <gtest/gtest.h>

#include <QDir>

#include "access/auth_repository.h"
#include "util/logging.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow_bridge_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// SetUp puts the request and its workflow instance in one known position, input() describes a
// return from there that is accepted as it stands, and the tests bend single fields of it. state()
// is taken before and after a call to compare the two.
class WorkflowReturnTest : public varrow::testing::BridgeDbTest {
  protected:
    void SetUp() override {
        BridgeDbTest::SetUp();
        // These values differ from what a return writes (REQUESTER_WAITING, relative, no date), so
        // a success shows in all three columns and a partial write shows in state().
        sql("UPDATE requests SET status = 'IN_REVIEW', eta_mode = 'fixed', eta_date = "
            "'2026-12-31' WHERE id = ?",
            case_id);
        inst = attach_at("legal_review");
        folder = path("case");
        // The area folder exists before the return runs, so state() counts the files in it from a
        // known start.
        QDir().mkpath(QDir(folder).filePath("20_Legal_Return"));
    }
    // Needs the ids and the folder from SetUp. File, memo, session and the seen_ fields stay
    // unset, so a test that depends on one of them has to fill it in. The struct is returned by
    // value, so changes stay within the test.
    WorkflowReturnInput input() {
        WorkflowReturnInput in;
        in.instance_id = inst;
        in.target_step_id = step_id(std_id, "draft");
        in.request_id = "VQ-2026-000001";
        // The same request goes in under two keys: the intake tables are queried by this integer
        // row id, while the engine's decision memos carry the text number in their case_id.
        in.case_db_id = case_id;
        in.actor_user = "法務 太郎";
        in.expectation_type = "must_revise";
        in.role = "legal";
        // Ends up as eta_relative_days = 4 once the request has moved to a relative deadline.
        in.sla_days_after_unblock = 4;
        in.folder_path = folder;
        return in;
    }
    // Everything a return may write, to show that a refusal or a failure wrote nothing.
    QString state() {
        // Joins position, status, deadline, row counts and file count into one string, so a single
        // comparison covers them all. IFNULL is needed because || with a NULL date would make the
        // whole SQL value NULL. The tables are only counted: an update to an existing row there
        // goes unnoticed, and so does a change to case_decision_memos, which is not listed. A new
        // table written by the return has to be added here.
        return QStringList{
            where(case_id),
            value("SELECT status || '/' || eta_mode || '/' || "
                  "IFNULL(eta_date, '-') FROM requests WHERE id = ?",
                  case_id)
                .toString(),
            QString::number(count("case_workflow_logs")),
            QString::number(count("status_history")),
            QString::number(count("audit_log")),
            QString::number(count("return_notes")),
            QString::number(count("files")),
            QString::number(count("auth_audit_logs")),
            engine_rows("SELECT COUNT(*) FROM case_transition_logs").join(""),
            engine_rows("SELECT COUNT(*) FROM case_contract_files").join(""),
            QString::number(
                QDir(QDir(folder).filePath("20_Legal_Return")).entryList(QDir::Files).size())}
            .join(' ');
    }
    qint64 inst = 0;
    QString folder;
};

// One row of the refusal table: how to bend input(), and the exact code and message expected back.
struct RefusalCase {
    const char* name;
    QString expectation;
    QString file;  // "" none; otherwise made under the temporary folder unless "missing"
    // In bytes; read only when a file is really made, so it has no effect for "" and "missing".
    qint64 file_size;
    // False clears only the folder_path of the input. The directory on disk stays, and state()
    // still counts its files.
    bool with_folder;
    QString code;
    QString message;  // {file} stands for the file's path
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from the test base.
// SetUp runs again for every row.
class WorkflowReturnChecks : public WorkflowReturnTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WorkflowReturnChecks, RefuseBeforeAnythingIsWritten) {
    const RefusalCase& c = GetParam();
    // Lowers the limit to 1 MB so that a small file is enough to exceed it: 1572864 bytes /
    // 1048576 = 1.50 MB, the figure in the expected message.
    cfg.max_file_size_mb = 1;
    WorkflowReturnInput in = input();
    in.expectation_type = c.expectation;
    if (!c.with_folder) in.folder_path.clear();
    if (c.file == "missing")
        in.file_path = path("missing.docx");
    else if (!c.file.isEmpty())
        in.file_path = make_file(c.file, c.file_size);
    // Taken after the input file is made, so that only the call itself can account for a
    // difference.
    const QString before = state();
    const ReturnExecutionResult r = execute_workflow_return(cfg, in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_code, c.code);
    // replace() edits in place and the parameter is const, hence the copy. Messages without {file}
    // pass through unchanged.
    EXPECT_EQ(r.error_message, QString(c.message).replace("{file}", in.file_path));
    EXPECT_EQ(state(), before);
}

// A row breaks one check and satisfies the others, so the returned code shows which check refused.
// The missing file, for example, still has an accepted extension, and "a.EXE" is small and has a
// folder; its message also shows that the extension is lowercased. The names become part of the
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkflowReturnChecks,
    ::testing::Values(
        RefusalCase{"EmptyExpectation", "", "", 0, true, "invalid_expectation_type",
                    "修正期待タイプは must_revise / explanation_ok / either_ok のいずれかである必要"
                    "があります。"},
        RefusalCase{"UnknownExpectation", "maybe", "a.docx", 10, true, "invalid_expectation_type",
                    "修正期待タイプは must_revise / explanation_ok / either_ok のいずれかである必要"
                    "があります。"},
        RefusalCase{"FileWithoutFolder", "must_revise", "a.docx", 10, false, "folder_path_required",
                    "file_path を指定する場合は folder_path も必要です。"},
        RefusalCase{"ExtensionNotAccepted", "must_revise", "a.EXE", 10, true, "ext_not_allowed",
                    "拡張子 '.exe' は許可されていません。"},
        RefusalCase{"TooLarge", "must_revise", "big.docx", 1572864, true, "size_exceeded",
                    "ファイルサイズ 1.50MB が上限 1MB を超過しています。"},
        RefusalCase{"MissingFile", "must_revise", "missing", 0, true, "file_not_found",
                    "指定ファイルが見つかりません: {file}"},
        // Only after the extension and size checks.
        RefusalCase{"FileWithExplanationOnly", "explanation_ok", "a.docx", 10, true,
                    "file_with_explanation_ok",
                    "修正版ファイル添付時は『説明のみで再送可』を選べません。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkflowReturnTest, WritesTheMoveAndTheIntakeRowsTogetherThenTheEngineRows) {
    const auto actor = login("legal1", {"legal"});
    engine_exec(
        "INSERT INTO case_decision_memos (case_id, version_no, status, memo_json, "
        "is_stale) VALUES ('VQ-2026-000001', 1, 'final', '{}', 0)");
    // One character over the 60 that the status history keeps, so the cut is exercised by the
    // shortest memo that triggers it.
    const QString memo = QString(61, QChar(0x3042));  // 61 × "あ"
    WorkflowReturnInput in = input();
    in.actor_session = actor;
    in.memo = memo;
    in.file_path = make_file("redline.docx", 100);
    util::LogCapture log;
    const ReturnExecutionResult r = execute_workflow_return(cfg, in);
    ASSERT_TRUE(r.ok) << r.error_code << " " << r.error_message;
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join("\n");
    EXPECT_EQ(r.instance_id, inst);
    EXPECT_EQ(r.target_step_id, step_id(std_id, "draft"));
    // The history is read oldest first, so the return's own entry is the last one.
    EXPECT_EQ(r.workflow_log_id, list_history(cfg, inst).back().id);

    EXPECT_EQ(where(case_id), "returned@draft");
    const CaseWorkflowLog move = list_history(cfg, inst).back();
    EXPECT_EQ(move.comment, memo);
    // Compared as text, so key order and the spaces after colons and commas count as well as the
    // values.
    EXPECT_EQ(move.metadata_json,
              "{\"expectation_type\": \"must_revise\", \"trigger\": \"ReturnToStepDialog\", "
              "\"request_id_text\": \"VQ-2026-000001\", \"role\": \"legal\", \"has_file\": true}");

    // The fixed date is cleared, not kept beside the relative days. bottleneck_start is only
    // checked for being set, since the input does not determine its value.
    EXPECT_EQ(rows("SELECT status, eta_mode, IFNULL(eta_date, '-'), eta_relative_days, "
                   "bottleneck_start IS NOT NULL FROM requests"),
              QStringList{"REQUESTER_WAITING|relative|-|4|1"});
    EXPECT_EQ(
        rows("SELECT area, kind, version, original_name, uploaded_by, uploaded_by_user_id, "
             "stored_path LIKE '%20_Legal_Return%' FROM files"),
        QStringList{QStringLiteral("20_Legal_Return|legal_revision|1|redline.docx|法務 太郎|%1|1")
                        .arg(actor.user_id)});
    // Read back so that the note below can be tied to this very file row.
    const QString file_id = rows("SELECT id FROM files").value(0);
    EXPECT_EQ(rows("SELECT body, author, target_file_id, revision_expectation_type FROM "
                   "return_notes"),
              QStringList{memo + "|法務 太郎|" + file_id + "|must_revise"});
    // The 61-character memo appears here as 60 characters plus an ellipsis, while the move, the
    // note and the audit entry keep it whole.
    EXPECT_EQ(rows("SELECT old_status, new_status, changed_by, comment FROM status_history"),
              QStringList{"IN_REVIEW|REQUESTER_WAITING|法務 太郎|法務返却 [要修正] / " +
                          memo.left(60) + "…"});
    // Ordering by id also fixes the sequence: the upload is recorded before the status change.
    EXPECT_EQ(rows("SELECT action, actor, detail FROM audit_log ORDER BY id"),
              (QStringList{"FILE_UPLOAD|法務 太郎|workflow legal revision: redline.docx",
                           QStringLiteral("STATUS_CHANGE|法務 太郎|IN_REVIEW → REQUESTER_WAITING "
                                          "(workflow return → step_id=%1) | "
                                          "revision_expectation=must_revise | memo=%2 | "
                                          "file=redline.docx")
                               .arg(in.target_step_id)
                               .arg(memo)}));

    EXPECT_EQ(engine_rows("SELECT from_status, to_status, action, actor_name, reason, source FROM "
                          "case_transition_logs"),
              QStringList{QStringLiteral("IN_REVIEW|REQUESTER_WAITING|workflow_return|法務 太郎|"
                                         "workflow return → step_id=%1 [must_revise] / %2|"
                                         "workflow_bridge")
                              .arg(in.target_step_id)
                              .arg(memo)});
    // The same file is legal_revision in the intake's files table and legal_redline here; the two
    // kinds are separate values and both are expected.
    EXPECT_EQ(engine_rows("SELECT version_no, file_name, uploaded_by, kind FROM "
                          "case_contract_files"),
              QStringList{"1|redline.docx|法務 太郎|legal_redline"});
    EXPECT_EQ(engine_rows("SELECT is_stale, stale_reason FROM case_decision_memos"),
              QStringList{"1|ワークフロー差戻しが実行されました (file: redline.docx)"});

    // Exactly one event also shows that login() records none of its own.
    const auto events = access::AuthAuditRepo::list_recent(cfg, 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, "return_executed");
    EXPECT_EQ(events[0].user_id, actor.user_id);
    EXPECT_EQ(
        events[0].event_detail_json,
        QStringLiteral("{\"request_id\": \"VQ-2026-000001\", \"from\": \"IN_REVIEW\", \"to\": "
                       "\"REQUESTER_WAITING\", \"revision_expectation\": \"must_revise\", "
                       "\"role\": \"legal\", \"trigger\": \"workflow_return\", "
                       "\"workflow_instance_id\": %1, \"target_step_id\": %2, \"has_file\": "
                       "true, \"file_name\": \"redline.docx\"}")
            .arg(inst)
            .arg(in.target_step_id));
}

TEST_F(WorkflowReturnTest, WithoutAFileTheMemoIsStillMarkedStale) {
    engine_exec(
        "INSERT INTO case_decision_memos (case_id, version_no, status, memo_json, "
        "is_stale) VALUES ('VQ-2026-000001', 1, 'final', '{}', 0)");
    WorkflowReturnInput in = input();
    in.expectation_type = "explanation_ok";
    const ReturnExecutionResult r = execute_workflow_return(cfg, in);
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(engine_rows("SELECT is_stale, stale_reason FROM case_decision_memos"),
              QStringList{"1|ワークフロー差戻しが実行されました"});
    // With no memo the text ends after the label, without the " / " separator.
    EXPECT_EQ(rows("SELECT comment FROM status_history"), QStringList{"法務返却 [説明可]"});
    EXPECT_EQ(rows("SELECT target_file_id IS NULL FROM return_notes"), QStringList{"1"});
    EXPECT_EQ(count("files"), 0);
    EXPECT_EQ(count("auth_audit_logs"), 0) << "no session, no event";
}

// The attempts share one input and one database and run in order: a field is put right before the
// next one is made wrong, and state() must match the first snapshot before going on.
TEST_F(WorkflowReturnTest, RefusalsOfTheRuntimeTheStaleScreenAndTheRoleWriteNothing) {
    WorkflowReturnInput in = input();
    // Attached for all attempts, so a copy left behind in the area folder would change the file
    // count in state().
    in.file_path = make_file("redline.docx", 10);
    const QString before = state();

    in.target_step_id = step_id(std_id, "approver");  // ahead of the current step
    ReturnExecutionResult r = execute_workflow_return(cfg, in);
    EXPECT_EQ(r.error_code, "return_target_not_in_candidates");
    EXPECT_EQ(state(), before);

    in.target_step_id = step_id(std_id, "draft");
    CaseWorkflowInstance seen = *get_instance(cfg, inst);
    // Only the caller's copy is altered: it claims legal_manager while the stored instance is
    // still at legal_review.
    seen.current_step_id = step_id(std_id, "legal_manager");
    in.seen_instance = seen;
    r = execute_workflow_return(cfg, in);
    EXPECT_EQ(r.error_code, "instance_changed");
    EXPECT_TRUE(r.error_message.contains("画面を再読み込み")) << r.error_message;
    EXPECT_EQ(state(), before);

    // A true snapshot gets past the instance check, leaving the status as the only mismatch:
    // RECEIVED seen, IN_REVIEW stored.
    in.seen_instance = get_instance(cfg, inst);
    in.seen_status = QString("RECEIVED");
    r = execute_workflow_return(cfg, in);
    EXPECT_EQ(r.error_code, "request_changed");
    EXPECT_TRUE(r.error_message.contains("画面を再読み込み")) << r.error_message;
    EXPECT_EQ(state(), before) << "the move made before the status check is undone";

    // A requester is neither legal staff nor the review step's assignee.
    in.seen_status = QString("IN_REVIEW");
    in.actor_session = login("sales1", {"requester"});
    r = execute_workflow_return(cfg, in);
    EXPECT_EQ(r.error_code, "permission_denied");
    // The denial is recorded even though the return itself writes nothing.
    const auto events = access::AuthAuditRepo::list_recent(cfg, 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, "unauthorized_access_denied");
    EXPECT_EQ(events[0].user_id, in.actor_session->user_id);
    // state() counts this table, so the expected denial event has to go before the comparison.
    sql("DELETE FROM auth_audit_logs");
    EXPECT_EQ(state(), before);

    // The step's assignee may: a legal manager at the manager's step.
    sql("UPDATE case_workflow_instances SET current_step_id = ?", step_id(std_id, "legal_manager"));
    // The old snapshot still names legal_review and would now be refused as instance_changed.
    in.seen_instance.reset();
    in.actor_session = login("approver1", {"approver"});
    // Makes the user's role match the step's assignee, which is what allows this return.
    sql("UPDATE workflow_steps SET assignee_value = 'approver' WHERE id = ?",
        step_id(std_id, "legal_manager"));
    r = execute_workflow_return(cfg, in);
    EXPECT_TRUE(r.ok) << r.error_code << " " << r.error_message;
}

TEST_F(WorkflowReturnTest, AFailureInTheMiddleLeavesEverythingAsBefore) {
    WorkflowReturnInput in = input();
    in.actor_session = login("legal1", {"legal"});
    // A database rollback does not remove files, so the file count in state() checks separately
    // that the stored copy is gone.
    in.file_path = make_file("redline.docx", 10);
    const QString before = state();
    // The history row fails after the move, the file row, the note and the status are written.
    sql("CREATE TRIGGER fail_history BEFORE INSERT ON status_history BEGIN SELECT RAISE(ABORT, "
        "'forced failure'); END");
    // Must be alive before the call to catch the error line it logs.
    util::LogCapture log;
    const ReturnExecutionResult r = execute_workflow_return(cfg, in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_code, "legacy_write_failed");
    EXPECT_TRUE(r.error_message.contains("forced failure")) << r.error_message;
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(
        log.contains("[ERROR] workflow_bridge_service: execute_workflow_return: legacy "
                     "log write failed"))
        << log.lines().join("\n");
}

}  // namespace
