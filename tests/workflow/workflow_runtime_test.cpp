// The runtime: create, approve, return, resubmit and cancel with their log rows and refusals.
#include <gtest/gtest.h>

#include "util/logging.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// Fixture for the runtime tests: each starts with one case, the standard template and a legal user
// as actor, but no instance yet. The helpers below either go through the runtime (new_instance),
// bypass it (place) or render the outcome as short text (where, state), so a whole position can be
// compared in one assertion.
class WorkflowRuntimeTest : public varrow::testing::WorkflowDbTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the three ids fetched below are read from or written
        // to the database.
        WorkflowDbTest::SetUp();
        std_id = standard_id();
        case_id = add_request("VQ-2026-000001");
        // Actor is an optional, so it must be given a value before -> may write through it; doing
        // that on an empty one is undefined behaviour.
        actor = access::UserSession{};
        actor->user_id = add_user("legal1");
        actor->primary_role = "legal";
    }
    qint64 new_instance() {
        // EXPECT is used because a gtest ASSERT can only stand in a function returning void. If
        // creation fails, the test is marked as failed, goes on and gets 0 as the id.
        const InstanceCreateResult r = create_instance(cfg, case_id, std_id, actor);
        EXPECT_TRUE(r.ok) << r.error_message;
        return r.instance_id.value_or(0);
    }
    // Puts the instance on a step of the standard flow directly.
    void place(qint64 inst, const QString& key, const QString& status = "in_progress") {
        // Writes the row without the runtime, so no log row is added and completed_at stays as it
        // was. The default status also turns a returned instance back to in_progress, which the
        // loops below rely on.
        sql(QStringLiteral("UPDATE case_workflow_instances SET current_step_id = ?, status = ? "
                           "WHERE id = ?"),
            step_id(std_id, key), status, inst);
    }
    // Dereferences without a check, so the id must belong to an existing row.
    CaseWorkflowInstance instance(qint64 id) { return *get_instance(cfg, id); }
    QString where(qint64 id) {
        const CaseWorkflowInstance i = instance(id);
        return i.status + "@" + step_key_of(i.current_step_id);
    }
    // Instance and log as they stand, to show that a refusal wrote nothing.
    QString state(qint64 id) {
        // The log count covers the whole table, not just this instance, so a row written for
        // another case would show too. Right after new_instance the text is "in_progress@draft
        // logs=1 done=0".
        const CaseWorkflowInstance i = instance(id);
        return where(id) + QStringLiteral(" logs=%1 done=%2")
                               .arg(count("case_workflow_logs"))
                               .arg(i.completed_at.has_value());
    }

    qint64 std_id = 0;
    qint64 case_id = 0;
    Actor actor;
};

}  // namespace

TEST_F(WorkflowRuntimeTest, CreateStandsOnTheFirstStepWithItsLogRow) {
    // Two caller keys that the runtime does not set itself; they must turn up behind its own keys
    // in the log row.
    Metadata meta = Metadata::object();
    meta["trigger"] = "auto_attach";
    meta["request_id_text"] = "VQ-2026-000001";
    const InstanceCreateResult r = create_instance(cfg, case_id, std_id, actor, meta);
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.initial_step_id, step_id(std_id, "draft"));
    EXPECT_EQ(where(*r.instance_id), "in_progress@draft");
    EXPECT_TRUE(instance(*r.instance_id).started_at.has_value());
    EXPECT_FALSE(instance(*r.instance_id).completed_at.has_value());

    const auto logs = list_history_by_case(cfg, case_id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].action_type, "instance_created");
    // A new instance comes from nowhere, so the first row has only a target step.
    EXPECT_FALSE(logs[0].from_step_id.has_value());
    EXPECT_EQ(logs[0].to_step_id, step_id(std_id, "draft"));
    EXPECT_EQ(logs[0].actor_user_id, actor->user_id);
    EXPECT_EQ(logs[0].actor_role, "legal");
    // Compared as text, so key order and spacing count as well: the runtime's template_id and
    // template_key stand first, then the caller's keys in the order they were set.
    EXPECT_EQ(logs[0].metadata_json,
              QStringLiteral("{\"template_id\": %1, \"template_key\": \"standard\", \"trigger\": "
                             "\"auto_attach\", \"request_id_text\": \"VQ-2026-000001\"}")
                  .arg(std_id));
}

