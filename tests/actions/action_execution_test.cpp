// execute_action on both paths: the rows each action writes, every refusal writing nothing,
// a failure after the workflow move undoing both, and two sessions deciding the same step.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "actions/action_fixture.h"
#include "engine/core/tables.h"
#include "intake/eta_calculator.h"
#include "intake/repository.h"
#include "support/param_names.h"

namespace varrow::testing {
namespace {

using namespace workflow::actions;
using intake::Status;

const QString NUM = QStringLiteral("VQ-2026-000001");

TEST(ActionInputRules, FirstFailingRuleOnly) {
    struct Case {
        const char* name;
        QString key;
        QString comment;
        bool file;
        QString kind;
        QString expectation;
        QString condition;
        std::optional<QString> message;
    };
    const QString ret = ActionKey::LEGAL_RETURN_TO_SALES;
    const QString cond = ActionKey::APPROVER_CONDITIONAL_APPROVE;
    const std::vector<Case> cases = {
        {"blank_comment", ret, "  \n", true, "", "must_revise", "", "コメントは必須項目です。"},
        {"no_expectation", ret, "x", false, "", "", "", "修正期待タイプを選択してください。"},
        {"unknown_expectation", ret, "x", false, "", "maybe", "",
         "修正期待タイプを選択してください。"},
        {"must_revise_without_file", ret, "x", false, "", "must_revise", "",
         "修正版ファイルを添付してください。"},
        {"file_with_explanation_ok", ret, "x", true, "", "explanation_ok", "",
         "修正版ファイル添付時は「説明のみ」を選べません。修正期待タイプを「要修正」または"
         "「どちら可」にしてください。"},
        {"either_ok_without_file", ret, "x", false, "", "either_ok", "", std::nullopt},
        {"must_revise_with_file", ret, "x", true, "", "must_revise", "", std::nullopt},
        {"kind_not_listed", ret, "x", true, "original", "either_ok", "",
         "このアクションで許可されていない添付種別です: original"},
        // The comment is reported before the missing condition.
        {"conditional_blank_comment", cond, " ", false, "", "", "", "コメントは必須項目です。"},
        {"conditional_blank_condition", cond, "ok", false, "", "", " ",
         "条件付承認では条件欄も入力してください。"},
        {"forward_needs_nothing", ActionKey::LEGAL_FORWARD_TO_MANAGER, "", false, "", "", "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        ActionInputs in;
        in.comment = c.comment;
        if (c.file) in.attachment_file_path = QStringLiteral("/tmp/a.docx");
        if (!c.kind.isEmpty()) in.attachment_kind = c.kind;
        in.revision_expectation = c.expectation;
        in.condition = c.condition;
        const auto [ok, message] = _validate_inputs(*find_definition(c.key), in);
        EXPECT_EQ(ok, !c.message.has_value()) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(ActionStatusComment, ShortenedAtSixtyCharactersAndWordedPerAction) {
    ActionInputs in;
    in.comment = QString(60, QChar(0x3042));
    in.revision_expectation = QStringLiteral("either_ok");
    const ActionDefinition ret = *find_definition(ActionKey::LEGAL_RETURN_TO_SALES);
    EXPECT_EQ(_build_status_comment(ret, in),
              QStringLiteral("法務返却 [どちら可] / ") + in.comment);
    in.comment += QChar(0x3044);
    EXPECT_EQ(_build_status_comment(ret, in),
              QStringLiteral("法務返却 [どちら可] / ") + QString(60, QChar(0x3042)) + "…");
    in.revision_expectation.clear();
    in.comment = QStringLiteral("短い");
    EXPECT_EQ(_build_status_comment(ret, in), QStringLiteral("法務返却 / 短い"));
    // The approver's reasons are kept whole.
    in.comment = QString(70, QChar(0x3046));
    in.condition = QStringLiteral("第5条を修正");
    EXPECT_EQ(_build_status_comment(*find_definition(ActionKey::APPROVER_CONDITIONAL_APPROVE), in),
              QStringLiteral("条件付承認: ") + in.comment + QStringLiteral("\n条件: 第5条を修正"));
    EXPECT_EQ(_build_status_comment(*find_definition(ActionKey::APPROVER_REJECT), in),
              QStringLiteral("非承認: ") + in.comment);
    in.comment.clear();
    EXPECT_EQ(_build_status_comment(*find_definition(ActionKey::LEGAL_FORWARD_TO_MANAGER), in),
              QStringLiteral("法務責任者へ回付"));
}

// ---- the path without an instance

struct LegacyRun {
    const char* name;
    QString key;
    QString role;
    QString status;
    QString comment;
    QString file;  // empty: none
    QString expectation;
    QString flow;  // empty: the default full route
    // What must be stored afterwards.
    QString new_status;
    QString history;
    QString audit;
    QString auth_event;
    QString engine_action;
    bool return_note;
    QString decision;  // empty: no approval-decision row
    QString condition;
};
void PrintTo(const LegacyRun& r, std::ostream* os) { *os << r.name; }

class LegacyPath : public ActionsTest, public ::testing::WithParamInterface<LegacyRun> {};

TEST_P(LegacyPath, WritesTheRowsOfTheAction) {
    const LegacyRun& r = GetParam();
    if (!r.flow.isEmpty()) set_flow(r.flow);
    const qint64 id = add_case(NUM, r.status);
    const auto session = login(QStringLiteral("u1"), {r.role});
    ActionInputs in;
    in.comment = r.comment;
    in.revision_expectation = r.expectation;
    in.condition = r.condition;
    if (!r.file.isEmpty()) in.attachment_file_path = source_file(r.file);
    const Footprint before = footprint(id);

    const ActionExecutionResult res = run(r.key, context(NUM, id, r.role, r.status, session), in);
    ASSERT_TRUE(res.ok) << res.error_code.value_or("") << res.error_message.value_or("");
    EXPECT_EQ(res.old_status, r.status);
    EXPECT_EQ(res.new_status, r.new_status);
    EXPECT_EQ(res.actor, QStringLiteral("u1"));

    const auto req = intake::RequestRepo::get_by_request_id(cfg, NUM);
    EXPECT_EQ(req->status, r.new_status);
    const auto history = intake::StatusRepo::list_by_request(cfg, NUM);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].old_status, r.status);
    EXPECT_EQ(history[0].comment, r.history);
    EXPECT_EQ(value(QStringLiteral("SELECT detail FROM audit_log WHERE action = 'STATUS_CHANGE'"))
                  .toString(),
              r.audit);
    const auto auth = audit_rows();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].event_type, r.auth_event);
    EXPECT_EQ(engine_value(QStringLiteral("SELECT action || '|' || source || '|' || from_status || "
                                          "'|' || to_status FROM case_transition_logs"))
                  .toString(),
              QStringList({r.engine_action, "tamblin_ui", r.status, r.new_status}).join('|'));
    EXPECT_EQ(count("return_notes"), r.return_note ? 1 : 0);
    EXPECT_EQ(res.return_note_id.has_value(), r.return_note);
    EXPECT_EQ(engine_value(QStringLiteral("SELECT group_concat(decision) FROM "
                                          "approval_decision_logs"))
                  .toString(),
              r.decision);
    // Deadline: a waiting status runs relative from now; leaving one for review fixes a date.
    if (Status::BOTTLENECK.contains(r.new_status)) {
        EXPECT_EQ(req->eta_mode, QStringLiteral("relative"));
        EXPECT_EQ(req->eta_relative_days, cfg.sla_days_after_unblock);
        EXPECT_TRUE(req->bottleneck_start.has_value());
    } else if (Status::BOTTLENECK.contains(r.status)) {
        EXPECT_EQ(req->eta_mode, QStringLiteral("fixed"));
        EXPECT_EQ(req->eta_date, intake::calc_eta_on_unblock(QDate::currentDate(), cfg));
        EXPECT_FALSE(req->bottleneck_start.has_value());
    }
    EXPECT_EQ(footprint(id).counts.at(0) - before.counts.at(0), r.file.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LegacyPath,
    ::testing::Values(
        LegacyRun{"return_to_sales", ActionKey::LEGAL_RETURN_TO_SALES, "legal", "IN_REVIEW",
                  "第3条を修正してください", "", "either_ok", "", "REQUESTER_WAITING",
                  "法務返却 [どちら可] / 第3条を修正してください",
                  "IN_REVIEW → REQUESTER_WAITING (法務返却) | revision_expectation=either_ok | "
                  "memo=第3条を修正してください",
                  "return_executed", "legal_return", true, ""},
        LegacyRun{"forward_to_manager", ActionKey::LEGAL_FORWARD_TO_MANAGER, "legal", "IN_REVIEW",
                  "", "", "", "", "LEGAL_MANAGER_REVIEW", "法務責任者へ回付",
                  "IN_REVIEW → LEGAL_MANAGER_REVIEW (法務責任者へ回付)", "status_changed",
                  "legal_forward_to_manager", false, ""},
        LegacyRun{"manager_forward_with_file", ActionKey::LEGAL_MANAGER_FORWARD_TO_APPROVAL,
                  "legal_manager", "LEGAL_MANAGER_REVIEW", "確認済", "memo.pdf", "", "",
                  "READY_FOR_APPROVAL", "決裁へ回付 / 確認済",
                  "LEGAL_MANAGER_REVIEW → READY_FOR_APPROVAL (決裁へ回付) | memo=確認済 | "
                  "file=memo.pdf",
                  "status_changed", "legal_manager_forward_to_approval", false, ""},
        LegacyRun{"skip_manager_forward", ActionKey::LEGAL_FORWARD_TO_APPROVAL, "legal",
                  "IN_REVIEW", "", "", "", "skip_manager", "READY_FOR_APPROVAL", "決裁へ回付",
                  "IN_REVIEW → READY_FOR_APPROVAL (決裁へ回付)", "status_changed",
                  "legal_forward_to_approval", false, ""},
        LegacyRun{"withdraw_approval", ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL,
                  "legal_manager", "READY_FOR_APPROVAL", "再確認", "", "", "", "IN_REVIEW",
                  "決裁依頼取下げ・法務担当差戻し / 再確認",
                  "READY_FOR_APPROVAL → IN_REVIEW (決裁依頼取下げ・法務担当差戻し) | memo=再確認",
                  "return_executed", "legal_manager_withdraw_approval", true, ""},
        // Not offered at LEGAL_QUESTION, but the status machine permits it: leaving a waiting
        // status for review fixes a new deadline.
        LegacyRun{"manager_return_from_question", ActionKey::LEGAL_MANAGER_RETURN_TO_LEGAL,
                  "legal_manager", "LEGAL_QUESTION", "追加確認", "", "", "", "IN_REVIEW",
                  "法務担当へ差戻し / 追加確認",
                  "LEGAL_QUESTION → IN_REVIEW (法務担当へ差戻し) | memo=追加確認",
                  "return_executed", "legal_manager_return_to_legal", true, ""},
        LegacyRun{"reject", ActionKey::APPROVER_REJECT, "approver", "READY_FOR_APPROVAL",
                  "条件不一致", "", "", "", "REQUESTER_WAITING", "非承認: 条件不一致",
                  "READY_FOR_APPROVAL → REQUESTER_WAITING (非承認) | memo=条件不一致",
                  "approval_executed", "approver_reject", true, "rejected"},
        LegacyRun{"conditional", ActionKey::APPROVER_CONDITIONAL_APPROVE, "approver",
                  "READY_FOR_APPROVAL", "可", "", "", "", "REQUESTER_WAITING",
                  "条件付承認: 可\n条件: 第5条修正",
                  "READY_FOR_APPROVAL → REQUESTER_WAITING (条件付承認) | memo=可",
                  "approval_executed", "approver_conditional_approve", true, "conditional",
                  "第5条修正"},
        LegacyRun{"manager_starts_review", ActionKey::LEGAL_MANAGER_START_REVIEW, "legal_manager",
                  "RECEIVED", "", "", "", "", "LEGAL_MANAGER_REVIEW", "レビュー着手",
                  "RECEIVED → LEGAL_MANAGER_REVIEW (レビュー着手)", "status_changed",
                  "legal_manager_start_review", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class LegacyDetails : public ActionsTest {};

TEST_F(LegacyDetails, ReturnWithRevisedFileStoresCopyNoteAndEngineRows) {
    const qint64 id = add_case(NUM, Status::IN_REVIEW);
    const auto session = login(QStringLiteral("legal1"), {"legal"});
    ActionInputs in;
    in.comment = QStringLiteral("修正版です");
    in.revision_expectation = QStringLiteral("must_revise");
    in.attachment_file_path = source_file(QStringLiteral("契約書_rev.docx"));
    const auto res = run(ActionKey::LEGAL_RETURN_TO_SALES,
                         context(NUM, id, "legal", Status::IN_REVIEW, session), in);
    ASSERT_TRUE(res.ok) << res.error_message.value_or("");
    ASSERT_EQ(res.inserted_file_ids.size(), 1u);
    const auto files = intake::FileRepo::list_by_request(cfg, NUM);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].area, QStringLiteral("20_Legal_Return"));
    EXPECT_EQ(files[0].kind, QStringLiteral("legal_revision"));
    EXPECT_EQ(files[0].version, 1);
    EXPECT_EQ(files[0].uploaded_by_user_id, session.user_id);
    EXPECT_TRUE(QFileInfo::exists(files[0].stored_path));
    EXPECT_EQ(files[0].sha256, intake::compute_sha256(files[0].stored_path));
    EXPECT_EQ(value(QStringLiteral("SELECT detail FROM audit_log WHERE action = 'FILE_UPLOAD'"))
                  .toString(),
              QStringLiteral("legal revision v?: 契約書_rev.docx"));
    const auto notes = intake::ReturnNoteRepo::list_by_request(cfg, NUM);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].target_file_id, res.inserted_file_ids[0]);
    EXPECT_EQ(notes[0].revision_expectation_type, QStringLiteral("must_revise"));
    EXPECT_EQ(engine_value(QStringLiteral("SELECT version_no || '|' || kind || '|' || role || '|' "
                                          "|| storage_status FROM case_contract_files"))
                  .toString(),
              QStringLiteral("1|legal_redline|legal|present"));
    const auto auth = audit_rows();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].event_detail_json,
              QStringLiteral("{\"request_id\": \"%1\", \"action\": \"legal_return_to_sales\", "
                             "\"from\": \"IN_REVIEW\", \"to\": \"REQUESTER_WAITING\", \"role\": "
                             "\"legal\", \"target\": \"sales\", \"revision_expectation\": "
                             "\"must_revise\"}")
                  .arg(NUM));
}

