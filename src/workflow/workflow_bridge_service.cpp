/*
 * Keeps two records of one case in step: the request status held by intake and the step of an
 * attached workflow instance. A new request may get an instance; a status change made outside the
 * workflow is logged and carried over by approving steps until the instance has caught up; a
 * return moves the instance and writes the intake rows in one transaction. Ranks for statuses and
 * steps decide how far to move. The repair re-runs a follow-up that a crash cut off, guided by the
 * status history. Engine rows follow the commit, and their failures become warnings.
 */
#include "workflow/workflow_bridge_service.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <functional>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "engine/decision_memo/service.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/models.h"
#include "intake/pending_copies.h"
#include "intake/repair_marks.h"
#include "intake/repository.h"
#include "util/errors.h"
#include "util/sql.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

Q_LOGGING_CATEGORY(lcWorkflowBridge, "workflow_bridge_service")

namespace varrow::workflow {

namespace {

using intake::Connection;
using intake::Status;
using util::Json;

// The acting session: the logged-in one when there is one (the service trusts the session,
// not its caller), else what the caller handed in.
Actor acting(const Actor& given) {
    if (std::optional<access::UserSession> s = access::get_current_session()) return s;
    return given;
}

std::optional<qint64> actor_id(const Actor& a) {
    if (a && a->user_id != 0) return a->user_id;
    return std::nullopt;
}

QString actor_role(const Actor& a) { return a ? a->primary_role : QString(); }

QString none_or(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("None");
}

// Builds the row but does not store it, so each caller can insert it in the transaction that makes
// the move. The from and to steps are equal for a row that notes a status change without moving
// the instance.
CaseWorkflowLog log_row(const CaseWorkflowInstance& inst, const QString& action,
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
    return row;
}

bool is_decision_step(const WorkflowStep& s) {
    return s.step_type == StepType::APPROVAL || s.step_type == StepType::FINAL_APPROVAL;
}

// Serves two readers: the warning template, whose %1 takes the error text, goes to the log, and
// the returned sentence goes back to the caller. An error of type E with the text locked and the
// prefix "transition_log sync skipped: " gives "transition_log sync skipped: E: locked".
QString mirror_failure(const char* prefix, const char* warning, const std::exception& e) {
    qCWarning(lcWorkflowBridge).noquote() << QString::fromLatin1(warning).arg(util::error_text(e));
    return QString::fromLatin1(prefix) + util::error_type_name(e) + QStringLiteral(": ") +
           util::error_text(e);
}

// One engine row in a session of its own.
template <typename Row>
void add_engine_row(Row& row, const std::function<void(engine::Session&, Row&)>& prepare = {}) {
    // prepare runs between begin and insert, so a value it derives from the table, such as the
    // next version number, belongs to the same transaction as the row. An exception leaves before
    // the commit and is caught by the calling mirror function.
    std::unique_ptr<engine::Session> s = engine::SessionLocal();
    s->begin();
    if (prepare) prepare(*s, row);
    engine::insert_record(s->db(), row);
    s->commit();
}

// ---- draft skip

void advance_past_draft_step_on_attach(const intake::AppConfig& cfg, qint64 instance_id,
                                       const QString& request_id, const Actor& actor) {
    // Moves a freshly attached instance off a draft step. The first later step that is not a draft
    // is taken in one move with one log row: with DRAFT at 1, DRAFT at 2 and REVIEW at 3, the
    // instance goes from 1 to 3. An instance standing on another type of step, or one with nothing
    // but drafts after it, is left as it is.
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get(cfg, instance_id);
        if (!inst || !inst->current_step_id) return;
        const std::vector<WorkflowStep> steps =
            steps_in_order(WorkflowStepRepo::list_by_template(cfg, inst->template_id));
        const std::optional<WorkflowStep> current = find_step(steps, inst->current_step_id);
        if (!current || current->step_type != StepType::DRAFT) return;
        const WorkflowStep* target = nullptr;
        for (const WorkflowStep& s : steps) {
            if (s.step_order > current->step_order && s.step_type != StepType::DRAFT) {
                target = &s;
                break;
            }
        }
        if (!target) return;

        Json meta = Json::object();
        meta["trigger"] = "auto_attach_skip_draft";
        meta["request_id_text"] = request_id.toStdString();
        meta["from_step_type"] = current->step_type.toStdString();
        meta["to_step_type"] = target->step_type.toStdString();
        meta["from_step_key"] = current->step_key.toStdString();
        meta["to_step_key"] = target->step_key.toStdString();
        const bool moved = intake::with_retry(cfg, [&](Connection& db) {
            // Someone may have moved the instance since it was read.
            const std::optional<CaseWorkflowInstance> now =
                CaseWorkflowInstanceRepo::get(db, instance_id);
            // Step and status must both be as first read. Otherwise the target was chosen from an
            // outdated position, and writing it could pull the instance back from where someone
            // else has put it.
            if (!now || now->current_step_id != inst->current_step_id ||
                now->status != inst->status)
                return false;
            CaseWorkflowInstanceRepo::update_current_step(db, instance_id, target->id);
            CaseWorkflowLogRepo::insert(
                db, log_row(*inst, WorkflowActionType::SUBMIT, current->id, target->id, actor,
                            QStringLiteral("Tamblin 登録時に DRAFT ステップを自動スキップ"),
                            metadata_text(meta, Metadata::object())));
            return true;
        });
        if (!moved) return;
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "auto_attach DRAFT skip: instance_id=%1 from_step=%2(%3) to_step=%4(%5) "
                   "request_id=%6")
                   .arg(QString::number(instance_id), current->step_key, current->step_type,
                        target->step_key, target->step_type, request_id);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "advance_past_draft_step_on_attach failed (non-fatal): %1 (instance_id=%2, "
                   "request_id=%3)")
                   .arg(util::error_text(e), QString::number(instance_id), request_id);
    }
}

}  // namespace

// ---- tables

std::optional<QString> provisional_status_for_step_type(const QString& t) {
    // The status matched to a step by its type alone. Of the known types only APPROVAL differs
    // from legacy_status_for_step_after_approve: it is LEGAL_MANAGER_REVIEW here and
    // READY_FOR_APPROVAL there. An unknown type gives none here, where the other falls back to
    // IN_REVIEW.
    if (t == StepType::DRAFT) return Status::RECEIVED;
    if (t == StepType::REVIEW || t == StepType::CUSTOM) return Status::IN_REVIEW;
    if (t == StepType::APPROVAL) return Status::LEGAL_MANAGER_REVIEW;
    if (t == StepType::FINAL_APPROVAL) return Status::READY_FOR_APPROVAL;
    if (t == StepType::AUDIT) return Status::COMPLETED;
    return std::nullopt;
}