TEST_F(WorkflowRuntimeTest, CreateRefusals) {
    // A template with a key and a name but no steps, so there is no first step to stand on.
    WorkflowTemplate empty;
    empty.template_key = "empty";
    empty.name = "空フロー";
    const qint64 empty_id = WorkflowTemplateRepo::insert(cfg, empty);
    struct Case {
        qint64 template_id;
        QString code, message;
    };
    // A missing template can only be named by the id that was asked for; an existing one without
    // steps is named by its name, not its key.
    const Case cases[] = {
        {9999, "template_not_found", "template_id=9999 が見つかりません。"},
        {empty_id, "template_has_no_steps",
         "テンプレート '空フロー' にはステップが設定されていません。"},
    };
    for (const Case& c : cases) {
        const InstanceCreateResult r = create_instance(cfg, case_id, c.template_id);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error_code, c.code);
        EXPECT_EQ(r.error_message, c.message);
        // A refusal hands out neither id, so a caller cannot go on with half a result.
        EXPECT_FALSE(r.instance_id || r.initial_step_id);
    }
    // Checked before the next create: neither refusal may leave a row behind, as it would already
    // occupy the case.
    EXPECT_EQ(count("case_workflow_instances"), 0);

    new_instance();
    // The same case and template once more. The refusal depends on the case alone, as its message
    // shows, and the counts below stay at the one instance and one log row of the first create.
    const InstanceCreateResult again = create_instance(cfg, case_id, std_id);
    EXPECT_EQ(again.error_code, "instance_already_exists");
    EXPECT_EQ(again.error_message,
              QStringLiteral("case_id=%1 には既にインスタンスが存在します。").arg(case_id));
    EXPECT_EQ(count("case_workflow_instances"), 1);
    EXPECT_EQ(count("case_workflow_logs"), 1);
}