TEST_F(LegacyDetails, AttachedInstanceIsBroughtForwardWithoutSessionNoEvent) {
    // A case whose context carries no instance still has its attached one advanced after the
    // commit; capture mode (no session) runs without role checks and writes no event.
    const qint64 id = add_case(NUM, Status::RECEIVED);
    const qint64 inst = attach_at(id, QStringLiteral("legal_review"));
    const auto res = run(ActionKey::LEGAL_FORWARD_TO_MANAGER,
                         context(NUM, id, "legal", Status::RECEIVED, std::nullopt));
    ASSERT_TRUE(res.ok) << res.error_message.value_or("");
    EXPECT_EQ(step_key_of(workflow::get_instance(cfg, inst)->current_step_id),
              QStringLiteral("legal_manager"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM case_workflow_logs WHERE action_type = "
                                   "'status_synced'"))
                  .toInt(),
              1);
    EXPECT_TRUE(audit_rows().empty());
}

TEST_F(LegacyDetails, OnlyAMustReviseReturnWithFileMarksTheFinalMemoStale) {
    const qint64 id = add_case(NUM, Status::IN_REVIEW);
    const auto session = login(QStringLiteral("legal1"), {"legal"});
    {
        auto s = engine::SessionLocal();
        engine::CaseDecisionMemo memo;
        memo.case_id = NUM;
        memo.status = QStringLiteral("final");
        engine::insert_record(s->db(), memo);
    }
    const auto stale = [&] {
        return engine_value(QStringLiteral("SELECT is_stale || '|' || stale_reason FROM "
                                           "case_decision_memos"))
            .toString();
    };
    ActionInputs in;
    in.comment = QStringLiteral("説明で可");
    in.revision_expectation = QStringLiteral("either_ok");
    in.attachment_file_path = source_file(QStringLiteral("a.docx"));
    ASSERT_TRUE(run(ActionKey::LEGAL_RETURN_TO_SALES,
                    context(NUM, id, "legal", Status::IN_REVIEW, session), in)
                    .ok);
    EXPECT_EQ(stale(), QStringLiteral("0|"));

    sql(QStringLiteral("UPDATE requests SET status = 'IN_REVIEW'"));
    in.revision_expectation = QStringLiteral("must_revise");
    ASSERT_TRUE(run(ActionKey::LEGAL_RETURN_TO_SALES,
                    context(NUM, id, "legal", Status::IN_REVIEW, session), in)
                    .ok);
    EXPECT_EQ(stale(), QStringLiteral("1|法務修正版が返却されました"));
}

