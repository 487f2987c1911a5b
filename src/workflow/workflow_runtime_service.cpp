/*
 * Moves workflow instances through the steps of their template and records each change in the log
 * table. A change is split in two: a plan function reads the database, checks the preconditions
 * and returns either a failure or the rows needed, and an apply function does the writes relying
 * on what the plan found. The forms taking a connection run plan and apply once in the caller's
 * transaction. The forms taking the configuration plan on a read connection first, then plan and
 * apply again in a write transaction. Expected refusals come back as error codes in the result,
 * not as exceptions. The read functions share the same step lookup helpers, so the steps they
 * report follow the same ordering rules as the moves.
 */
#include "workflow/workflow_runtime_service.h"

#include <QLoggingCategory>
#include <algorithm>
#include <functional>

#include "util/errors.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

// Ordinary refusals, such as a wrong status or a stale view, are not logged here. Critical entries
// are for templates that leave an approval nowhere to go and for exceptions in the write phase; a
// warning marks metadata that is not an object.
Q_LOGGING_CATEGORY(lcWorkflowRuntime, "workflow_runtime_service")

namespace varrow::workflow {

namespace {

const QString MSG_NO_CURRENT_STEP = QStringLiteral("現在ステップが解決できません。");
// Goes with INSTANCE_CHANGED and asks the user to reload the screen before trying again, since
// repeating the move with the same stale view would be refused again.
const QString MSG_CHANGED = QStringLiteral(
    "ワークフローの状態が他の操作で変更されています。画面を再読み込みしてから、もう一度操作して"
    "ください。");

// instance_id stays empty when the id matched no instance, so a caller can't take the echoed id as
// proof that the row exists.
ActionResult fail(const QString& code, const QString& message,
                  std::optional<qint64> instance_id = std::nullopt) {
    ActionResult r;
    r.ok = false;
    r.instance_id = instance_id;
    r.error_code = code;
    r.error_message = message;
    return r;
}

InstanceCreateResult create_fail(const QString& code, const QString& message) {
    InstanceCreateResult r;
    r.ok = false;
    r.error_code = code;
    r.error_message = message;
    return r;
}

// A missing actor and a user id of 0 both count as no user, so the log row gets an absent actor
// instead of a reference to user 0.
std::optional<qint64> actor_id(const Actor& actor) {
    if (actor && actor->user_id != 0) return actor->user_id;
    return std::nullopt;
}

QString actor_role(const Actor& actor) { return actor ? actor->primary_role : QString(); }

// Finds the smallest step_order above the current one in a single pass, so the list need not be
// sorted and gaps in the numbering are fine. With orders 30, 10, 20 and current 10, best is first
// 30, then 20. Steps sharing the current order are passed over, and of two equal next orders the
// first in the list wins. Empty when nothing comes later.
std::optional<WorkflowStep> next_after(const std::vector<WorkflowStep>& steps,
                                       const WorkflowStep& current) {
    std::optional<WorkflowStep> best;
    for (const WorkflowStep& s : steps)
        if (s.step_order > current.step_order && (!best || s.step_order < best->step_order))
            best = s;
    return best;
}

// Steps the instance may be sent back to from its current step. A rule counts only if it is
// allowed, starts at the current step, and leads to a step of the same template with a lower
// order. With current order 30 and rules to orders 20, 10 and 40, the result is 10, 20.
std::vector<WorkflowStep> candidates_of(Connection& db, const CaseWorkflowInstance& inst,
                                        const std::vector<WorkflowStep>& steps,
                                        const WorkflowStep& current) {
    std::vector<WorkflowStep> out;
    for (const WorkflowStepReturnRule& r :
         WorkflowReturnRuleRepo::list_by_template(db, inst.template_id)) {
        if (!r.allowed_flag || r.from_step_id != current.id) continue;
        std::optional<WorkflowStep> to = find_step(steps, r.to_step_id);
        if (!to || to->step_order >= current.step_order) continue;
        // Two rules may name the same target; it is listed once.
        if (std::none_of(out.begin(), out.end(),
                         [&](const WorkflowStep& s) { return s.id == to->id; }))
            out.push_back(*to);
    }
    // Rules arrive in the repository's order, so the result is sorted by step order here; being
    // stable, the sort keeps rule order between equal step orders.
    std::stable_sort(out.begin(), out.end(), [](const WorkflowStep& a, const WorkflowStep& b) {
        return a.step_order < b.step_order;
    });
    return out;
}

// What a move found when it checked its preconditions.
struct Plan {
    // When this is set the move must stop, and current and target may be empty. Apply functions
    // dereference them without a check, so callers test failure first.
    std::optional<ActionResult> failure;
    CaseWorkflowInstance inst;
    // Filled for approve and return only; resubmit and cancel work from inst alone.
    std::optional<WorkflowStep> current;
    std::optional<WorkflowStep> target;  // approve: the next step; return: the chosen one
    // Set when approval ends the workflow; target is then left empty.
    bool final_advance = false;
};

// Compares just the status and the current step. If the caller saw in_progress on step 12 and the
// row now says step 13, the move is refused; without a seen record the check is off.
bool moved_since(const CaseWorkflowInstance& now, const std::optional<CaseWorkflowInstance>& seen) {
    return seen && (seen->status != now.status || seen->current_step_id != now.current_step_id);
}

// The shared head of every move: the instance exists and stands where the caller saw it.
bool load_instance(Connection& db, qint64 instance_id,
                   const std::optional<CaseWorkflowInstance>& seen, Plan& plan) {
    std::optional<CaseWorkflowInstance> inst = CaseWorkflowInstanceRepo::get(db, instance_id);
    if (!inst) {
        plan.failure = fail(RuntimeErrorCode::INSTANCE_NOT_FOUND,
                            QStringLiteral("instance_id=%1 が見つかりません。").arg(instance_id));
        return false;
    }
    plan.inst = *inst;
    if (moved_since(*inst, seen)) {
        plan.failure = fail(RuntimeErrorCode::INSTANCE_CHANGED, MSG_CHANGED, instance_id);
        return false;
    }
    return true;
}

// A returned instance still counts as running, so it can be approved or sent back further without
// being resubmitted first.
bool is_running(const QString& status) {
    return status == InstanceStatus::IN_PROGRESS || status == InstanceStatus::RETURNED;
}

// The shared head of approve and return: a running instance on a step of its template.
// status_message names the move refused for a state that is not running.
bool load_running_step(Connection& db, qint64 instance_id,
                       const std::optional<CaseWorkflowInstance>& seen,
                       const QString& status_message, Plan& p, std::vector<WorkflowStep>& steps) {
    if (!load_instance(db, instance_id, seen, p)) return false;
    // The status is checked before the step because a final approval clears the current step. In
    // the other order a completed instance would be refused for its missing step instead of its
    // status.
    if (!is_running(p.inst.status)) {
        p.failure = fail(RuntimeErrorCode::INVALID_INSTANCE_STATUS,
                         status_message.arg(p.inst.status), instance_id);
        return false;
    }
    // The steps are handed back to the caller, so approve and return can work out their target
    // from the same list without a second query.
    steps = WorkflowStepRepo::list_by_template(db, p.inst.template_id);
    p.current = find_step(steps, p.inst.current_step_id);
    if (!p.current) {
        p.failure =
            fail(RuntimeErrorCode::CURRENT_STEP_NOT_FOUND, MSG_NO_CURRENT_STEP, instance_id);
        return false;
    }
    return true;
}

Plan plan_approve(Connection& db, qint64 instance_id,
                  const std::optional<CaseWorkflowInstance>& seen) {
    Plan p;
    std::vector<WorkflowStep> steps;
    if (!load_running_step(db, instance_id, seen,
                           QStringLiteral("instance.status='%1' では承認できません。"), p, steps))
        return p;
    // The step type decides whether approval completes the instance, not the position in the
    // template. A final approval step ends the workflow even if steps with a higher order follow
    // it.
    p.final_advance = p.current->step_type == StepType::FINAL_APPROVAL;
    if (!p.final_advance) {
        p.target = next_after(steps, *p.current);
        // An intermediate step with nothing after it is a template error, not an implicit end.
        // Completing here would close the case without a final approval, so the move is refused
        // and the ids needed to find the template are logged.
        if (!p.target) {
            const WorkflowStep& c = *p.current;
            qCCritical(lcWorkflowRuntime).noquote()
                << QStringLiteral(
                       "approve: %1 ステップだが次ステップが存在しません。テンプレート設定を確認"
                       "してください。case_id=%2 instance_id=%3 template_id=%4 step_id=%5 "
                       "step_order=%6 step_name=%7")
                       .arg(c.step_type)
                       .arg(p.inst.case_id)
                       .arg(instance_id)
                       .arg(p.inst.template_id)
                       .arg(c.id)
                       .arg(c.step_order)
                       .arg(c.step_name);
            // The two-argument form of arg fills both places in one pass, so a step name that
            // itself contains %2 is shown as written.
            p.failure = fail(
                RuntimeErrorCode::CURRENT_STEP_NOT_FOUND,
                QStringLiteral(
                    "テンプレート不整合: 現在ステップ「%1」(種別=%2) に次ステップがありません。"
                    "管理画面で承認フロー設定を確認してください。最終決裁にしたい場合はステップ"
                    "種別を「最終決裁」に変更し、中間承認のままなら次のステップを追加してください"
                    "。")
                    .arg(c.step_name, c.step_type),
                instance_id);
        }
    }
    return p;
}

Plan plan_return(Connection& db, qint64 instance_id, qint64 target_step_id,
                 const std::optional<CaseWorkflowInstance>& seen) {
    Plan p;
    std::vector<WorkflowStep> steps;
    if (!load_running_step(db, instance_id, seen,
                           QStringLiteral("instance.status='%1' では差戻しできません。"), p, steps))
        return p;
    // The target is checked against the same list that get_return_candidates offers, so an
    // existing step that no allowed rule leads to is refused like an unknown one.
    for (const WorkflowStep& s : candidates_of(db, p.inst, steps, *p.current))
        if (s.id == target_step_id) p.target = s;
    if (!p.target)
        p.failure = fail(
            RuntimeErrorCode::RETURN_TARGET_NOT_IN_CANDIDATES,
            QStringLiteral("target_step_id=%1 は差戻し候補に含まれません。").arg(target_step_id),
            instance_id);
    return p;
}

// Only the status matters here. The current step is not looked up in the template, because a
// resubmission leaves the instance where the return put it.
Plan plan_resubmit(Connection& db, qint64 instance_id,
                   const std::optional<CaseWorkflowInstance>& seen) {
    Plan p;
    if (!load_instance(db, instance_id, seen, p)) return p;
    if (p.inst.status != InstanceStatus::RETURNED)
        p.failure =
            fail(RuntimeErrorCode::INVALID_INSTANCE_STATUS,
                 QStringLiteral("instance.status='%1' では再送できません (returned からのみ可)。")
                     .arg(p.inst.status),
                 instance_id);
    return p;
}

Plan plan_cancel(Connection& db, qint64 instance_id,
                 const std::optional<CaseWorkflowInstance>& seen) {
    Plan p;
    if (!load_instance(db, instance_id, seen, p)) return p;
    // Names the two finished states instead of using is_running, so an instance in any other state
    // can be cancelled, even when its current step can't be resolved.
    if (p.inst.status == InstanceStatus::COMPLETED || p.inst.status == InstanceStatus::CANCELLED)
        p.failure =
            fail(RuntimeErrorCode::INVALID_INSTANCE_STATUS,
                 QStringLiteral("instance.status='%1' は既に終了状態です。").arg(p.inst.status),
                 instance_id);
    return p;
}

// Takes the instance as it was before the move and writes on the same connection as the update, so
// the log row and the change are committed or rolled back together.
qint64 write_log(Connection& db, const CaseWorkflowInstance& inst, const QString& action,
                 std::optional<qint64> from, std::optional<qint64> to, const Actor& actor,
                 const QString& comment, const QString& metadata) {
    CaseWorkflowLog row;
    row.workflow_instance_id = inst.id;
    row.case_id = inst.case_id;
    row.action_type = action;
    row.from_step_id = from;
    row.to_step_id = to;
    row.actor_user_id = actor_id(actor);
    row.actor_role = actor_role(actor);
    row.comment = comment;
    row.metadata_json = metadata;
    return CaseWorkflowLogRepo::insert(db, row);
}

// Leaves ok and the error fields at the record's defaults. The status comes from the caller
// because p.inst still holds the values read before the move.
ActionResult success(const Plan& p, std::optional<qint64> previous, std::optional<qint64> next,
                     const QString& status, qint64 log_id) {
    ActionResult r;
    r.instance_id = p.inst.id;
    r.previous_step_id = previous;
    r.new_step_id = next;
    r.new_status = status;
    r.log_id = log_id;
    return r;
}

ActionResult apply_approve(Connection& db, const Plan& p, const Actor& actor,
                           const QString& comment, const Metadata& metadata) {
    // When the approval is not final, target is set, because plan_approve fails if there is no
    // next step. Dereferencing it is valid only for a plan without a failure.
    const std::optional<qint64> next =
        p.final_advance ? std::nullopt : std::optional<qint64>(p.target->id);
    const QString status =
        p.final_advance ? InstanceStatus::COMPLETED : InstanceStatus::IN_PROGRESS;
    // A final approval clears the current step, sets completed and marks the completion. Any other
    // approval moves to the next step and writes in_progress, which also brings a returned
    // instance back to normal running. From step 10 to 20, the log and the result both say 10 to
    // 20.
    CaseWorkflowInstanceRepo::update_current_step(db, p.inst.id, next);
    CaseWorkflowInstanceRepo::update_status(db, p.inst.id, status, p.final_advance);
    Metadata own = Metadata::object();
    own["is_final_advance"] = p.final_advance;
    const qint64 log_id = write_log(db, p.inst, WorkflowActionType::APPROVE, p.current->id, next,
                                    actor, comment, metadata_text(own, metadata));
    return success(p, p.current->id, next, status, log_id);
}

ActionResult apply_return(Connection& db, const Plan& p, const Actor& actor, const QString& comment,
                          const QString& expectation_type, const Metadata& metadata) {
    // The instance moves to the target at once and waits there as returned. Sent back from step 30
    // to step 10, it is stored on step 10 and the log row holds from 30, to 10.
    CaseWorkflowInstanceRepo::update_current_step(db, p.inst.id, p.target->id);
    CaseWorkflowInstanceRepo::update_status(db, p.inst.id, InstanceStatus::RETURNED);
    Metadata own = Metadata::object();
    // An empty type is left out of the metadata, so its key appears only when a value was given.
    if (!expectation_type.isEmpty()) own["expectation_type"] = expectation_type.toStdString();
    const qint64 log_id = write_log(db, p.inst, WorkflowActionType::RETURN, p.current->id,
                                    p.target->id, actor, comment, metadata_text(own, metadata));
    return success(p, p.current->id, p.target->id, InstanceStatus::RETURNED, log_id);
}

ActionResult apply_resubmit(Connection& db, const Plan& p, const Actor& actor,
                            const QString& comment, const QString& resubmission_type,
                            const Metadata& metadata) {
    CaseWorkflowInstanceRepo::update_status(db, p.inst.id, InstanceStatus::IN_PROGRESS);
    Metadata own = Metadata::object();
    if (!resubmission_type.isEmpty()) own["resubmission_type"] = resubmission_type.toStdString();
    // The step does not change, so from and to are the same in the log row and in the result; only
    // the status goes from returned to in_progress.
    const std::optional<qint64> step = p.inst.current_step_id;
    const qint64 log_id = write_log(db, p.inst, WorkflowActionType::RESUBMIT, step, step, actor,
                                    comment, metadata_text(own, metadata));
    return success(p, step, step, InstanceStatus::IN_PROGRESS, log_id);
}

ActionResult apply_cancel(Connection& db, const Plan& p, const Actor& actor, const QString& comment,
                          const Metadata& metadata) {
    // Marks the end of the instance but does not write the current step, unlike a final approval.
    // The log row and the result still give no next step, and the step left behind is recorded as
    // the from step.
    CaseWorkflowInstanceRepo::update_status(db, p.inst.id, InstanceStatus::CANCELLED, true);
    const std::optional<qint64> step = p.inst.current_step_id;
    const qint64 log_id = write_log(db, p.inst, WorkflowActionType::CANCEL, step, std::nullopt,
                                    actor, comment, metadata_text(Metadata::object(), metadata));
    return success(p, step, std::nullopt, InstanceStatus::CANCELLED, log_id);
}

// The configuration form of a move: preconditions on a read connection, then the same checks
// again under the write lock against what the first read saw, then the writes.
ActionResult run_move(
    const AppConfig& cfg, const char* op, qint64 instance_id,
    const std::optional<CaseWorkflowInstance>& seen,
    const std::function<Plan(Connection&, const std::optional<CaseWorkflowInstance>&)>& plan,
    const std::function<ActionResult(Connection&, const Plan&)>& apply) {
    // This first pass lets an ordinary refusal return without opening a write transaction. It runs
    // outside the try block, so only exceptions from the write phase turn into DB_ERROR.
    const Plan first = intake::readonly(cfg, [&](Connection& db) { return plan(db, seen); });
    if (first.failure) return *first.failure;
    try {
        return intake::with_retry(cfg, [&](Connection& db) {
            // The second plan compares with the row the first pass read, not with the caller's
            // seen record. The check is therefore active even when the caller passed none: if
            // another user approves between the two passes, this one ends in INSTANCE_CHANGED.
            const Plan again = plan(db, first.inst);
            // A refusal here is a normal return value, and nothing has been written yet at this
            // point.
            if (again.failure) return *again.failure;
            return apply(db, again);
        });
    } catch (const std::exception& e) {
        qCCritical(lcWorkflowRuntime).noquote()
            << QStringLiteral("%1 失敗\n%2").arg(QLatin1String(op), util::error_text(e));
        return fail(RuntimeErrorCode::DB_ERROR, util::error_text(e), instance_id);
    }
}

// tmpl and first_step hold real rows only when failure is empty.
struct CreatePlan {
    std::optional<InstanceCreateResult> failure;
    WorkflowTemplate tmpl;
    WorkflowStep first_step;
};

// Checks in the order instance, template, steps, and reports the first problem found. A case that
// already has an instance is refused whatever its state, so a completed or cancelled one also
// blocks a new start.
CreatePlan plan_create(Connection& db, qint64 case_id, qint64 template_id) {
    CreatePlan p;
    if (CaseWorkflowInstanceRepo::exists_by_case(db, case_id)) {
        p.failure = create_fail(
            RuntimeErrorCode::INSTANCE_ALREADY_EXISTS,
            QStringLiteral("case_id=%1 には既にインスタンスが存在します。").arg(case_id));
        return p;
    }
    std::optional<WorkflowTemplate> t = WorkflowTemplateRepo::get(db, template_id);
    if (!t) {
        p.failure =
            create_fail(RuntimeErrorCode::TEMPLATE_NOT_FOUND,
                        QStringLiteral("template_id=%1 が見つかりません。").arg(template_id));
        return p;
    }
    p.tmpl = *t;
    const std::vector<WorkflowStep> steps = WorkflowStepRepo::list_by_template(db, template_id);
    // Must come before front() below, which is undefined on an empty list.
    if (steps.empty()) {
        p.failure = create_fail(
            RuntimeErrorCode::TEMPLATE_HAS_NO_STEPS,
            QStringLiteral("テンプレート '%1' にはステップが設定されていません。").arg(t->name));
        return p;
    }
    p.first_step = steps_in_order(steps).front();
    return p;
}

InstanceCreateResult apply_create(Connection& db, qint64 case_id, const CreatePlan& p,
                                  const Actor& actor, const Metadata& metadata) {
    CaseWorkflowInstance inst;
    inst.case_id = case_id;
    inst.template_id = p.tmpl.id;
    inst.current_step_id = p.first_step.id;
    inst.status = InstanceStatus::IN_PROGRESS;
    inst.started_at = QDateTime::currentDateTime();
    // The new id has to be stored in the record before write_log runs, since the log row takes its
    // instance id from there.
    inst.id = CaseWorkflowInstanceRepo::insert(db, inst);
    Metadata own = Metadata::object();
    own["template_id"] = p.tmpl.id;
    own["template_key"] = p.tmpl.template_key.toStdString();
    // The first row of the history has no from step; its to step is the one the instance starts
    // on.
    write_log(db, inst, WorkflowActionType::INSTANCE_CREATED, std::nullopt, p.first_step.id, actor,
              QString(), metadata_text(own, metadata));
    InstanceCreateResult r;
    r.instance_id = inst.id;
    r.initial_step_id = p.first_step.id;
    return r;
}

}  // namespace

// Merges the service's own metadata with the caller's into the text stored in the log row. On the
// same key the caller's value wins: own {"a":1,"b":2} with caller {"b":3} gives {"a":1,"b":3}. A
// null caller value means none was given and keeps the own entries.
QString metadata_text(const Metadata& own, const Metadata& caller) {
    Metadata merged = own.is_object() ? own : Metadata::object();
    if (!caller.is_null()) {
        if (!caller.is_object()) {
            qCWarning(lcWorkflowRuntime).noquote()
                << QStringLiteral("workflow log metadata is not an object; stored as {}");
            // The own entries are dropped as well in this case; the row is still written.
            return QStringLiteral("{}");
        }
        for (auto it = caller.begin(); it != caller.end(); ++it) merged[it.key()] = it.value();
    }
    if (merged.empty()) return QStringLiteral("{}");
    try {
        // Metadata that can't be turned into text must not undo the move it describes, so the
        // exception ends here and an empty object is stored.
        return util::json_line(merged);
    } catch (const std::exception&) {
        return QStringLiteral("{}");
    }
}

// ---- create

InstanceCreateResult create_instance(Connection& db, qint64 case_id, qint64 template_id,
                                     const Actor& actor, const Metadata& metadata) {
    const CreatePlan p = plan_create(db, case_id, template_id);
    if (p.failure) return *p.failure;
    return apply_create(db, case_id, p, actor, metadata);
}

InstanceCreateResult create_instance(const AppConfig& cfg, qint64 case_id, qint64 template_id,
                                     const Actor& actor, const Metadata& metadata) {
    const CreatePlan first = intake::readonly(
        cfg, [&](Connection& db) { return plan_create(db, case_id, template_id); });
    if (first.failure) return *first.failure;
    try {
        // Plans again from scratch inside the write transaction, so an instance created since the
        // first read gives INSTANCE_ALREADY_EXISTS, and the template and its first step are taken
        // as they are now.
        return intake::with_retry(cfg, [&](Connection& db) {
            return create_instance(db, case_id, template_id, actor, metadata);
        });
    } catch (const std::exception& e) {
        qCCritical(lcWorkflowRuntime).noquote()
            << QStringLiteral("create_instance 失敗\n%1").arg(util::error_text(e));
        return create_fail(RuntimeErrorCode::DB_ERROR, util::error_text(e));
    }
}

// ---- reads

std::optional<CaseWorkflowInstance> get_instance(Connection& db, qint64 instance_id) {
    return CaseWorkflowInstanceRepo::get(db, instance_id);
}
std::optional<CaseWorkflowInstance> get_instance(const AppConfig& cfg, qint64 instance_id) {
    return CaseWorkflowInstanceRepo::get(cfg, instance_id);
}

std::optional<CaseWorkflowInstance> get_instance_by_case(Connection& db, qint64 case_id) {
    return CaseWorkflowInstanceRepo::get_by_case(db, case_id);
}
std::optional<CaseWorkflowInstance> get_instance_by_case(const AppConfig& cfg, qint64 case_id) {
    return CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
}

// Empty for an unknown instance, for one without a current step, as after a final approval, and
// for a step that is no longer in the template. Callers that must tell these apart need to read
// the instance.
std::optional<WorkflowStep> get_current_step(Connection& db, qint64 instance_id) {
    std::optional<CaseWorkflowInstance> inst = CaseWorkflowInstanceRepo::get(db, instance_id);
    if (!inst || !inst->current_step_id) return std::nullopt;
    return find_step(WorkflowStepRepo::list_by_template(db, inst->template_id),
                     inst->current_step_id);
}
std::optional<WorkflowStep> get_current_step(const AppConfig& cfg, qint64 instance_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get_current_step(db, instance_id); });
}