TEST_F(WorkflowRuntimeTest, ApprovingThroughTheStandardFlowCompletesAtTheFinalStep) {
    const qint64 inst = new_instance();
    // One approval: the step it leaves, where it leads, the status after it, the flag in the log
    // and what get_next_step says beforehand.
    struct Step {
        QString from, to, status, final_flag, next_by_order;
    };
    // The last row is where the two ideas of "next" part: by order, audit follows approver, but
    // approving the final step completes the instance and leads to no step. In the rows above it
    // both agree.
    const Step walk[] = {
        {"draft", "legal_review", "in_progress", "false", "legal_review"},
        {"legal_review", "legal_manager", "in_progress", "false", "legal_manager"},
        {"legal_manager", "approver", "in_progress", "false", "approver"},
        {"approver", "<none>", "completed", "true", "audit"},
    };
    for (const Step& s : walk) {
        SCOPED_TRACE(s.from.toStdString());
        // Must be asked before approve, since it answers for the step the instance stands on at
        // that moment.
        EXPECT_EQ(get_next_step(cfg, inst)->step_key, s.next_by_order);
        const ActionResult r = approve(cfg, inst, actor, "ok");
        ASSERT_TRUE(r.ok) << r.error_message;
        EXPECT_EQ(step_key_of(r.previous_step_id), s.from);
        EXPECT_EQ(step_key_of(r.new_step_id), s.to);
        EXPECT_EQ(r.new_status, s.status);
        // The history runs from oldest to newest, so back() is the row this approval wrote; the id
        // check that follows confirms it.
        const CaseWorkflowLog last = list_history(cfg, inst).back();
        EXPECT_EQ(last.id, r.log_id);
        EXPECT_EQ(last.action_type, "approve");
        EXPECT_EQ(last.comment, "ok");
        EXPECT_EQ(step_key_of(last.from_step_id), s.from);
        EXPECT_EQ(step_key_of(last.to_step_id), s.to);
        // final_flag is kept as text so that it can be joined into the expected JSON without
        // conversion.
        EXPECT_EQ(last.metadata_json, "{\"is_final_advance\": " + s.final_flag + "}");
    }
    // The audit step after the final decision is never entered.
    const CaseWorkflowInstance done = instance(inst);
    EXPECT_EQ(done.status, "completed");
    EXPECT_FALSE(done.current_step_id.has_value());
    EXPECT_TRUE(done.completed_at.has_value());
    EXPECT_FALSE(get_current_step(cfg, inst).has_value());
    EXPECT_TRUE(get_return_candidates(cfg, inst).empty());
    // One row for the creation plus four approvals.
    EXPECT_EQ(list_history(cfg, inst).size(), 5u);

    // Final states refuse every move and write nothing.
    const QString before = state(inst);
    struct Refusal {
        ActionResult result;
        QString message;
    };
    const Refusal refusals[] = {
        {approve(cfg, inst, actor), "instance.status='completed' では承認できません。"},
        {return_to(cfg, inst, step_id(std_id, "draft"), actor),
         "instance.status='completed' では差戻しできません。"},
        {resubmit(cfg, inst, actor),
         "instance.status='completed' では再送できません (returned からのみ可)。"},
        {cancel_instance(cfg, inst, actor), "instance.status='completed' は既に終了状態です。"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(r.result.ok);
        EXPECT_EQ(r.result.error_code, "invalid_instance_status");
        EXPECT_EQ(r.result.error_message, r.message);
        // A refusal still names the instance, as it was found; only an unknown id leaves this
        // empty.
        EXPECT_EQ(r.result.instance_id, inst);
    }
    EXPECT_EQ(state(inst), before);
}

TEST_F(WorkflowRuntimeTest, ReturnCandidatesFollowTheRulesOnly) {
    const qint64 inst = new_instance();
    // returnable_flag plays no part.
    sql(QStringLiteral("UPDATE workflow_steps SET returnable_flag = 0"));
    // Candidates come in step order, not in the order of the rules: the seeded rules for
    // legal_manager list legal_review before draft, yet draft is first here. draft and audit have
    // no rules leading away from them.
    const std::pair<QString, QStringList> table[] = {
        {"draft", {}},
        {"legal_review", {"draft"}},
        {"legal_manager", {"draft", "legal_review"}},
        {"approver", {"draft", "legal_review", "legal_manager"}},
        {"audit", {}},
    };
    for (const auto& [at, want] : table) {
        // Only the position changes between rounds, so the one instance serves for all five steps.
        place(inst, at);
        QStringList got;
        for (const WorkflowStep& s : get_return_candidates(cfg, inst)) got << s.step_key;
        EXPECT_EQ(got, want) << at;
    }
}

TEST_F(WorkflowRuntimeTest, ReturnToEachAllowedStepAndRefuseTheRest) {
    const qint64 inst = new_instance();
    // These are the six seeded rules, each tried once.
    const std::pair<QString, QString> allowed[] = {
        {"legal_review", "draft"},    {"legal_manager", "legal_review"},
        {"legal_manager", "draft"},   {"approver", "legal_manager"},
        {"approver", "legal_review"}, {"approver", "draft"},
    };
    for (const auto& [from, to] : allowed) {
        SCOPED_TRACE((from + ">" + to).toStdString());
        // The previous round left the instance returned on another step; this puts it back to
        // in_progress on the step under test.
        place(inst, from);
        const ActionResult r =
            return_to(cfg, inst, step_id(std_id, to), actor, "直してください", "must_revise");
        ASSERT_TRUE(r.ok) << r.error_message;
        EXPECT_EQ(r.new_status, "returned");
        EXPECT_EQ(step_key_of(r.previous_step_id), from);
        // The instance stands on the target right away, marked as returned, while the result still
        // reports the step it left.
        EXPECT_EQ(where(inst), "returned@" + to);
        const CaseWorkflowLog last = list_history(cfg, inst).back();
        EXPECT_EQ(last.action_type, "return");
        EXPECT_EQ(step_key_of(last.from_step_id), from);
        EXPECT_EQ(step_key_of(last.to_step_id), to);
        EXPECT_EQ(last.metadata_json, "{\"expectation_type\": \"must_revise\"}");
    }

    // A later step, the step itself, a step without a rule, another template's step.
    WorkflowTemplate other;
    // A second template with a single step, which gives a step id that exists but lies outside
    // this instance's flow.
    other.template_key = "other";
    other.name = "other";
    WorkflowStep foreign;
    foreign.template_id = WorkflowTemplateRepo::insert(cfg, other);
    foreign.step_key = "x";
    foreign.step_name = "x";
    const qint64 foreign_id = WorkflowStepRepo::insert(cfg, foreign);
    place(inst, "legal_manager");
    const qint64 refused[] = {step_id(std_id, "approver"), step_id(std_id, "legal_manager"),
                              step_id(std_id, "audit"), foreign_id};
    // Recorded after place, which itself changes the state, and before the first refused move.
    const QString before = state(inst);
    for (qint64 target : refused) {
        const ActionResult r = return_to(cfg, inst, target, actor);
        EXPECT_EQ(r.error_code, "return_target_not_in_candidates") << target;
        EXPECT_EQ(r.error_message,
                  QStringLiteral("target_step_id=%1 は差戻し候補に含まれません。").arg(target));
    }
    EXPECT_EQ(state(inst), before);
    // Without an expectation the metadata stays empty.
    EXPECT_TRUE(return_to(cfg, inst, step_id(std_id, "draft"), actor).ok);
    EXPECT_EQ(list_history(cfg, inst).back().metadata_json, "{}");
}

TEST_F(WorkflowRuntimeTest, AReturnedCaseIsApprovedOnOrResubmitted) {
    const qint64 inst = new_instance();
    // Jumps to the fourth step so that two returns in a row are possible.
    place(inst, "approver");
    ASSERT_TRUE(return_to(cfg, inst, step_id(std_id, "legal_manager"), actor).ok);
    // Sent back again from where it now stands.
    ASSERT_TRUE(return_to(cfg, inst, step_id(std_id, "draft"), actor).ok);
    // Approval works from returned too, and goes on by step order from where the case stands:
    // draft leads to legal_review, not back to the approver who first returned it.
    const ActionResult up = approve(cfg, inst, actor);
    ASSERT_TRUE(up.ok);
    EXPECT_EQ(where(inst), "in_progress@legal_review");

    // The approval has set the status to in_progress, and resubmit accepts nothing but returned.
    const ActionResult not_returned = resubmit(cfg, inst, actor);
    EXPECT_EQ(not_returned.error_code, "invalid_instance_status");
    EXPECT_TRUE(not_returned.error_message.endsWith("(returned からのみ可)。"));

    // Returned anew, since resubmit needs that status; the rule legal_review>draft allows it.
    ASSERT_TRUE(return_to(cfg, inst, step_id(std_id, "draft"), actor).ok);
    const ActionResult r = resubmit(cfg, inst, actor, "修正済み", "revised_file");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.new_status, "in_progress");
    // Resubmitting changes the status but not the step, so both ids name draft, and so do both
    // ends of the log row below.
    EXPECT_EQ(r.previous_step_id, r.new_step_id);
    EXPECT_EQ(where(inst), "in_progress@draft");
    const CaseWorkflowLog last = list_history(cfg, inst).back();
    EXPECT_EQ(last.action_type, "resubmit");
    EXPECT_EQ(step_key_of(last.from_step_id), "draft");
    EXPECT_EQ(step_key_of(last.to_step_id), "draft");
    EXPECT_EQ(last.metadata_json, "{\"resubmission_type\": \"revised_file\"}");
}