TEST_F(LegacyDetails, TheLoggedInSessionCountsNotTheOneTheCallerPasses) {
    const qint64 id = add_case(NUM, Status::IN_REVIEW);
    access::UserSession forged;
    forged.user_id = 99;
    forged.display_name = QStringLiteral("偽の法務");
    forged.role_codes = {QStringLiteral("legal")};
    forged.primary_role = QStringLiteral("legal");
    login(QStringLiteral("req"), {"requester"});
    ActionContext ctx = context(NUM, id, "legal", Status::IN_REVIEW, forged);
    const Footprint before = footprint(id);
    const auto refused = run(ActionKey::LEGAL_FORWARD_TO_MANAGER, ctx);
    EXPECT_EQ(refused.error_code, ActionErrorCode::REVALIDATION_FAILED);
    EXPECT_EQ(footprint(id), before);

    // The actor written is the logged-in operator, whatever name the caller gives.
    login(QStringLiteral("legal2"), {"legal"});
    ctx.current_user = QStringLiteral("別人");
    ASSERT_TRUE(run(ActionKey::LEGAL_FORWARD_TO_MANAGER, ctx).ok);
    EXPECT_EQ(intake::StatusRepo::list_by_request(cfg, NUM).at(0).changed_by,
              QStringLiteral("legal2"));
}