// Not the exact inverse of the table above: seven statuses share five step types.
// REQUESTER_WAITING joins RECEIVED on DRAFT and LEGAL_QUESTION joins IN_REVIEW on REVIEW, while
// CUSTOM is never an answer.
std::optional<QString> map_legacy_status_to_step_type(const QString& s) {
    if (s == Status::RECEIVED || s == Status::REQUESTER_WAITING) return StepType::DRAFT;
    if (s == Status::IN_REVIEW || s == Status::LEGAL_QUESTION) return StepType::REVIEW;
    if (s == Status::LEGAL_MANAGER_REVIEW) return StepType::APPROVAL;
    if (s == Status::READY_FOR_APPROVAL) return StepType::FINAL_APPROVAL;
    if (s == Status::COMPLETED) return StepType::AUDIT;
    return std::nullopt;
}

// Places the statuses of the forward path on a line from 0 to 4, to be compared with
// step_legacy_rank. REQUESTER_WAITING and LEGAL_QUESTION have no rank: as a new status they
// advance nothing, and as an old status advance_after_status_change counts them as -1, so a ranked
// status after them is a move forward.
std::optional<int> legacy_rank(const QString& s) {
    if (s == Status::RECEIVED) return 0;
    if (s == Status::IN_REVIEW) return 1;
    if (s == Status::LEGAL_MANAGER_REVIEW) return 2;
    if (s == Status::READY_FOR_APPROVAL) return 3;
    if (s == Status::COMPLETED) return 4;
    return std::nullopt;
}

// Puts a step on the same scale as legacy_rank. The approval steps need the whole template: with
// REVIEW, APPROVAL A, APPROVAL B and FINAL_APPROVAL in order, the ranks are 1, 2, 3 and 3. CUSTOM
// and unknown types rank as a review, 1.
int step_legacy_rank(const WorkflowStep& step, const std::vector<WorkflowStep>& steps) {
    const QString& t = step.step_type;
    if (t == StepType::DRAFT) return 0;
    if (t == StepType::REVIEW) return 1;
    if (t == StepType::FINAL_APPROVAL) return 3;
    if (t == StepType::AUDIT) return 4;
    if (t != StepType::APPROVAL) return 1;
    // The first approval step stands for the legal manager's review, later ones for approval.
    for (const WorkflowStep& s : steps_in_order(steps))
        if (s.step_type == StepType::APPROVAL) return s.id == step.id ? 2 : 3;
    // Reached when the list holds no approval step at all, which means the step asked about is
    // missing from it.
    return 2;
}

// Counts code points rather than UTF-16 units, so a character outside the basic plane counts once
// and is never cut in half. A text of 60 stays as it is; one of 61 becomes its first 60 and the
// ellipsis.
QString shorten_status_comment(const QString& text) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= 60) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 60) +
           QStringLiteral("…");
}

QString return_expectation_label(const QString& e) {
    if (e == intake::RevisionExpectation::MUST_REVISE) return QStringLiteral("要修正");
    if (e == intake::RevisionExpectation::EXPLANATION_OK) return QStringLiteral("説明可");
    if (e == intake::RevisionExpectation::EITHER_OK) return QStringLiteral("どちら可");
    return QString();
}

// ---- status after a workflow approval

QString _derive_legacy_status_after_approve(const intake::AppConfig& cfg, qint64 instance_id,
                                            const std::optional<QString>& new_instance_status,
                                            const std::optional<qint64>& new_step_id) {
    // A completed instance wins over any step. After that each gap, whether no new step, no
    // instance, a step missing from the template or a failed read, ends in IN_REVIEW, so the
    // caller gets a status in each case.
    if (new_instance_status == InstanceStatus::COMPLETED) return Status::COMPLETED;
    if (!new_step_id) return Status::IN_REVIEW;
    std::optional<WorkflowStep> step;
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get(cfg, instance_id);
        if (!inst) return Status::IN_REVIEW;
        step = find_step(WorkflowStepRepo::list_by_template(cfg, inst->template_id), new_step_id);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("legacy status 導出時のステップ参照に失敗: %1 (fallback=IN_REVIEW)")
                   .arg(util::error_text(e));
        return Status::IN_REVIEW;
    }
    if (!step) return Status::IN_REVIEW;
    return legacy_status_for_step_after_approve(step->step_type);
}

QString legacy_status_for_step_after_approve(const QString& t) {
    if (t == StepType::APPROVAL || t == StepType::FINAL_APPROVAL) return Status::READY_FOR_APPROVAL;
    if (t == StepType::DRAFT) return Status::RECEIVED;
    if (t == StepType::AUDIT) return Status::COMPLETED;
    return Status::IN_REVIEW;
}

// ---- attachment

InstanceCreateResult attach_to_case(const intake::AppConfig& cfg, qint64 case_id,
                                    qint64 template_id, const Actor& actor,
                                    const Metadata& metadata) {
    return create_instance(cfg, case_id, template_id, actor, metadata);
}

std::optional<InstanceCreateResult> auto_attach_if_enabled(const intake::AppConfig& cfg,
                                                           const QString& request_id,
                                                           const Actor& actor) {
    // The answer has three forms: none when attaching was switched off, found no template or no
    // case, or raised; a result with its error code when the attachment was refused; and a
    // successful result. Standard exceptions are caught here, so the caller has only these forms
    // to handle.
    try {
        const WorkflowRuntimeSettings settings = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
        if (!settings.auto_attach_enabled) return std::nullopt;
        std::optional<qint64> template_id = settings.auto_attach_template_id;
        if (!template_id) {
            if (const std::optional<WorkflowTemplate> def = WorkflowTemplateRepo::get_default(cfg))
                template_id = def->id;
        }
        if (!template_id) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("auto_attach skipped: no default template (request_id=%1)")
                       .arg(request_id);
            return std::nullopt;
        }
        // The instance is tied to the numeric row id of the request, while callers know the text
        // id, so it is translated first. A missing row is logged and ends the attempt.
        const std::optional<qint64> case_id = intake::readonly(
            cfg, [&](Connection& db) { return intake::RequestRepo::get_row_id(db, request_id); });
        if (!case_id) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("auto_attach skipped: case not found (request_id=%1)")
                       .arg(request_id);
            return std::nullopt;
        }
        Json meta = Json::object();
        meta["trigger"] = "auto_attach";
        meta["request_id_text"] = request_id.toStdString();
        const InstanceCreateResult r = attach_to_case(cfg, *case_id, *template_id, actor, meta);
        if (!r.ok || !r.instance_id) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("auto_attach failed (non-fatal): request_id=%1 code=%2 msg=%3")
                       .arg(request_id, r.error_code, r.error_message);
            return r;
        }
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral("auto_attach success: request_id=%1 instance_id=%2 template_id=%3")
                   .arg(request_id, QString::number(*r.instance_id), QString::number(*template_id));
        // Needs the instance id from the attachment and therefore comes last. It logs its own
        // failures, so r is returned unchanged whether or not the draft step was skipped.
        advance_past_draft_step_on_attach(cfg, *r.instance_id, request_id, actor);
        return r;
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("auto_attach_if_enabled raised (non-fatal): %1 (request_id=%2)")
                   .arg(util::error_text(e), request_id);
        return std::nullopt;
    }
}