// Reads all steps and all instances once and joins them in memory, so showing many cases does not
// cost queries per case. The result is keyed by case id, which relies on there being one instance
// per case.
QHash<qint64, CasePosition> read_case_positions(Connection& db) {
    QHash<qint64, std::vector<WorkflowStep>> by_template;
    for (WorkflowStep& s : WorkflowStepRepo::list_all(db))
        by_template[s.template_id].push_back(std::move(s));
    QHash<qint64, CasePosition> out;
    for (CaseWorkflowInstance& inst : CaseWorkflowInstanceRepo::list_all(db)) {
        CasePosition p;
        // A template without steps yields an empty list from value(), so current stays empty while
        // the instance is still reported.
        if (inst.current_step_id)
            p.current = find_step(by_template.value(inst.template_id), inst.current_step_id);
        p.instance = std::move(inst);
        out.insert(p.instance.case_id, std::move(p));
    }
    return out;
}

// Goes by step order alone and looks at neither the status nor the step type. For a final approval
// step it can name a later step, although approve would complete the instance there.
std::optional<WorkflowStep> get_next_step(Connection& db, qint64 instance_id) {
    std::optional<CaseWorkflowInstance> inst = CaseWorkflowInstanceRepo::get(db, instance_id);
    if (!inst || !inst->current_step_id) return std::nullopt;
    const std::vector<WorkflowStep> steps =
        WorkflowStepRepo::list_by_template(db, inst->template_id);
    std::optional<WorkflowStep> current = find_step(steps, inst->current_step_id);
    if (!current) return std::nullopt;
    return next_after(steps, *current);
}
std::optional<WorkflowStep> get_next_step(const AppConfig& cfg, qint64 instance_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get_next_step(db, instance_id); });
}