// ---- refusals write nothing

struct Refused {
    const char* name;
    QString key;
    QString role;               // the context's role
    QStringList session_roles;  // empty: no session
    QString shown_status;       // what the screen showed
    QString stored_status;
    bool workflow;  // attach the standard flow at stored_step
    QString stored_step;
    QString comment;
    QString file;  // a name made in the source folder; "missing" names none
    QString expectation;
    std::optional<QString> target_step;  // a step key picked by the user
    QString code;
    QString message;  // empty: not compared
};
void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class Refusals : public ActionsTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(Refusals, NothingIsWritten) {
    const Refused& r = GetParam();
    cfg.max_file_size_mb = 1;
    const qint64 id = add_case(NUM, r.stored_status);
    const std::optional<qint64> inst =
        r.workflow ? std::optional<qint64>(attach_at(id, r.stored_step)) : std::nullopt;
    std::optional<access::UserSession> session;
    if (!r.session_roles.isEmpty()) session = login(QStringLiteral("u1"), r.session_roles);
    ActionContext ctx = context(NUM, id, r.role, r.shown_status, session, inst);
    // The caller's word on the assignee is ignored wherever a session exists.
    if (inst) ctx.current_assignee_ok = true;
    ActionInputs in;
    in.comment = r.comment;
    in.revision_expectation = r.expectation;
    if (r.file == QLatin1String("missing"))
        in.attachment_file_path = path("src/gone.docx");
    else if (r.file == QLatin1String("big.docx"))
        in.attachment_file_path = source_file(r.file, 1024 * 1024 + 1);
    else if (!r.file.isEmpty())
        in.attachment_file_path = source_file(r.file);
    if (r.target_step) in.target_step_id = step_id(standard_id(), *r.target_step);
    const Footprint before = footprint(id, inst);

    const ActionExecutionResult res = run(r.key, ctx, in);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.error_code, r.code) << res.error_message.value_or("");
    if (!r.message.isEmpty()) EXPECT_EQ(res.error_message, r.message);
    EXPECT_EQ(footprint(id, inst), before);
}