// ---- after a status change made outside the workflow

namespace {

// The metadata of a status_synced row, with the keys of `extra` after its own.
QString status_synced_metadata(const intake::AppConfig& cfg, qint64 case_id,
                               const QString& old_status, const QString& new_status,
                               const Json& extra = Json::object()) {
    // check_invariant takes the configuration and not a connection, so this text is built before a
    // write transaction is opened; the callers then reuse it for each lock retry.
    Json meta = Json::object();
    meta["old_status"] = old_status.toStdString();
    meta["new_status"] = new_status.toStdString();
    const std::optional<QString> estimated = map_legacy_status_to_step_type(new_status);
    meta["estimated_step_type"] = estimated ? Json(estimated->toStdString()) : Json(nullptr);
    try {
        // The violations are an extra: when the check fails, the row is still written without
        // them.
        const InvariantReport report = check_invariant(cfg, case_id);
        if (!report.violations.empty()) {
            Json codes = Json::array();
            for (const InvariantViolation& v : report.violations)
                codes.push_back(v.code.toStdString());
            meta["invariant_violations"] = codes;
        }
    } catch (const std::exception& e) {
        qCDebug(lcWorkflowBridge).noquote()
            << QStringLiteral("notify_status_changed: invariant enrichment skipped: %1")
                   .arg(util::error_text(e));
    }
    // Copied last, so a key of extra that repeats one of the keys above would replace its value.
    // The repair passes its trigger and the history row id this way.
    for (const auto& [key, value] : extra.items()) meta[key] = value;
    return metadata_text(meta, Metadata::object());
}

// Inserts a status_synced row at the step the case's instance stands on now, in the caller's
// write transaction; false without an instance.
bool insert_status_synced(Connection& db, qint64 case_id, const Actor& who,
                          const QString& metadata) {
    const std::optional<CaseWorkflowInstance> inst =
        CaseWorkflowInstanceRepo::get_by_case(db, case_id);
    if (!inst) return false;
    // From and to are the same step: the row notes a change of status, and the instance itself is
    // not touched.
    CaseWorkflowLogRepo::insert(
        db, log_row(*inst, WorkflowActionType::STATUS_SYNCED, inst->current_step_id,
                    inst->current_step_id, who, QString(), metadata));
    return true;
}

// The status_synced row of notify_status_changed.
void record_status_synced(const intake::AppConfig& cfg, qint64 case_id, const QString& old_status,
                          const QString& new_status, const Actor& who) {
    const QString metadata = status_synced_metadata(cfg, case_id, old_status, new_status);
    // The step as it stands under the write lock.
    intake::with_retry(cfg,
                       [&](Connection& db) { insert_status_synced(db, case_id, who, metadata); });
}

// The advance of sync_workflow_after_legacy_transition for `who`. A decision step is approved
// only for its assignee; `for_nobody` (the crash repair, which acts for no user) approves none.
void advance_after_status_change(const intake::AppConfig& cfg, qint64 case_id,
                                 const QString& old_status, const QString& new_status,
                                 const Actor& who, bool for_nobody) {
    // Approves step after step until the instance ranks as high as the new status. From RECEIVED
    // to READY_FOR_APPROVAL the target is 3; on DRAFT, REVIEW, APPROVAL and FINAL_APPROVAL with
    // ranks 0, 1, 2 and 3, an instance on DRAFT takes up to three approvals and stops on
    // FINAL_APPROVAL without approving it.
    const std::optional<int> target = legacy_rank(new_status);
    const int old_rank = legacy_rank(old_status).value_or(-1);
    // A new status without a rank, of the same rank or of a lower one leaves the instance alone.
    // From REQUESTER_WAITING to IN_REVIEW the test compares 1 with -1 and goes on.
    if (!target || *target <= old_rank) return;
    const std::optional<CaseWorkflowInstance> first =
        CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
    if (!first || !first->current_step_id) return;
    // The steps are read once for the whole loop, while the instance is read anew in each pass
    // because approve may have moved it.
    const std::vector<WorkflowStep> steps =
        WorkflowStepRepo::list_by_template(cfg, first->template_id);

    bool reached = false;
    int advanced = 0;
    // One pass more than the limit: after the last permitted approval the extra pass only checks
    // whether the target was reached, and leaves before approving again.
    for (int pass = 1; pass <= MAX_STEPS + 1; ++pass) {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get(cfg, first->id);
        if (!inst || !inst->current_step_id) return;
        const std::optional<WorkflowStep> current = find_step(steps, inst->current_step_id);
        if (!current) return;
        // A higher rank counts as reached too, because a template may lack a step of the exact
        // rank. With REVIEW followed by FINAL_APPROVAL and a target of 2, the loop approves REVIEW
        // and stops at rank 3.
        if (step_legacy_rank(*current, steps) >= *target) {
            reached = true;
            break;
        }
        if (pass > MAX_STEPS) break;
        // A decision is its assignee's: a status set from outside never makes it for them.
        if (is_decision_step(*current) &&
            (for_nobody || (who && !user_matches_step_assignee(who, current)))) {
            // Stopping here does not touch the status change: the request keeps its new status,
            // and the instance stays on the decision step until its assignee acts.
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral(
                       "sync_workflow_after_legacy_transition: stopped before %1 step %2: "
                       "user_id=%3 is not its assignee (case_db_id=%4, legacy %5 -> %6)")
                       .arg(current->step_type, current->step_key,
                            who ? QString::number(who->user_id) : QStringLiteral("None"),
                            QString::number(case_id), old_status, new_status);
            return;
        }
        Json meta = Json::object();
        meta["trigger"] = "legacy_status_sync";
        meta["old_legacy_status"] = old_status.toStdString();
        meta["new_legacy_status"] = new_status.toStdString();
        meta["iteration"] = pass;
        const ActionResult r = approve(
            cfg, inst->id, who, QStringLiteral("legacy sync: %1 -> %2").arg(old_status, new_status),
            meta, inst);
        // The first refusal ends the loop. Approvals from earlier passes are not undone, so the
        // instance may stop part of the way.
        if (!r.ok) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral(
                       "sync_workflow_after_legacy_transition: approve failed (non-fatal): "
                       "case_db_id=%1 code=%2 msg=%3")
                       .arg(QString::number(case_id), r.error_code, r.error_message);
            return;
        }
        ++advanced;
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "workflow advanced via legacy sync: case_db_id=%1 step %2 -> %3  (legacy "
                   "%4 -> %5, iter=%6)")
                   .arg(QString::number(case_id), QString::number(current->id),
                        none_or(r.new_step_id), old_status, new_status, QString::number(pass));
    }
    // The other ways out of the loop return directly or set reached, so this warns only when the
    // limit cut the loop short.
    if (!reached && advanced == MAX_STEPS)
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("sync loop hit MAX_STEPS (%1): case_db_id=%2 (legacy %3 -> %4)")
                   .arg(QString::number(MAX_STEPS), QString::number(case_id), old_status,
                        new_status);
}

}  // namespace