// Does not check the status, so a list here is no promise that return_to will accept the move; a
// cancelled instance that still has its step can yield candidates.
std::vector<WorkflowStep> get_return_candidates(Connection& db, qint64 instance_id) {
    std::optional<CaseWorkflowInstance> inst = CaseWorkflowInstanceRepo::get(db, instance_id);
    if (!inst || !inst->current_step_id) return {};
    const std::vector<WorkflowStep> steps =
        WorkflowStepRepo::list_by_template(db, inst->template_id);
    std::optional<WorkflowStep> current = find_step(steps, inst->current_step_id);
    if (!current) return {};
    return candidates_of(db, *inst, steps, *current);
}
std::vector<WorkflowStep> get_return_candidates(const AppConfig& cfg, qint64 instance_id) {
    return intake::readonly(cfg,
                            [&](Connection& db) { return get_return_candidates(db, instance_id); });
}

std::vector<CaseWorkflowLog> list_history(Connection& db, qint64 instance_id) {
    return CaseWorkflowLogRepo::list_by_instance(db, instance_id);
}
std::vector<CaseWorkflowLog> list_history(const AppConfig& cfg, qint64 instance_id) {
    return CaseWorkflowLogRepo::list_by_instance(cfg, instance_id);
}
// Needs no instance id, because write_log stores the case id in each row next to the instance id.
std::vector<CaseWorkflowLog> list_history_by_case(Connection& db, qint64 case_id) {
    return CaseWorkflowLogRepo::list_by_case(db, case_id);
}
std::vector<CaseWorkflowLog> list_history_by_case(const AppConfig& cfg, qint64 case_id) {
    return CaseWorkflowLogRepo::list_by_case(cfg, case_id);
}