TEST_F(WorkflowRuntimeTest, CancelKeepsTheStepAndEndsTheInstance) {
    const qint64 inst = new_instance();
    // Placed as returned to show that cancelling is not limited to instances in progress.
    place(inst, "legal_manager", "returned");
    const ActionResult r = cancel_instance(cfg, inst, std::nullopt, "取り下げ");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(step_key_of(r.previous_step_id), "legal_manager");
    // The result and the log name no next step, but the row keeps the step where the case stopped.
    // This differs from completion, which empties current_step_id.
    EXPECT_FALSE(r.new_step_id.has_value());
    EXPECT_EQ(where(inst), "cancelled@legal_manager");
    EXPECT_TRUE(instance(inst).completed_at.has_value());
    const CaseWorkflowLog last = list_history(cfg, inst).back();
    EXPECT_EQ(last.action_type, "cancel");
    EXPECT_FALSE(last.to_step_id.has_value());
    // Without an actor nobody is named.
    EXPECT_FALSE(last.actor_user_id.has_value());
    EXPECT_EQ(last.actor_role, "");
    EXPECT_EQ(last.metadata_json, "{}");
    // Cancelled is a final status like completed, so a later approval is refused by its status.
    EXPECT_EQ(approve(cfg, inst, actor).error_code, "invalid_instance_status");
}