void notify_status_changed(const intake::AppConfig& cfg, qint64 case_id, const QString& old_status,
                           const QString& new_status, const Actor& actor) {
    try {
        // A look without the write lock lets a case without an instance leave before the invariant
        // check and the transaction. insert_status_synced looks again under the lock, so an
        // instance gone in between just yields no row.
        if (!CaseWorkflowInstanceRepo::get_by_case(cfg, case_id)) return;
        record_status_synced(cfg, case_id, old_status, new_status, acting(actor));
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("workflow_bridge_service.notify_status_changed skipped: %1")
                   .arg(util::error_text(e));
    }
}

void sync_workflow_after_legacy_transition(const intake::AppConfig& cfg, qint64 case_id,
                                           const QString& old_status, const QString& new_status,
                                           const Actor& actor) {
    try {
        // A logged-in session replaces the actor passed in, and the false lets decision steps be
        // approved for their assignee. Errors end in the handler below, so the caller's status
        // change, made before this call, is not affected.
        advance_after_status_change(cfg, case_id, old_status, new_status, acting(actor), false);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("sync_workflow_after_legacy_transition raised (non-fatal): %1")
                   .arg(util::error_text(e));
    }
}

// ---- after a crash between a status change and its sync

namespace {

// Stored in the metadata of each repair's log row and compared by repaired_for. With another text
// the records already stored would no longer be recognised, and their history rows could be
// repaired and recorded again.
const char* const REPAIR_TRIGGER = "status_repair";

// Kept inside a function so that it is built on first use, whatever the order in which source
// files are initialised. It is empty until set_repair_checkpoint_for_tests fills it; repair_case
// calls it after its checks and before its moves.
std::function<void()>& repair_checkpoint() {
    static std::function<void()> checkpoint;
    return checkpoint;
}

// The reset of reset_workflow_to_initial_step_if_attached, for `who` as given.
bool reset_to_first_step(const intake::AppConfig& cfg, qint64 case_id, const Actor& who,
                         const QString& comment) {
    // Answers true only when this call moved the instance. No instance, a template without steps,
    // a position already reset and an error each give false.
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        if (!inst) return false;
        const std::vector<WorkflowStep> steps =
            WorkflowStepRepo::list_by_template(cfg, inst->template_id);
        if (steps.empty()) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral(
                       "reset_workflow_to_initial_step_if_attached: template has no steps "
                       "(case_db_id=%1 template_id=%2)")
                       .arg(QString::number(case_id), QString::number(inst->template_id));
            return false;
        }
        const WorkflowStep first = steps_in_order(steps).front();
        std::optional<qint64> previous;
        const bool reset = intake::with_retry(cfg, [&](Connection& db) {
            // Decided on the instance as it stands under the write lock.
            const std::optional<CaseWorkflowInstance> now =
                CaseWorkflowInstanceRepo::get(db, inst->id);
            if (!now) return false;
            // Both parts must hold. An instance on the first step that is still in progress is set
            // to RETURNED, whereas one already returned there gets no second log row, so a
            // repeated reset changes nothing.
            if (now->current_step_id == first.id && now->status == InstanceStatus::RETURNED)
                return false;
            // Taken before the update below overwrites it, for the log row here and the message
            // after the commit. A lock retry runs the lambda again and sets it afresh.
            previous = now->current_step_id;
            CaseWorkflowInstanceRepo::update_current_step(db, now->id, first.id);
            // Position, status and log row are written in one transaction, so an instance is not
            // left on the first step with its old status.
            CaseWorkflowInstanceRepo::update_status(db, now->id, InstanceStatus::RETURNED);
            Json meta = Json::object();
            meta["trigger"] = "legal_return_to_sales";
            meta["reset_to_initial_step"] = true;
            meta["previous_step_id"] = previous ? Json(*previous) : Json(nullptr);
            CaseWorkflowLogRepo::insert(
                db,
                log_row(*now, WorkflowActionType::RETURN, previous, first.id, who,
                        comment.isEmpty() ? QStringLiteral("legal_return_to_sales による workflow "
                                                           "初期ステップ強制リセット")
                                          : comment,
                        metadata_text(meta, Metadata::object())));
            return true;
        });
        if (!reset) return false;
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "workflow reset to initial step: case_db_id=%1 instance_id=%2 from_step=%3 -> "
                   "initial_step=%4 (step_order=%5)")
                   .arg(QString::number(case_id), QString::number(inst->id), none_or(previous),
                        QString::number(first.id), QString::number(first.step_order));
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "reset_workflow_to_initial_step_if_attached raised (non-fatal): %1 "
                   "(case_db_id=%2)")
                   .arg(util::error_text(e), QString::number(case_id));
        return false;
    }
}

// The fields of the newest status change that the repair needs: the id names the change in the
// repair's record, the two statuses drive the advance, and the comment tells whether the change
// was a return by legal.
struct HistoryRow {
    qint64 id = 0;
    QString old_status;
    QString new_status;
    QString comment;
};

// True when a repair already ran for this history row: its status_synced row names it.
bool repaired_for(Connection& db, qint64 instance_id, qint64 history_id) {
    // Keyed by the history row, not by the case, so a later status change of the same case can be
    // repaired in its turn.
    for (const CaseWorkflowLog& row : CaseWorkflowLogRepo::list_by_instance(db, instance_id)) {
        if (row.action_type != WorkflowActionType::STATUS_SYNCED) continue;
        // Parsed without exceptions: damaged text gives a discarded value, is_object answers
        // false, and the row is passed over instead of failing the repair.
        const Json meta = Json::parse(row.metadata_json.toStdString(), nullptr, false);
        if (meta.is_object() && meta.value("trigger", Json()) == REPAIR_TRIGGER &&
            meta.value("status_history_id", Json()) == history_id)
            return true;
    }
    return false;
}

// A return to the requester made by legal's return form, whose follow-up is the reset.
bool is_legal_return(const HistoryRow& row) {
    // execute_workflow_return begins its status comment with the same constant and adds the label
    // and memo behind it, hence the test on the start. REQUESTER_WAITING alone would not tell this
    // return from another way into that status.
    return row.new_status == Status::REQUESTER_WAITING &&
           row.comment.startsWith(LEGAL_RETURN_STATUS_COMMENT);
}