const QString RFA = Status::READY_FOR_APPROVAL;
const QString IR = Status::IN_REVIEW;

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(Refused{"blank_comment",
                              ActionKey::LEGAL_RETURN_TO_SALES,
                              "legal",
                              {"legal"},
                              IR,
                              IR,
                              false,
                              "",
                              "  ",
                              "",
                              "either_ok",
                              {},
                              "INVALID_INPUT",
                              "コメントは必須項目です。"},
                      Refused{"missing_file",
                              ActionKey::LEGAL_FORWARD_TO_MANAGER,
                              "legal",
                              {"legal"},
                              IR,
                              IR,
                              false,
                              "",
                              "",
                              "missing",
                              "",
                              {},
                              "INVALID_INPUT",
                              ""},
                      Refused{"extension_not_accepted",
                              ActionKey::LEGAL_FORWARD_TO_MANAGER,
                              "legal",
                              {"legal"},
                              IR,
                              IR,
                              false,
                              "",
                              "",
                              "tool.exe",
                              "",
                              {},
                              "INVALID_INPUT",
                              ""},
                      Refused{"file_too_big",
                              ActionKey::LEGAL_FORWARD_TO_MANAGER,
                              "legal",
                              {"legal"},
                              IR,
                              IR,
                              false,
                              "",
                              "",
                              "big.docx",
                              "",
                              {},
                              "INVALID_INPUT",
                              ""},
                      Refused{"not_enabled_full_route",
                              ActionKey::LEGAL_FORWARD_TO_APPROVAL,
                              "legal",
                              {"legal"},
                              IR,
                              IR,
                              false,
                              "",
                              "",
                              "",
                              "",
                              {},
                              "REVALIDATION_FAILED",
                              "現在の状態「レビュー中」からは「決裁依頼中」へ遷移できません。"},
                      Refused{"approve_without_instance",
                              ActionKey::APPROVER_APPROVE,
                              "approver",
                              {"approver"},
                              RFA,
                              RFA,
                              false,
                              "",
                              "ok",
                              "",
                              "",
                              {},
                              "NO_LEGACY_MAPPING",
                              "このアクションには legacy 遷移先が定義されていません。"},
                      Refused{"session_lacks_role",
                              ActionKey::LEGAL_MANAGER_RETURN_TO_LEGAL,
                              "legal_manager",
                              {"legal"},
                              Status::LEGAL_MANAGER_REVIEW,
                              Status::LEGAL_MANAGER_REVIEW,
                              false,
                              "",
                              "x",
                              "",
                              "",
                              {},
                              "REVALIDATION_FAILED",
                              "このアクションは権限がありません (必要ロール: legal_manager / 現在: "
                              "legal_manager)。"},
                      Refused{"requester_forwards",
                              ActionKey::LEGAL_FORWARD_TO_MANAGER,
                              "sales",
                              {"requester"},
                              IR,
                              IR,
                              false,
                              "",
                              "",
                              "",
                              "",
                              {},
                              "REVALIDATION_FAILED",
                              ""},
                      Refused{"stale_screen",
                              ActionKey::LEGAL_FORWARD_TO_MANAGER,
                              "legal",
                              {"legal"},
                              IR,
                              Status::LEGAL_MANAGER_REVIEW,
                              false,
                              "",
                              "",
                              "",
                              "",
                              {},
                              "REVALIDATION_FAILED",
                              MSG_RELOAD}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Workflow, Refusals,
    ::testing::Values(
        Refused{"manager_not_draft_assignee",
                ActionKey::LEGAL_MANAGER_START_REVIEW,
                "legal_manager",
                {"legal_manager"},
                Status::RECEIVED,
                Status::RECEIVED,
                true,
                "draft",
                "",
                "",
                "",
                {},
                "REVALIDATION_FAILED",
                ""},
        Refused{"reject_with_file",
                ActionKey::APPROVER_REJECT,
                "approver",
                {"approver"},
                RFA,
                RFA,
                true,
                "approver",
                "no",
                "a.docx",
                "",
                {},
                "INVALID_INPUT",
                "このアクションでは添付ファイルを指定できません。添付を外してから再実行して"
                "ください。"},
        Refused{"not_the_assignee",
                ActionKey::APPROVER_APPROVE,
                "approver",
                {"approver"},
                IR,
                IR,
                true,
                "legal_review",
                "ok",
                "",
                "",
                {},
                "REVALIDATION_FAILED",
                "このステップの担当者ではありません。"},
        Refused{"target_not_a_candidate",
                ActionKey::APPROVER_REJECT,
                "approver",
                {"approver"},
                RFA,
                RFA,
                true,
                "approver",
                "no",
                "",
                "",
                QStringLiteral("approver"),
                "INVALID_TARGET_STEP",
                "選択された差戻し先ステップは候補に含まれません。"},
        Refused{"stale_status",
                ActionKey::APPROVER_APPROVE,
                "approver",
                {"approver"},
                RFA,
                Status::COMPLETED,
                true,
                "approver",
                "ok",
                "",
                "",
                {},
                "REVALIDATION_FAILED",
                MSG_RELOAD}),
    [](const auto& info) { return std::string(info.param.name); });

class WorkflowRefusals : public ActionsTest {};