TEST_F(WorkflowRuntimeTest, UnknownInstanceAndUnresolvableStep) {
    // No instance has this id, so there is nothing to name in the result and instance_id stays
    // empty.
    const ActionResult missing = approve(cfg, 777, actor);
    EXPECT_EQ(missing.error_code, "instance_not_found");
    EXPECT_EQ(missing.error_message, "instance_id=777 が見つかりません。");
    EXPECT_FALSE(missing.instance_id.has_value());
    EXPECT_EQ(cancel_instance(cfg, 777, actor).error_code, "instance_not_found");
    EXPECT_EQ(resubmit(cfg, 777, actor).error_code, "instance_not_found");
    // The target id does not matter here: the instance is looked up before the target is judged.
    EXPECT_EQ(return_to(cfg, 777, 1, actor).error_code, "instance_not_found");

    const qint64 inst = new_instance();
    // The status stays in_progress, so the moves pass the status check and fail only when they
    // look for the current step.
    sql(QStringLiteral("UPDATE case_workflow_instances SET current_step_id = NULL WHERE id = ?"),
        inst);
    // return_to reports the missing step and not an invalid target, so the current step is
    // resolved before the candidates are examined. Both moves run while the list is built.
    for (const ActionResult& r : {approve(cfg, inst, actor), return_to(cfg, inst, 1, actor)}) {
        EXPECT_EQ(r.error_code, "current_step_not_found");
        EXPECT_EQ(r.error_message, "現在ステップが解決できません。");
        EXPECT_EQ(r.instance_id, inst);
    }
}

TEST_F(WorkflowRuntimeTest, AnIntermediateLastStepIsATemplateFault) {
    WorkflowTemplate t;
    t.template_key = "short";
    t.name = "short";
    const qint64 tid = WorkflowTemplateRepo::insert(cfg, t);
    WorkflowStep s;
    s.template_id = tid;
    // The only step of its template, of type approval: it is not a final decision, yet nothing
    // follows it.
    s.step_order = 1;
    s.step_key = "mgr";
    s.step_name = "部長承認";
    s.step_type = "approval";
    s.assignee_value = "legal_manager";
    WorkflowStepRepo::insert(cfg, s);
    const qint64 inst = *create_instance(cfg, case_id, tid).instance_id;

    // Must exist before approve runs, because the error line it writes is checked below.
    util::LogCapture log;
    const QString before = state(inst);
    const ActionResult r = approve(cfg, inst, actor);
    EXPECT_EQ(r.error_code, "current_step_not_found");
    EXPECT_EQ(
        r.error_message,
        "テンプレート不整合: 現在ステップ「部長承認」(種別=approval) に次ステップがありません。"
        "管理画面で承認フロー設定を確認してください。最終決裁にしたい場合はステップ種別を"
        "「最終決裁」に変更し、中間承認のままなら次のステップを追加してください。");
    EXPECT_EQ(state(inst), before);
    EXPECT_TRUE(log.contains("[ERROR]") &&
                log.contains("approve: approval ステップだが次ステップが存在しません"));
    // Asking for the next step is no error in this case; it just answers with nothing.
    EXPECT_FALSE(get_next_step(cfg, inst).has_value());
}

TEST_F(WorkflowRuntimeTest, AMoveFromAStaleStateIsRefused) {
    const qint64 inst = new_instance();
    // A copy of the row as the screens read it. Passed as the last argument of a move, it is
    // compared with the row as it stands when the move is made.
    const CaseWorkflowInstance seen = instance(inst);  // both screens show draft

    // Matches the row, so it goes through, and by moving the case to legal_review it makes the
    // copy stale.
    ASSERT_TRUE(approve(cfg, inst, actor, "", Metadata::object(), seen).ok);
    const QString before = state(inst);
    // Without the comparison this would approve legal_review and send the case on to
    // legal_manager, although the user was looking at draft.
    const ActionResult second = approve(cfg, inst, actor, "", Metadata::object(), seen);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error_code, "instance_changed");
    EXPECT_TRUE(second.error_message.contains("再読み込み"));
    EXPECT_EQ(second.instance_id, inst);
    EXPECT_EQ(state(inst), before);
    // The stale copy is noticed before the other checks: resubmit would otherwise be refused for
    // its status, while the return to draft and the cancellation would be allowed from
    // legal_review.
    for (const ActionResult& r :
         {return_to(cfg, inst, step_id(std_id, "draft"), actor, "", "", Metadata::object(), seen),
          cancel_instance(cfg, inst, actor, "", Metadata::object(), seen),
          resubmit(cfg, inst, actor, "", "", Metadata::object(), seen)})
        EXPECT_EQ(r.error_code, "instance_changed");
    EXPECT_EQ(state(inst), before);

    // Inside the caller's transaction: the move sees a change made before the lock was taken.
    const CaseWorkflowInstance now = instance(inst);
    place(inst, "legal_manager");
    // Uses the form of approve that takes a connection, so the comparison is made inside the
    // caller's own transaction.
    const ActionResult in_tx = intake::with_retry(cfg, [&](intake::Connection& db) {
        return approve(db, inst, actor, "", Metadata::object(), now);
    });
    EXPECT_EQ(in_tx.error_code, "instance_changed");
    // Still where place put it; an approval would have moved it to approver.
    EXPECT_EQ(where(inst), "in_progress@legal_manager");
}