// The repair of one case; raises when a database cannot be read or written.
bool repair_case(const intake::AppConfig& cfg, qint64 case_id) {
    // Narrows down before it moves anything: an instance in progress, a status mismatch in the
    // invariant report, a newest history row, and no repair recorded for that row. True means this
    // call wrote the record, not that the instance reached the step for the status.
    const std::optional<CaseWorkflowInstance> inst =
        CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
    if (!inst || inst->status != InstanceStatus::IN_PROGRESS) return false;
    const InvariantReport report = check_invariant(cfg, case_id);
    const bool behind = std::any_of(
        report.violations.begin(), report.violations.end(),
        [](const InvariantViolation& v) { return v.code == InvariantCode::STATUS_MISMATCH; });
    if (!behind) return false;
    // Only the newest row counts: its new status is where the request was last put, and earlier
    // rows are not replayed one by one.
    const std::optional<HistoryRow> latest = intake::readonly(cfg, [&](Connection& db) {
        return util::query_one<HistoryRow>(
            db,
            QStringLiteral("SELECT id, old_status, new_status, comment FROM status_history "
                           "WHERE request_id = ? ORDER BY id DESC LIMIT 1"),
            [](const SQLite::Statement& st) {
                return HistoryRow{util::col_int(st, "id"), util::col_text(st, "old_status"),
                                  util::col_text(st, "new_status"), util::col_text(st, "comment")};
            },
            report.request_id_text);
    });
    // A first look without the write lock spares the lock for the cases already repaired.
    if (!latest || intake::readonly(
                       cfg, [&](Connection& db) { return repaired_for(db, inst->id, latest->id); }))
        return false;
    if (repair_checkpoint()) repair_checkpoint()();
    // What the change would have run: both are idempotent, so a second computer repairing the
    // same case at once finds nothing left to move.
    const bool reset = is_legal_return(*latest);
    // Both paths are called with no user. The public reset and sync would put the logged-in
    // session in its place, and the log would then name someone who did not act.
    if (reset)
        reset_to_first_step(cfg, case_id, std::nullopt, LEGAL_RETURN_RESET_COMMENT);
    else
        advance_after_status_change(cfg, case_id, latest->old_status, latest->new_status,
                                    std::nullopt, true);
    Json extra = Json::object();
    extra["trigger"] = REPAIR_TRIGGER;
    extra["status_history_id"] = latest->id;
    // Built after the move, so the violations it lists are those the repair left behind. A repair
    // that stopped before a decision step is recorded as well, which keeps the same history row
    // from being tried again.
    const QString metadata =
        status_synced_metadata(cfg, case_id, latest->old_status, latest->new_status, extra);
    // Whether the row was repaired and its record, under one write lock: one record per row.
    const bool recorded = intake::with_retry(cfg, [&](Connection& db) {
        return !repaired_for(db, inst->id, latest->id) &&
               insert_status_synced(db, case_id, std::nullopt, metadata);
    });
    // Another computer recorded the same history row since the first look; the repair is counted
    // there and not here.
    if (!recorded) return false;
    const QString text = reset
                             ? QStringLiteral(
                                   "差戻し後に初期ステップへ戻っていないワークフローを戻します: %1 "
                                   "(case_db_id=%2, legacy %3 -> %4)")
                             : QStringLiteral(
                                   "ステータスに追随していないワークフローを同期します: %1 "
                                   "(case_db_id=%2, legacy %3 -> %4)");
    qCWarning(lcWorkflowBridge).noquote() << text.arg(
        report.request_id_text, QString::number(case_id), latest->old_status, latest->new_status);
    return true;
}

}  // namespace

bool repair_workflow_behind_status(const intake::AppConfig& cfg, qint64 case_id) {
    // For a single case, where the caller learns no more than whether a repair was recorded.
    // Errors become false here, while repair_workflows_behind_status calls repair_case itself
    // because it has to see them.
    try {
        return repair_case(cfg, case_id);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "repair_workflow_behind_status skipped (non-fatal): %1 (case_db_id=%2)")
                   .arg(util::error_text(e), QString::number(case_id));
        return false;
    }
}

void set_repair_checkpoint_for_tests(std::function<void()> checkpoint) {
    repair_checkpoint() = std::move(checkpoint);
}

int repair_workflows_behind_status(const intake::AppConfig& cfg) {
    using intake::RepairMark;
    using intake::RepairMarkRepo;
    // Works through the status history after a stored mark. With the mark at 10 and rows 11 for A,
    // 12 for B and 13 for A, a failing repair of B leaves the mark at 11; the next run reads 12
    // and 13 again, and a repair already recorded for A is not done twice.
    int repaired = 0;
    try {
        // The history rows written since the last start looked, in the order they were written.
        const qint64 mark = RepairMarkRepo::get(cfg, RepairMark::WORKFLOW_STATUS_HISTORY);
        const auto rows = intake::readonly(cfg, [&](Connection& db) {
            return util::query_all<std::pair<qint64, QString>>(
                db,
                QStringLiteral(
                    "SELECT id, request_id FROM status_history WHERE id > ? ORDER BY id"),
                [](const SQLite::Statement& st) {
                    return std::pair{static_cast<qint64>(util::col_int(st, "id")),
                                     util::col_text(st, "request_id")};
                },
                mark);
        });
        qint64 through = mark;
        bool failed = false;
        QSet<QString> seen;
        for (const auto& [row, request_id] : rows) {
            if (!seen.contains(request_id)) {
                // Marked as seen before the attempt, so a request that fails is not tried again in
                // this run by its later rows.
                seen.insert(request_id);
                // A guard for each request: one that cannot be repaired does not keep the others
                // from their turn.
                try {
                    // Only a case with an instance in progress can be behind its status.
                    const std::optional<QVariant> case_id =
                        intake::readonly(cfg, [&](Connection& db) {
                            return util::scalar(
                                db,
                                QStringLiteral("SELECT r.id FROM requests r JOIN "
                                               "case_workflow_instances i ON i.case_id = r.id "
                                               "WHERE r.request_id = ? AND i.status = ?"),
                                request_id, InstanceStatus::IN_PROGRESS);
                        });
                    // repair_case and not repair_workflow_behind_status, which would turn an error
                    // into false; failed would then stay unset and the mark would pass over the
                    // case.
                    if (case_id && repair_case(cfg, case_id->toLongLong())) ++repaired;
                } catch (const std::exception& e) {
                    failed = true;
                    qCWarning(lcWorkflowBridge).noquote()
                        << QStringLiteral(
                               "repair_workflow_behind_status skipped (non-fatal): %1 "
                               "(request_id=%2)")
                               .arg(util::error_text(e), request_id);
                }
            }
            // The mark stops before a case whose repair failed: the next start looks again.
            if (!failed) through = row;
        }
        // Skips the write lock when the mark has not moved. It is stored after the repairs, so a
        // crash in the middle repeats some checks but leaves out no row.
        if (through != mark)
            intake::with_retry(cfg, [&](Connection& db) {
                RepairMarkRepo::set(db, RepairMark::WORKFLOW_STATUS_HISTORY, through);
            });
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("repair_workflows_behind_status skipped (non-fatal): %1")
                   .arg(util::error_text(e));
    }
    return repaired;
}

bool reset_workflow_to_initial_step_if_attached(const intake::AppConfig& cfg, qint64 case_id,
                                                const Actor& actor, const QString& comment) {
    return reset_to_first_step(cfg, case_id, acting(actor), comment);
}