// ---- moves

ActionResult approve(Connection& db, qint64 instance_id, const Actor& actor, const QString& comment,
                     const Metadata& metadata, const std::optional<CaseWorkflowInstance>& seen) {
    const Plan p = plan_approve(db, instance_id, seen);
    if (p.failure) return *p.failure;
    return apply_approve(db, p, actor, comment, metadata);
}
ActionResult approve(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                     const QString& comment, const Metadata& metadata,
                     const std::optional<CaseWorkflowInstance>& seen) {
    // The plan lambda must pass on its parameter s and not the captured seen, because run_move
    // gives it a different record on the second pass. Capturing by reference works as both lambdas
    // are called before run_move returns.
    return run_move(
        cfg, "approve", instance_id, seen,
        [&](Connection& db, const auto& s) { return plan_approve(db, instance_id, s); },
        [&](Connection& db, const Plan& p) {
            return apply_approve(db, p, actor, comment, metadata);
        });
}

ActionResult return_to(Connection& db, qint64 instance_id, qint64 target_step_id,
                       const Actor& actor, const QString& comment, const QString& expectation_type,
                       const Metadata& metadata, const std::optional<CaseWorkflowInstance>& seen) {
    const Plan p = plan_return(db, instance_id, target_step_id, seen);
    if (p.failure) return *p.failure;
    return apply_return(db, p, actor, comment, expectation_type, metadata);
}
ActionResult return_to(const AppConfig& cfg, qint64 instance_id, qint64 target_step_id,
                       const Actor& actor, const QString& comment, const QString& expectation_type,
                       const Metadata& metadata, const std::optional<CaseWorkflowInstance>& seen) {
    // The return rules are read again on the second pass, so a target whose rule was withdrawn in
    // the meantime is refused under the write lock.
    return run_move(
        cfg, "return_to", instance_id, seen,
        [&](Connection& db, const auto& s) {
            return plan_return(db, instance_id, target_step_id, s);
        },
        [&](Connection& db, const Plan& p) {
            return apply_return(db, p, actor, comment, expectation_type, metadata);
        });
}