TEST_F(WorkflowRuntimeTest, TheConnectionFormCommitsAndRollsBackWithTheCaller) {
    const qint64 inst = new_instance();
    const QString before = state(inst);
    EXPECT_THROW(intake::with_retry(cfg,
                                    [&](intake::Connection& db) {
                                        // ASSERT leaves only the lambda. Should the approval fail,
                                        // nothing is thrown and the surrounding EXPECT_THROW
                                        // reports it.
                                        ASSERT_TRUE(approve(db, inst, actor).ok);
                                        // Read over the same connection, the uncommitted move is
                                        // already visible.
                                        EXPECT_EQ(get_current_step(db, inst)->step_key,
                                                  "legal_review");
                                        // Stands for a later write of the caller that fails. The
                                        // exception leaves with_retry, and the approval must go
                                        // with it.
                                        throw std::runtime_error("intake row failed");
                                    }),
                 std::runtime_error);
    // Includes the log count, so neither the new step nor its log row may remain.
    EXPECT_EQ(state(inst), before);

    // The same approval without the exception: when the lambda returns normally, the transaction
    // is committed.
    intake::with_retry(cfg,
                       [&](intake::Connection& db) { ASSERT_TRUE(approve(db, inst, actor).ok); });
    EXPECT_EQ(where(inst), "in_progress@legal_review");
}

TEST_F(WorkflowRuntimeTest, AFailedWriteRollsTheMoveBackAsDbError) {
    const qint64 inst = new_instance();
    // Lets every insert into the log fail while the instance table stays writable. In SQLite,
    // RAISE(ABORT) undoes just the failing statement and keeps the transaction open, so the rest
    // of the move is undone only by a rollback.
    sql(
        QStringLiteral("CREATE TRIGGER no_logs BEFORE INSERT ON case_workflow_logs "
                       "BEGIN SELECT RAISE(ABORT, 'log table is read-only'); END"));
    const QString before = state(inst);
    util::LogCapture log;
    const ActionResult r = approve(cfg, inst, actor);
    EXPECT_EQ(r.error_code, "db_error");
    // The database's own text is passed on to the caller within the message.
    EXPECT_TRUE(r.error_message.contains("log table is read-only")) << r.error_message;
    EXPECT_EQ(r.instance_id, inst);
    EXPECT_EQ(state(inst), before);  // the instance change went back with the log row
    // The operation's own line, with the error on the next one.
    EXPECT_TRUE(log.contains("[ERROR] workflow_runtime_service: approve 失敗\n"))
        << log.lines().join("\n");

    // A second case is needed because the first already has an instance, which would be refused
    // before any write.
    const qint64 other_case = add_request("VQ-2026-000002");
    const InstanceCreateResult c = create_instance(cfg, other_case, std_id);
    EXPECT_EQ(c.error_code, "db_error");
    // The creation's log row could not be written either, so no instance may be left to occupy the
    // case.
    EXPECT_FALSE(CaseWorkflowInstanceRepo::exists_by_case(cfg, other_case));
    EXPECT_TRUE(log.contains("[ERROR] workflow_runtime_service: create_instance 失敗\n"));
}

// Needs no database: merging works on the two maps alone.
TEST(WorkflowMetadataTest, CallerKeysFollowAndReplaceInPlace) {
    Metadata own = Metadata::object();
    own["is_final_advance"] = false;
    own["template_key"] = "standard";
    Metadata caller = Metadata::object();
    caller["condition"] = "条件付き";
    caller["is_final_advance"] = true;
    // The caller's value wins, but a key that already exists keeps its place: is_final_advance
    // turns true and stays first, and condition is added at the end. Japanese text is written as
    // it is, without escapes.
    EXPECT_EQ(metadata_text(own, caller),
              "{\"is_final_advance\": true, \"template_key\": \"standard\", \"condition\": "
              "\"条件付き\"}");
    EXPECT_EQ(metadata_text(Metadata::object(), Metadata::object()), "{}");
    // Something that is not a map cannot be merged: the row gets "{}".
    EXPECT_EQ(metadata_text(own, Metadata::array({1, 2})), "{}");
}