bool is_workflow_case(const intake::AppConfig& cfg, qint64 case_id) {
    try {
        return CaseWorkflowInstanceRepo::exists_by_case(cfg, case_id);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("is_workflow_case fallback to False: %1").arg(util::error_text(e));
        return false;
    }
}

QString get_waiting_role_for_case(
    const intake::AppConfig& cfg, qint64 case_id, const std::optional<QString>& fallback_status,
    const std::optional<access::ApprovalSettings>& fallback_settings) {
    // Settings handed in are used as they are; otherwise they are read, and only when the fallback
    // is needed. An empty text stands for no waiting role.
    const auto fallback = [&]() -> QString {
        try {
            const access::ApprovalSettings settings =
                fallback_settings ? *fallback_settings : get_settings_safe(cfg);
            return get_waiting_role(fallback_status.value_or(QString()), settings)
                .value_or(QString());
        } catch (const std::exception& e) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("get_waiting_role fallback failed: %1").arg(util::error_text(e));
            return QString();
        }
    };
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        if (!inst || !inst->current_step_id) return fallback();
        const std::optional<WorkflowStep> step = find_step(
            WorkflowStepRepo::list_by_template(cfg, inst->template_id), inst->current_step_id);
        if (!step) return fallback();
        // Only a step assigned to a named role answers by itself. Unlike get_waiting_role, this
        // does not ask for the role of the step's type; a user, department or dynamic step goes to
        // the status rule.
        if (step->assignee_type == AssigneeType::ROLE && !step->assignee_value.isEmpty())
            return step->assignee_value;
        return fallback();
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("get_waiting_role_for_case fallback: %1").arg(util::error_text(e));
        return fallback();
    }
}

// ---- workflow return

namespace {

ReturnExecutionResult return_fail(const WorkflowReturnInput& in, const QString& code,
                                  const QString& message) {
    ReturnExecutionResult r;
    r.ok = false;
    r.instance_id = in.instance_id;
    r.target_step_id = in.target_step_id;
    r.error_code = code;
    r.error_message = message;
    return r;
}

const QString MSG_REQUEST_CHANGED = QStringLiteral(
    "依頼のステータスが他の操作で変更されています。画面を再読み込みしてから、もう一度操作して"
    "ください。");
const QString MSG_RETURN_DENIED = QStringLiteral(
    "この差戻しを実行する権限がありません。法務担当・法務責任者または現在ステップの担当者のみ実行"
    "できます。");

// The policy checks of the file, in the order the dialog reports them. The file must exist and
// be readable whatever the configuration limits, so nothing is written for a missing file.
std::optional<ReturnExecutionResult> check_return_file(const intake::AppConfig& cfg,
                                                       const WorkflowReturnInput& in) {
    // The first failing test decides the message, and none means the file may be used. The folder
    // is needed because the path for the copy is derived from it.
    if (in.folder_path.isEmpty())
        return return_fail(in, ReturnErrorCode::FOLDER_PATH_REQUIRED,
                           QStringLiteral("file_path を指定する場合は folder_path も必要です。"));
    const QFileInfo fi(in.file_path);
    const QString ext = intake::lower_extension(fi.fileName());
    if (!cfg.accepted_extensions.isEmpty() && !cfg.accepted_extensions.contains(ext))
        return return_fail(in, ReturnErrorCode::EXT_NOT_ALLOWED,
                           QStringLiteral("拡張子 '%1' は許可されていません。").arg(ext));
    const QString missing = QStringLiteral("指定ファイルが見つかりません: %1").arg(in.file_path);
    if (!fi.isFile()) return return_fail(in, ReturnErrorCode::FILE_NOT_FOUND, missing);
    if (cfg.max_file_size_mb > 0) {
        // One MB is 1048576 bytes and the limit itself is allowed: with a limit of 10, a file of
        // 10485760 bytes passes and one byte more is refused. A limit of 0 or less switches the
        // test off.
        const double size_mb = static_cast<double>(fi.size()) / 1048576.0;
        if (size_mb > cfg.max_file_size_mb)
            return return_fail(
                in, ReturnErrorCode::SIZE_EXCEEDED,
                QStringLiteral("ファイルサイズ %1MB が上限 %2MB を超過しています。")
                    .arg(QString::number(size_mb, 'f', 2), QString::number(cfg.max_file_size_mb)));
    }
    QFile probe(in.file_path);
    if (!probe.open(QIODevice::ReadOnly))
        return return_fail(in, ReturnErrorCode::FILE_NOT_FOUND, missing);
    // A revised file contradicts an answer by explanation alone, so this pair is refused even when
    // the file itself passes.
    if (in.expectation_type == intake::RevisionExpectation::EXPLANATION_OK)
        return return_fail(
            in, ReturnErrorCode::FILE_WITH_EXPLANATION_OK,
            QStringLiteral("修正版ファイル添付時は『説明のみで再送可』を選べません。"));
    return std::nullopt;
}

// A return needs a legal role or the current step's assignee; a refusal is recorded.
bool may_return(const intake::AppConfig& cfg, const WorkflowReturnInput& in, const Actor& who) {
    if (!who) return true;
    if (who->has_any_role(access::RoleCode::LEGAL_ROLES)) return true;
    const std::optional<WorkflowStep> current = get_current_step(cfg, in.instance_id);
    if (user_matches_step_assignee(who, current)) return true;
    // The refusal stands whether or not it can be recorded; a failing audit write is only logged.
    try {
        Json detail = Json::object();
        detail["attempted_action"] = "workflow_return";
        detail["required_role"] = "legal, legal_manager or the current step's assignee";
        detail["request_id"] = in.request_id.toStdString();
        detail["workflow_instance_id"] = in.instance_id;
        access::AuthAuditRepo::log_simple(cfg, actor_id(who),
                                          access::AuthEvent::UNAUTHORIZED_ACCESS_DENIED, detail);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("unauthorized audit log 記録失敗: %1").arg(util::error_text(e));
    }
    qCWarning(lcWorkflowBridge).noquote()
        << QStringLiteral("execute_workflow_return refused: user_id=%1 request_id=%2")
               .arg(QString::number(who->user_id), in.request_id);
    return false;
}

// What the transaction hands to the work after the commit. Each attempt fills a fresh one, so a
// lock retry carries nothing over; after a refusal by the runtime only that answer is set.
struct ReturnWrites {
    ActionResult runtime;
    std::optional<intake::FileRecord> file;
    QString old_status;
};

// Thrown inside the write transaction to undo the move when the request moved meanwhile.
struct RequestChanged : std::exception {
    const char* what() const noexcept override { return "request status changed"; }
};

}  // namespace