ActionResult resubmit(Connection& db, qint64 instance_id, const Actor& actor,
                      const QString& comment, const QString& resubmission_type,
                      const Metadata& metadata, const std::optional<CaseWorkflowInstance>& seen) {
    const Plan p = plan_resubmit(db, instance_id, seen);
    if (p.failure) return *p.failure;
    return apply_resubmit(db, p, actor, comment, resubmission_type, metadata);
}
ActionResult resubmit(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                      const QString& comment, const QString& resubmission_type,
                      const Metadata& metadata, const std::optional<CaseWorkflowInstance>& seen) {
    // If someone else resubmits between the two passes, the stored status no longer matches the
    // first read, so this call gets INSTANCE_CHANGED and adds no second log row.
    return run_move(
        cfg, "resubmit", instance_id, seen,
        [&](Connection& db, const auto& s) { return plan_resubmit(db, instance_id, s); },
        [&](Connection& db, const Plan& p) {
            return apply_resubmit(db, p, actor, comment, resubmission_type, metadata);
        });
}

ActionResult cancel_instance(Connection& db, qint64 instance_id, const Actor& actor,
                             const QString& comment, const Metadata& metadata,
                             const std::optional<CaseWorkflowInstance>& seen) {
    const Plan p = plan_cancel(db, instance_id, seen);
    if (p.failure) return *p.failure;
    return apply_cancel(db, p, actor, comment, metadata);
}
ActionResult cancel_instance(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                             const QString& comment, const Metadata& metadata,
                             const std::optional<CaseWorkflowInstance>& seen) {
    // A cancel that loses to another move between the passes is refused too, even if the instance
    // could still be cancelled, so the user decides again on the new state.
    return run_move(
        cfg, "cancel_instance", instance_id, seen,
        [&](Connection& db, const auto& s) { return plan_cancel(db, instance_id, s); },
        [&](Connection& db, const Plan& p) {
            return apply_cancel(db, p, actor, comment, metadata);
        });
}

}  // namespace varrow::workflow