TEST_F(WorkflowRefusals, StaleStepInstanceOfAnotherCaseAndStartReview) {
    const qint64 id = add_case(NUM, RFA);
    const qint64 inst = attach_at(id, QStringLiteral("approver"));
    const auto session = login(QStringLiteral("ap"), {"approver"});
    ActionInputs in;
    in.comment = QStringLiteral("ok");
    const Footprint before = footprint(id, inst);

    ActionContext stale = context(NUM, id, "approver", RFA, session, inst);
    stale.current_step_id = step_id(standard_id(), QStringLiteral("legal_manager"));
    auto res = run(ActionKey::APPROVER_APPROVE, stale, in);
    EXPECT_EQ(res.error_code, ActionErrorCode::REVALIDATION_FAILED);
    EXPECT_EQ(res.error_message, MSG_RELOAD);

    const qint64 other = add_case(QStringLiteral("VQ-2026-000002"), RFA);
    ActionContext foreign =
        context(QStringLiteral("VQ-2026-000002"), other, "approver", RFA, session, inst);
    res = run(ActionKey::APPROVER_APPROVE, foreign, in);
    EXPECT_EQ(res.error_code, ActionErrorCode::INVALID_STATE);
    EXPECT_EQ(footprint(id, inst), before);

    // Passes input and enablement on a workflow case, then stops before writing.
    const qint64 third = add_case(QStringLiteral("VQ-2026-000003"), Status::RECEIVED);
    const qint64 inst3 = attach_at(third, QStringLiteral("draft"));
    const auto manager = login(QStringLiteral("lm"), {"legal_manager"});
    ActionContext draft = context(QStringLiteral("VQ-2026-000003"), third, "legal_manager",
                                  Status::RECEIVED, manager, inst3);
    draft.current_assignee_ok = true;  // ignored: the stored step is the requester's
    res = run(ActionKey::LEGAL_MANAGER_START_REVIEW, draft);
    EXPECT_EQ(res.error_code, ActionErrorCode::REVALIDATION_FAILED);
    sql(QStringLiteral("UPDATE workflow_steps SET assignee_value = 'legal_manager' WHERE id = ?"),
        step_id(standard_id(), QStringLiteral("draft")));
    res = run(ActionKey::LEGAL_MANAGER_START_REVIEW,
              context(QStringLiteral("VQ-2026-000003"), third, "legal_manager", Status::RECEIVED,
                      manager, inst3));
    EXPECT_EQ(res.error_code, ActionErrorCode::WORKFLOW_NOT_YET_SUPPORTED);
    // The draft step allows no return.
    const Footprint at_draft = footprint(third, inst3);
    ActionInputs why;
    why.comment = QStringLiteral("差戻し");
    why.revision_expectation = QStringLiteral("either_ok");
    res = run(ActionKey::LEGAL_RETURN_TO_SALES,
              context(QStringLiteral("VQ-2026-000003"), third, "legal_manager", Status::RECEIVED,
                      manager, inst3),
              why);
    EXPECT_EQ(res.error_code, ActionErrorCode::INVALID_STATE);
    EXPECT_EQ(res.error_message, QStringLiteral("差戻し可能なステップが登録されていません。"
                                                "ワークフロー定義を確認してください。"));
    EXPECT_EQ(footprint(third, inst3), at_draft);
}

// ---- the workflow path

struct WorkflowRun {
    const char* name;
    QString key;
    QString role;  // also the session's only role
    QString status;
    QString step;  // where the instance stands
    QString comment;
    QString condition;
    std::optional<QString> target_step;
    // Expected afterwards.
    QString new_status;
    QString new_step;  // "<none>" once completed
    QString instance_status;
    QString decision;  // the approval-decision row, empty: none
    QString auth_event;
    QString expectation;
};
void PrintTo(const WorkflowRun& r, std::ostream* os) { *os << r.name; }

class WorkflowPath : public ActionsTest, public ::testing::WithParamInterface<WorkflowRun> {};