// Checks come first, then the file copy, then one write transaction, and at last the engine rows
// and the authentication event. A failure inside the transaction gives a result with an error code
// and removes the copy; after the commit the return stands, and failures are added to the warnings
// instead.
ReturnExecutionResult execute_workflow_return(const intake::AppConfig& cfg,
                                              const WorkflowReturnInput& in) {
    if (!intake::RevisionExpectation::ALL.contains(in.expectation_type))
        return return_fail(
            in, ReturnErrorCode::INVALID_EXPECTATION_TYPE,
            QStringLiteral("修正期待タイプは must_revise / explanation_ok / either_ok "
                           "のいずれかである必要があります。"));
    const bool has_file = !in.file_path.isEmpty();
    if (has_file) {
        if (std::optional<ReturnExecutionResult> refused = check_return_file(cfg, in))
            return *refused;
    }
    // From here on who is the acting user: the permission check, the workflow log, the file row's
    // user id and the authentication event use it, while actor_user is the name written in the
    // intake and engine rows.
    const Actor who = acting(in.actor_session);
    if (!may_return(cfg, in, who))
        return return_fail(in, ReturnErrorCode::PERMISSION_DENIED, MSG_RETURN_DENIED);

    const QString label = return_expectation_label(in.expectation_type);
    QString status_comment = QStringLiteral("%1 [%2]").arg(LEGAL_RETURN_STATUS_COMMENT, label);
    // The memo is shortened in the status history alone; the return note and the audit detail get
    // it in full.
    if (!in.memo.isEmpty()) status_comment += QStringLiteral(" / ") + shorten_status_comment(in.memo);

    // The copy is made before the write lock is taken, reused by a lock retry and removed when
    // nothing commits.
    std::optional<intake::PendingCopy> pending;
    if (has_file) {
        pending.emplace(cfg, in.request_id, in.file_path,
                        intake::get_area_path(in.folder_path, intake::AREA_LEGAL_RETURN),
                        cfg.path_max_length > 0 ? cfg.path_max_length : 240);
    }
    const intake::CopyResult* copy = pending ? &pending->copy() : nullptr;
    const QString file_name = QFileInfo(in.file_path).fileName();
    const auto drop_copy = [&] {
        if (pending) pending->discard();
    };

    Json runtime_meta = Json::object();
    runtime_meta["trigger"] = "ReturnToStepDialog";
    runtime_meta["request_id_text"] = in.request_id.toStdString();
    runtime_meta["role"] = in.role.toStdString();
    runtime_meta["has_file"] = has_file;

    ReturnWrites w;
    try {
        // The lambda may run more than once, so it builds its result locally; the prepared copy is
        // the one thing it shares between attempts.
        w = intake::with_retry(cfg, [&](Connection& db) {
            ReturnWrites out;
            // The move and the intake rows commit together; a refusal writes nothing.
            out.runtime = return_to(db, in.instance_id, in.target_step_id, who, in.memo,
                                    in.expectation_type, runtime_meta, in.seen_instance);
            if (!out.runtime.ok) return out;
            // Read on the same connection after the move, so this is the status as the write
            // transaction sees it. A missing request gives an empty old status.
            const std::optional<intake::Request> req =
                intake::RequestRepo::get_by_request_id(db, in.request_id);
            out.old_status = req ? req->status : QString();
            // Checked only when the caller says which status it showed. return_to has already
            // moved the instance at this point, so a plain return would commit that move; the
            // exception undoes it.
            if (in.seen_status && *in.seen_status != out.old_status) throw RequestChanged();
            // The file row comes before the note, because the note refers to it by the id assigned
            // here.
            if (copy) {
                intake::FileRecord f;
                f.request_id = in.request_id;
                f.original_name = file_name;
                f.stored_name = copy->stored_name;
                f.stored_path = copy->stored_path;
                f.area = intake::AREA_LEGAL_RETURN;
                f.kind = intake::FileKind::LEGAL_REVISION;
                f.sha256 = copy->sha256;
                f.file_size = copy->size;
                f.uploaded_by = in.actor_user;
                f.uploaded_by_user_id = actor_id(who);
                f.id = intake::FileRepo::insert(db, f);
                // Confirmed on the transaction's own connection, so what it writes there commits
                // or is undone together with the file row.
                pending->confirm(db);
                intake::AuditRepo::log(db, in.request_id, QStringLiteral("FILE_UPLOAD"),
                                       in.actor_user,
                                       QStringLiteral("workflow legal revision: ") + file_name);
                out.file = f;
            }
            intake::ReturnNote note;
            note.request_id = in.request_id;
            note.body = in.memo;
            note.author = in.actor_user;
            if (out.file) note.target_file_id = out.file->id;
            note.revision_expectation_type = in.expectation_type;
            intake::ReturnNoteRepo::insert(db, note);

            intake::EtaUpdate eta;
            eta.eta_mode = QStringLiteral("relative");
            eta.eta_relative_days = in.sla_days_after_unblock;
            eta.bottleneck_start = QDateTime::currentDateTime();
            // Overwrites the status, so the old one had to be read before; the history and audit
            // rows below still need it.
            intake::RequestRepo::update_status(db, in.request_id, Status::REQUESTER_WAITING, eta);

            intake::StatusEntry entry;
            entry.request_id = in.request_id;
            entry.old_status = out.old_status;
            entry.new_status = Status::REQUESTER_WAITING;
            entry.changed_by = in.actor_user;
            entry.comment = status_comment;
            intake::StatusRepo::insert(db, entry);

            QString detail = QStringLiteral("%1 → %2 (workflow return → step_id=%3)")
                                 .arg(out.old_status, Status::REQUESTER_WAITING,
                                      QString::number(in.target_step_id));
            if (!in.expectation_type.isEmpty())
                detail += QStringLiteral(" | revision_expectation=") + in.expectation_type;
            if (!in.memo.isEmpty()) detail += QStringLiteral(" | memo=") + in.memo;
            if (out.file) detail += QStringLiteral(" | file=") + file_name;
            intake::AuditRepo::log(db, in.request_id, QStringLiteral("STATUS_CHANGE"),
                                   in.actor_user, detail);
            return out;
        });
    } catch (const RequestChanged&) {
        // The exception undid the transaction, but the file copy lies outside the database and has
        // to be removed separately.
        drop_copy();
        return return_fail(in, ReturnErrorCode::REQUEST_CHANGED, MSG_REQUEST_CHANGED);
    } catch (const std::exception& e) {
        drop_copy();
        qCCritical(lcWorkflowBridge).noquote()
            << QStringLiteral("execute_workflow_return: legacy log write failed\n%1")
                   .arg(util::error_text(e));
        return return_fail(in, ReturnErrorCode::LEGACY_WRITE_FAILED, util::error_text(e));
    }
    // A refusal leaves the transaction by a normal return, so it arrives here and not in a
    // handler. The runtime's own code is kept; the general one fills in when it gave none.
    if (!w.runtime.ok) {
        drop_copy();
        return return_fail(in,
                           w.runtime.error_code.isEmpty() ? ReturnErrorCode::RUNTIME_RETURN_FAILED
                                                          : w.runtime.error_code,
                           w.runtime.error_message);
    }

    // Called only after the commit; until then a failure would still have to discard the copy.
    if (pending) pending->settle();
    ReturnExecutionResult result;
    result.instance_id = in.instance_id;
    result.target_step_id = in.target_step_id;
    result.workflow_log_id = w.runtime.log_id.value_or(0);
    const auto warn = [&](const std::optional<QString>& text) {
        if (text) result.warnings << *text;
    };
    // Engine rows follow the commit, so the ledger never lists what intake does not hold.
    if (w.file)
        warn(_bridge_sync_contract_file(in.request_id, file_name, w.file->stored_path,
                                        QStringLiteral("legal"), QStringLiteral("legal_redline"),
                                        in.actor_user));
    QString reason = QStringLiteral("workflow return → step_id=%1").arg(in.target_step_id);
    if (!in.expectation_type.isEmpty()) reason += QStringLiteral(" [%1]").arg(in.expectation_type);
    if (!in.memo.isEmpty()) reason += QStringLiteral(" / ") + in.memo;
    warn(_bridge_sync_transition_log(in.request_id, w.old_status, Status::REQUESTER_WAITING,
                                     QStringLiteral("workflow_return"), in.actor_user, reason));
    QString stale = QStringLiteral("ワークフロー差戻しが実行されました");
    if (w.file) stale += QStringLiteral(" (file: %1)").arg(file_name);
    warn(_bridge_mark_decision_memo_stale(in.request_id, stale));

    // Without a session there is no user to name and no event is written. The move is already
    // committed, so a failure here adds a warning and does not change the outcome.
    if (who) {
        try {
            Json detail = Json::object();
            detail["request_id"] = in.request_id.toStdString();
            detail["from"] = w.old_status.toStdString();
            detail["to"] = Status::REQUESTER_WAITING.toStdString();
            detail["revision_expectation"] = in.expectation_type.toStdString();
            detail["role"] = in.role.toStdString();
            detail["trigger"] = "workflow_return";
            detail["workflow_instance_id"] = in.instance_id;
            detail["target_step_id"] = in.target_step_id;
            detail["has_file"] = w.file.has_value();
            detail["file_name"] = w.file ? Json(file_name.toStdString()) : Json(nullptr);
            access::AuthAuditRepo::log_simple(cfg, actor_id(who),
                                              access::AuthEvent::RETURN_EXECUTED, detail);
        } catch (const std::exception& e) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral("auth_audit log skipped (non-fatal): %1")
                       .arg(util::error_text(e));
            result.warnings << QStringLiteral("auth_audit log skipped: ") +
                                   util::error_type_name(e) + QStringLiteral(": ") +
                                   util::error_text(e);
        }
    }
    return result;
}

// ---- engine mirrors

std::optional<QString> _bridge_sync_contract_file(const QString& case_id, const QString& file_name,
                                                  const QString& stored_path, const QString& role,
                                                  const QString& kind, const QString& uploaded_by) {
    // A failing insert is turned into a sentence by mirror_failure and does not reach the caller
    // as an exception; the other mirrors below do the same.
    try {
        engine::CaseContractFile row;
        row.case_id = case_id;
        row.file_name = file_name;
        row.file_path = stored_path;
        row.role = role;
        row.kind = kind;
        row.storage_status =
            stored_path.isEmpty() ? QStringLiteral("logical_only") : QStringLiteral("present");
        row.uploaded_by = uploaded_by;
        row.created_by_role = role;
        add_engine_row<engine::CaseContractFile>(row, [](engine::Session& s,
                                                         engine::CaseContractFile& r) {
            // Numbered under the engine's write lock, so two computers never share one.
            const auto top = util::scalar(
                s.db(),
                QStringLiteral("SELECT MAX(version_no) FROM case_contract_files WHERE case_id = ?"),
                r.case_id);
            // MAX over no rows is a null value, which counts as 0, so a case's first file gets 1
            // and the one after version 3 gets 4. Files of different roles and kinds share the
            // count.
            r.version_no = (top && !top->isNull() ? top->toLongLong() : 0) + 1;
        });
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "[BRIDGE-SYNC] case_contract_files inserted: case_id=%1 v%2 %3 (%4/%5)")
                   .arg(case_id, QString::number(row.version_no), file_name, role, kind);
        return std::nullopt;
    } catch (const std::exception& e) {
        return mirror_failure(
            "contract_file sync skipped: ", "_bridge_sync_contract_file failed (non-fatal): %1", e);
    }
}

std::optional<QString> _bridge_sync_transition_log(const QString& case_id,
                                                   const QString& from_status,
                                                   const QString& to_status, const QString& action,
                                                   const QString& actor_name,
                                                   const QString& reason, const QString& source) {
    try {
        engine::CaseTransitionLog row;
        row.case_id = case_id;
        row.from_status = from_status;
        row.to_status = to_status;
        row.action = action;
        // An empty name would leave the row without an actor, so it is stored as system.
        row.actor_name = actor_name.isEmpty() ? QStringLiteral("system") : actor_name;
        row.reason = reason;
        row.source = source;
        add_engine_row(row);
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral("[BRIDGE-SYNC] case_transition_logs inserted: case_id=%1 %2→%3 (%4)")
                   .arg(case_id, from_status, to_status, action);
        return std::nullopt;
    } catch (const std::exception& e) {
        return mirror_failure("transition_log sync skipped: ",
                              "_bridge_sync_transition_log failed (non-fatal): %1", e);
    }
}

std::optional<QString> _bridge_mark_decision_memo_stale(const QString& request_id,
                                                        const QString& reason) {
    try {
        // Marks only the newest final memo; having none is no failure.
        engine::mark_decision_memo_stale(request_id, reason);
        // Logged for each call that did not raise, so the line does not prove that a memo was
        // marked.
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral("[BRIDGE-SYNC] decision_memo marked stale: request_id=%1")
                   .arg(request_id);
        return std::nullopt;
    } catch (const std::exception& e) {
        return mirror_failure("decision_memo stale skipped: ",
                              "_bridge_mark_decision_memo_stale failed (non-fatal): %1", e);
    }
}

std::optional<QString> _bridge_sync_approval_log(const QString& case_id, const QString& decision,
                                                 const QString& reason, const QString& user) {
    try {
        engine::ApprovalDecisionLog row;
        row.case_id = case_id;
        row.decision = decision;
        row.reason = reason;
        // Stored as system when no user is given, as in the transition log.
        row.user = user.isEmpty() ? QStringLiteral("system") : user;
        add_engine_row(row);
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "[BRIDGE-SYNC] approval_decision_logs inserted: case_id=%1 decision=%2")
                   .arg(case_id, decision);
        return std::nullopt;
    } catch (const std::exception& e) {
        return mirror_failure(
            "approval_log sync skipped: ", "_bridge_sync_approval_log failed (non-fatal): %1", e);
    }
}

}  // namespace varrow::workflow