TEST_P(WorkflowPath, MovesTheInstanceAndWritesTheIntakeRowsTogether) {
    const WorkflowRun& r = GetParam();
    const qint64 id = add_case(NUM, r.status);
    const qint64 inst = attach_at(id, r.step);
    const auto session = login(QStringLiteral("u1"), {r.role});
    ActionInputs in;
    in.comment = r.comment;
    in.condition = r.condition;
    in.revision_expectation = r.expectation;
    if (r.target_step) in.target_step_id = step_id(standard_id(), *r.target_step);

    const auto res = run(r.key, context(NUM, id, r.role, r.status, session, inst), in);
    ASSERT_TRUE(res.ok) << res.error_code.value_or("") << res.error_message.value_or("");
    EXPECT_EQ(res.new_status, r.new_status);
    const auto stored = workflow::get_instance(cfg, inst);
    EXPECT_EQ(step_key_of(stored->current_step_id), r.new_step);
    EXPECT_EQ(stored->status, r.instance_status);
    const auto req = intake::RequestRepo::get_by_request_id(cfg, NUM);
    EXPECT_EQ(req->status, r.new_status);
    const auto history = intake::StatusRepo::list_by_request(cfg, NUM);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].old_status, r.status);
    EXPECT_EQ(history[0].new_status, r.new_status);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE action = "
                                   "'STATUS_CHANGE'"))
                  .toInt(),
              1);
    EXPECT_EQ(engine_value(QStringLiteral("SELECT group_concat(decision) FROM "
                                          "approval_decision_logs"))
                  .toString(),
              r.decision);
    EXPECT_EQ(audit_rows().at(0).event_type, r.auth_event);
    EXPECT_EQ(engine_count(QStringLiteral("case_transition_logs")), 1);
    const bool returned = r.instance_status == QLatin1String("returned");
    EXPECT_EQ(res.return_note_id.has_value(), returned);
    if (r.new_status == Status::REQUESTER_WAITING) {
        // D25: entering a waiting status switches the deadline as the other path does.
        EXPECT_EQ(req->eta_mode, QStringLiteral("relative"));
        EXPECT_TRUE(req->bottleneck_start.has_value());
    }
    if (r.new_status == Status::COMPLETED) {
        EXPECT_EQ(req->eta_mode, QStringLiteral("fixed"));
        EXPECT_FALSE(req->eta_date.has_value());
        EXPECT_FALSE(req->eta_relative_days.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WorkflowPath,
    ::testing::Values(
        WorkflowRun{"forward_to_manager",
                    ActionKey::LEGAL_FORWARD_TO_MANAGER,
                    "legal",
                    IR,
                    "legal_review",
                    "",
                    "",
                    {},
                    "LEGAL_MANAGER_REVIEW",
                    "legal_manager",
                    "in_progress",
                    "",
                    "status_changed"},
        WorkflowRun{"return_to_sales_at_first_candidate",
                    ActionKey::LEGAL_RETURN_TO_SALES,
                    "legal",
                    IR,
                    "legal_review",
                    "修正依頼",
                    "",
                    {},
                    "REQUESTER_WAITING",
                    "draft",
                    "returned",
                    "",
                    "return_executed",
                    "either_ok"},
        // A forward takes the definition's status wherever the runtime lands.
        WorkflowRun{"legal_forward_to_approval",
                    ActionKey::LEGAL_FORWARD_TO_APPROVAL,
                    "legal",
                    IR,
                    "legal_review",
                    "",
                    "",
                    {},
                    "READY_FOR_APPROVAL",
                    "legal_manager",
                    "in_progress",
                    "",
                    "status_changed"},
        WorkflowRun{"manager_forward",
                    ActionKey::LEGAL_MANAGER_FORWARD_TO_APPROVAL,
                    "legal_manager",
                    "LEGAL_MANAGER_REVIEW",
                    "legal_manager",
                    "",
                    "",
                    {},
                    "READY_FOR_APPROVAL",
                    "approver",
                    "in_progress",
                    "",
                    "status_changed"},
        // The legal manager decides at the default flow's manager step as its assignee.
        WorkflowRun{"manager_approves_his_step",
                    ActionKey::APPROVER_APPROVE,
                    "legal_manager",
                    "LEGAL_MANAGER_REVIEW",
                    "legal_manager",
                    "同意",
                    "",
                    {},
                    "READY_FOR_APPROVAL",
                    "approver",
                    "in_progress",
                    "approved",
                    "approval_executed"},
        WorkflowRun{"final_approval_completes",
                    ActionKey::APPROVER_APPROVE,
                    "approver",
                    RFA,
                    "approver",
                    "承認します",
                    "",
                    {},
                    "COMPLETED",
                    "<none>",
                    "completed",
                    "approved",
                    "approval_executed"},
        WorkflowRun{"conditional_to_earliest",
                    ActionKey::APPROVER_CONDITIONAL_APPROVE,
                    "approver",
                    RFA,
                    "approver",
                    "条件付きで",
                    "第5条修正",
                    {},
                    "REQUESTER_WAITING",
                    "draft",
                    "returned",
                    "conditional",
                    "approval_executed"},
        WorkflowRun{"reject_to_picked_step", ActionKey::APPROVER_REJECT, "approver", RFA,
                    "approver", "不可", "", QStringLiteral("legal_review"), "REQUESTER_WAITING",
                    "legal_review", "returned", "rejected", "approval_executed"},
        WorkflowRun{"manager_returns_to_legal_by_role",
                    ActionKey::LEGAL_MANAGER_RETURN_TO_LEGAL,
                    "legal_manager",
                    "LEGAL_MANAGER_REVIEW",
                    "legal_manager",
                    "再確認",
                    "",
                    {},
                    "IN_REVIEW",
                    "legal_review",
                    "returned",
                    "",
                    "return_executed"},
        WorkflowRun{"withdraw_from_final_step",
                    ActionKey::LEGAL_MANAGER_WITHDRAW_APPROVAL_TO_LEGAL,
                    "legal_manager",
                    RFA,
                    "approver",
                    "取下げ",
                    "",
                    {},
                    "IN_REVIEW",
                    "legal_review",
                    "returned",
                    "",
                    "return_executed"}),
    [](const auto& info) { return std::string(info.param.name); });

class WorkflowDetails : public ActionsTest {};

TEST_F(WorkflowDetails, ConditionReachesTheWorkflowLogAndTheHistory) {
    const qint64 id = add_case(NUM, RFA);
    const qint64 inst = attach_at(id, QStringLiteral("approver"));
    const auto session = login(QStringLiteral("ap"), {"approver"});
    ActionInputs in;
    in.comment = QStringLiteral("条件付きで承認");
    in.condition = QStringLiteral("第5条修正");
    ASSERT_TRUE(run(ActionKey::APPROVER_CONDITIONAL_APPROVE,
                    context(NUM, id, "approver", RFA, session, inst), in)
                    .ok);
    EXPECT_EQ(intake::StatusRepo::list_by_request(cfg, NUM).at(0).comment,
              QStringLiteral("条件付承認: 条件付きで承認\n条件: 第5条修正"));
    const auto log = workflow::list_history(cfg, inst).back();
    EXPECT_EQ(log.action_type, QStringLiteral("return"));
    EXPECT_NE(log.metadata_json.indexOf(QStringLiteral("\"condition\": \"第5条修正\"")), -1)
        << log.metadata_json;
    EXPECT_EQ(engine_value(QStringLiteral("SELECT reason FROM approval_decision_logs")).toString(),
              QStringLiteral("条件付承認: 条件付きで承認\n条件: 第5条修正"));
}

TEST_F(WorkflowDetails, FailureAfterTheMoveUndoesBoth) {
    const qint64 id = add_case(NUM, IR);
    const qint64 inst = attach_at(id, QStringLiteral("legal_review"));
    const auto session = login(QStringLiteral("l1"), {"legal"});
    sql(
        QStringLiteral("CREATE TRIGGER fail_history BEFORE INSERT ON status_history BEGIN "
                       "SELECT RAISE(ABORT, 'forced failure'); END"));
    ActionInputs in;
    in.attachment_file_path = source_file(QStringLiteral("redline.docx"));
    const Footprint before = footprint(id, inst);
    const auto res =
        run(ActionKey::LEGAL_FORWARD_TO_MANAGER, context(NUM, id, "legal", IR, session, inst), in);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.error_code, ActionErrorCode::EXEC_FAILED);
    EXPECT_TRUE(res.error_message->startsWith(QStringLiteral("実行に失敗しました: ")));
    EXPECT_TRUE(res.error_message->contains(QStringLiteral("forced failure")));
    // Instance, request, rows and the copied file: all as before.
    EXPECT_EQ(footprint(id, inst), before);
}

TEST_F(WorkflowDetails, TwoSessionsDecidingTheSameStepFromOneScreenState) {
    const qint64 id = add_case(NUM, RFA);
    const qint64 inst = attach_at(id, QStringLiteral("approver"));
    const auto first = login(QStringLiteral("ap1"), {"approver"});
    const auto second = login(QStringLiteral("ap2"), {"approver"});
    const ActionContext shown_first = context(NUM, id, "approver", RFA, first, inst);
    const ActionContext shown_second = context(NUM, id, "approver", RFA, second, inst);
    ActionInputs in;
    in.comment = QStringLiteral("承認");
    access::set_current_session(first);
    ASSERT_TRUE(run(ActionKey::APPROVER_APPROVE, shown_first, in).ok);
    const Footprint after_first = footprint(id, inst);
    access::set_current_session(second);
    const auto res = run(ActionKey::APPROVER_REJECT, shown_second, in);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.error_code, ActionErrorCode::REVALIDATION_FAILED);
    EXPECT_EQ(res.error_message, MSG_RELOAD);
    EXPECT_EQ(footprint(id, inst), after_first);
    EXPECT_EQ(engine_count(QStringLiteral("approval_decision_logs")), 1);
}

TEST_F(WorkflowDetails, ReturnToLegalFindsTheStepByRoleThenDepartment) {
    // Steps: draft (requester), review by the department "legal", review by the role "legal",
    // approval (legal_manager); the approval step may return to each earlier one.
    workflow::WorkflowTemplate t;
    t.template_key = QStringLiteral("by_role");
    t.name = QStringLiteral("by_role");
    const qint64 tid = workflow::WorkflowTemplateRepo::insert(cfg, t);
    const std::vector<std::tuple<const char*, QString, QString, QString>> defs = {
        {"draft", "draft", "role", "requester"},
        {"dept_review", "review", "department", "legal"},
        {"role_review", "review", "role", "legal"},
        {"manager", "approval", "role", "legal_manager"}};
    std::map<QString, qint64> ids;
    int order = 1;
    for (const auto& [key, type, kind, assignee] : defs) {
        workflow::WorkflowStep s;
        s.template_id = tid;
        s.step_order = order++;
        s.step_key = key;
        s.step_name = key;
        s.step_type = type;
        s.assignee_type = kind;
        s.assignee_value = assignee;
        ids[key] = workflow::WorkflowStepRepo::insert(cfg, s);
    }
    for (const char* to : {"draft", "dept_review", "role_review"}) {
        workflow::WorkflowStepReturnRule r;
        r.template_id = tid;
        r.from_step_id = ids["manager"];
        r.to_step_id = ids[to];
        workflow::WorkflowReturnRuleRepo::insert(cfg, r);
    }
    const auto manager = login(QStringLiteral("lm"), {"legal_manager"});
    ActionInputs in;
    in.comment = QStringLiteral("再確認");
    const auto attempt = [&](const QString& number) {
        const qint64 id = add_case(number, Status::LEGAL_MANAGER_REVIEW);
        const auto created = workflow::create_instance(cfg, id, tid);
        sql(QStringLiteral("UPDATE case_workflow_instances SET current_step_id = ? WHERE id = ?"),
            ids["manager"], *created.instance_id);
        const auto res = run(ActionKey::LEGAL_MANAGER_RETURN_TO_LEGAL,
                             context(number, id, "legal_manager", Status::LEGAL_MANAGER_REVIEW,
                                     manager, created.instance_id),
                             in);
        return std::make_pair(res, workflow::get_instance(cfg, *created.instance_id));
    };

    auto [taken, inst] = attempt(QStringLiteral("VQ-2026-000011"));
    ASSERT_TRUE(taken.ok) << taken.error_message.value_or("");
    EXPECT_EQ(inst->current_step_id, ids["role_review"]);

    sql(QStringLiteral("UPDATE workflow_steps SET assignee_type = 'department' WHERE id = ?"),
        ids["role_review"]);
    auto [two, unchanged] = attempt(QStringLiteral("VQ-2026-000012"));
    EXPECT_EQ(two.error_code, ActionErrorCode::AMBIGUOUS_TARGET);
    EXPECT_EQ(two.error_message,
              QStringLiteral("ロール「legal」の差戻し先候補が複数あります。既存の差戻し先選択"
                             "ダイアログを使用してください。"));
    EXPECT_EQ(unchanged->current_step_id, ids["manager"]);

    sql(QStringLiteral("UPDATE workflow_steps SET assignee_value = 'legal_ops' WHERE id IN (?, ?)"),
        ids["dept_review"], ids["role_review"]);
    auto [none, _] = attempt(QStringLiteral("VQ-2026-000013"));
    EXPECT_EQ(none.error_code, ActionErrorCode::INVALID_STATE);
    EXPECT_EQ(none.error_message,
              QStringLiteral("ロール「legal」に一致する差戻し先ステップが見つかりません。"));
}

}  // namespace
}  // namespace varrow::testing
