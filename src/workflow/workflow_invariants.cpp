/*
 * Compares the status stored on a request with the one its workflow instance calls for, and
 * records changes that depart from it. The status is derived from the instance's own state first
 * and from the type of its current step second. check_invariant tests a stored pair after the fact
 * and accepts several statuses per step type, while check_workflow_override tests a planned status
 * against the one exact value. log_manual_override then writes a log row from what its caller
 * passes in. Neither the request nor the instance is changed here, and database errors end as
 * notes, warnings or empty results instead of reaching the caller.
 */
#include "workflow/workflow_invariants.h"

#include <QLoggingCategory>

#include "intake/db.h"
#include "intake/models.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

// Declares a logging category that is defined in another source file. It stands outside the
// namespace because the name must resolve to that same global definition when linking.
Q_DECLARE_LOGGING_CATEGORY(lcWorkflowBridge)

namespace varrow::workflow {

namespace {

using intake::Status;

struct RequestRow {
    QString request_id;
    QString status;
};

// None means that no request has this id; a failing read throws instead, and check_invariant
// reports the two cases with different notes.
std::optional<RequestRow> read_request(intake::Connection& db, qint64 case_id) {
    return util::query_one<RequestRow>(
        db, QStringLiteral("SELECT request_id, status FROM requests WHERE id = ?"),
        [](const SQLite::Statement& st) {
            return RequestRow{util::col_text(st, "request_id"), util::col_text(st, "status")};
        },
        case_id);
}

// A missing status becomes empty text, so it compares as different from every real status instead
// of needing its own branch.
QString text_or(const std::optional<QString>& v) { return v.value_or(QString()); }

// Takes just the instance status from the report. The expected status, actual status and step
// fields stay unset until the caller fills in those that apply to its rule.
InvariantViolation violation(const QString& code, const QString& message,
                             const InvariantReport& r) {
    InvariantViolation v;
    v.code = code;
    v.message = message;
    v.instance_status = r.instance_status;
    return v;
}

// The step id comes from the instance and is set even when the step row could not be found; key
// and type then stay at their defaults.
void place_step(InvariantViolation& v, const CaseWorkflowInstance& inst,
                const std::optional<WorkflowStep>& step) {
    v.current_step_id = inst.current_step_id;
    if (step) {
        v.current_step_key = step->step_key;
        v.current_step_type = step->step_type;
    }
}

// Applies the one rule that belongs to the instance's status and appends what it finds to r. The
// values compared come from head, a copy taken before the call, so appending to r cannot disturb
// them. An instance status outside the four handled here adds nothing.
void check_instance(const InvariantReport& head, const CaseWorkflowInstance& inst,
                    const std::optional<WorkflowStep>& step, bool orphan, InvariantReport& r) {
    const QString actual = text_or(head.actual_status);
    if (inst.status == InstanceStatus::IN_PROGRESS) {
        if (!inst.current_step_id) {
            InvariantViolation v = violation(
                InvariantCode::NO_CURRENT_STEP,
                QStringLiteral("instance.status=in_progress だが current_step_id が NULL"), r);
            v.actual_status = head.actual_status;
            // The step was found but its type maps to no status. When the step is empty, because
            // its lookup failed or its row is gone, neither this branch nor the next applies: the
            // lookup has already left its own note or violation.
            r.violations.push_back(v);
        } else if (step && !r.expected_status) {
            InvariantViolation v =
                violation(InvariantCode::UNMAPPED_STEP_TYPE,
                          QStringLiteral("step_type='%1' に対応する暫定マッピングがありません")
                              .arg(step->step_type),
                          r);
            v.actual_status = head.actual_status;
            place_step(v, inst, step);
            r.violations.push_back(v);
        } else if (step && !orphan && *r.expected_status != actual) {
            // A difference from the expected status is tolerated while the step type's wider set
            // contains the actual one. An approval step expects LEGAL_MANAGER_REVIEW: with
            // RECEIVED stored, a note is added and the case stays consistent, but with
            // REQUESTER_WAITING stored it is a status_mismatch.
            const std::optional<QStringList> allowed =
                acceptable_legacy_statuses_for_step(step->step_type);
            // A step type that has a mapping but no set of its own is not reported either, so a
            // new type needs an entry in both tables before mismatches on it show up.
            if (!allowed || allowed->contains(actual)) {
                r.notes << QStringLiteral(
                               "status=%1 は step_type =%2 の許容集合に含まれるため "
                               "status_mismatch 扱いしない (workflow current_step 正典 / legacy "
                               "補助方針)")
                               .arg(actual, step->step_type);
            } else {
                InvariantViolation v =
                    violation(InvariantCode::STATUS_MISMATCH,
                              QStringLiteral("in_progress 不変量違反: 期待 status='%1' "
                                             "(step_type='%2') vs 実際='%3'")
                                  .arg(*r.expected_status, step->step_type, actual),
                              r);
                v.expected_status = r.expected_status;
                v.actual_status = head.actual_status;
                place_step(v, inst, step);
                r.violations.push_back(v);
            }
        }
    } else if (inst.status == InstanceStatus::RETURNED) {
        // A returned instance has no tolerance set: whatever step it stands on, any status but
        // REQUESTER_WAITING is a violation.
        if (actual != Status::REQUESTER_WAITING) {
            InvariantViolation v = violation(
                InvariantCode::RETURNED_NOT_REQUESTER_WAITING,
                QStringLiteral(
                    "returned 不変量違反: requests.status は REQUESTER_WAITING であるべきだが '%1'")
                    .arg(actual),
                r);
            v.expected_status = Status::REQUESTER_WAITING;
            v.actual_status = head.actual_status;
            place_step(v, inst, step);
            r.violations.push_back(v);
        }
    } else if (inst.status == InstanceStatus::COMPLETED) {
        // Equally strict, but the step is left out of the violation, since a completed instance is
        // judged without regard to where it stopped.
        if (actual != Status::COMPLETED) {
            InvariantViolation v = violation(
                InvariantCode::COMPLETED_MISMATCH,
                QStringLiteral(
                    "completed 不変量違反: requests.status='COMPLETED' であるべきだが '%1'")
                    .arg(actual),
                r);
            v.expected_status = Status::COMPLETED;
            v.actual_status = head.actual_status;
            r.violations.push_back(v);
        }
    } else if (inst.status == InstanceStatus::CANCELLED) {
        r.notes << QStringLiteral("instance.status=cancelled は不変量検査対象外");
    }
}

}  // namespace

// The order of the tests matters: the instance status wins over the step type. A returned instance
// standing on an approval step gives REQUESTER_WAITING, not LEGAL_MANAGER_REVIEW. None means that
// no status can be demanded, which holds for a cancelled instance, a missing or empty step type
// and a type without a mapping.
std::optional<QString> derive_status_for_workflow_state(
    const QString& instance_status, const std::optional<QString>& current_step_type) {
    if (instance_status == InstanceStatus::RETURNED) return Status::REQUESTER_WAITING;
    if (instance_status == InstanceStatus::COMPLETED) return Status::COMPLETED;
    if (instance_status == InstanceStatus::CANCELLED) return std::nullopt;
    if (!current_step_type || current_step_type->isEmpty()) return std::nullopt;
    return provisional_status_for_step_type(*current_step_type);
}

// The statuses a running instance may carry on a step of this type without counting as a mismatch.
// They include the derived status and others beside it, for instance LEGAL_QUESTION on a review
// step. COMPLETED is accepted on an audit step alone. None means that there is no set for the
// type, which check_instance treats as accepting everything.
std::optional<QStringList> acceptable_legacy_statuses_for_step(
    const std::optional<QString>& step_type) {
    if (!step_type) return std::nullopt;
    const QString& t = *step_type;
    const QStringList decision = {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW,
                                  Status::READY_FOR_APPROVAL};
    if (t == StepType::DRAFT) return QStringList{Status::RECEIVED, Status::REQUESTER_WAITING};
    if (t == StepType::REVIEW)
        return QStringList{Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_QUESTION};
    if (t == StepType::APPROVAL || t == StepType::FINAL_APPROVAL || t == StepType::CUSTOM)
        return decision;
    if (t == StepType::AUDIT) return QStringList{Status::COMPLETED};
    return std::nullopt;
}

// Reads the request, the instance and the step in turn and stops at the first of the first two
// that is missing or unreadable. After such an early return is_consistent has not been computed,
// so a caller should look at is_workflow_case and the notes before relying on it.
InvariantReport check_invariant(const intake::AppConfig& cfg, qint64 case_id) {
    InvariantReport r;
    r.case_db_id = case_id;
    std::optional<RequestRow> req;
    try {
        req = intake::readonly(cfg,
                               [&](intake::Connection& db) { return read_request(db, case_id); });
    } catch (const std::exception& e) {
        r.notes << QStringLiteral("requests lookup failed: ") + util::error_text(e);
        return r;
    }
    if (!req) {
        r.notes << QStringLiteral("case_db_id=%1 が requests に存在しません。").arg(case_id);
        return r;
    }
    r.request_id_text = req->request_id;
    r.actual_status = req->status;

    std::optional<CaseWorkflowInstance> inst;
    try {
        inst = CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
    } catch (const std::exception& e) {
        r.notes << QStringLiteral("instance lookup failed: ") + util::error_text(e);
        return r;
    }
    if (!inst) {
        r.notes << QStringLiteral("legacy case (workflow_instance なし)");
        return r;
    }
    r.is_workflow_case = true;
    r.instance_id = inst->id;
    r.instance_status = inst->status;

    std::optional<WorkflowStep> step;
    // Separates a step that was looked up and is absent, which is a violation, from a lookup that
    // failed, which is only a note.
    bool orphan = false;
    if (inst->current_step_id) {
        try {
            // The step is searched among those of the instance's own template, so an id that
            // belongs to another template counts as orphaned too.
            step = find_step(WorkflowStepRepo::list_by_template(cfg, inst->template_id),
                             inst->current_step_id);
            if (step) {
                r.notes << QStringLiteral("current_step: #%1 %2 (%3)")
                               .arg(step->step_order)
                               .arg(step->step_name, step->step_type);
            } else {
                orphan = true;
                InvariantViolation v = violation(
                    InvariantCode::ORPHAN_CURRENT_STEP,
                    QStringLiteral(
                        "current_step_id=%1 は workflow_steps に存在しません (template_id=%2)")
                        .arg(*inst->current_step_id)
                        .arg(inst->template_id),
                    r);
                v.current_step_id = inst->current_step_id;
                r.violations.push_back(v);
            }
        } catch (const std::exception& e) {
            // The check goes on without the step: the rules for returned and completed instances
            // do not need it, and the in_progress rule then reports nothing.
            r.notes << QStringLiteral("current_step lookup failed: ") + util::error_text(e);
        }
    }
    // Without a step, a running instance gets no expected status, so an orphaned step yields its
    // own violation and no second one for the status.
    r.expected_status = derive_status_for_workflow_state(
        inst->status, step ? std::optional<QString>(step->step_type) : std::nullopt);
    // The copy is needed because check_instance reads the statuses from one report while it adds
    // violations and notes to the other.
    const InvariantReport head = r;
    check_instance(head, *inst, step, orphan, r);
    // Must follow check_instance, and it also counts an orphan violation added earlier. Notes
    // alone leave the case consistent.
    r.is_consistent = r.violations.empty();
    return r;
}

// Covers instances in every status, in ascending case order. A failed read also gives an empty
// list, so an empty result does not prove that there are no workflow cases; the warning in the log
// tells the two apart.
std::vector<qint64> list_workflow_case_ids(const intake::AppConfig& cfg) {
    try {
        return intake::readonly(cfg, [](intake::Connection& db) {
            return util::query_all<qint64>(
                db, QStringLiteral("SELECT case_id FROM case_workflow_instances ORDER BY case_id"),
                [](const SQLite::Statement& st) {
                    return static_cast<qint64>(util::col_int(st, "case_id"));
                });
        });
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("list_workflow_case_ids failed: %1").arg(util::error_text(e));
        return {};
    }
}

// Judges a status about to be set, without blocking or writing anything; the caller acts on
// is_override and authority_mode. The comparison is exact, unlike the one in check_invariant: on a
// review step, which expects IN_REVIEW, a change to LEGAL_QUESTION is an override here although
// the invariant check accepts it. Each return before the comparison leaves a note with its reason.
OverrideInfo check_workflow_override(const intake::AppConfig& cfg, qint64 case_id,
                                     const QString& new_status) {
    OverrideInfo info;
    info.case_db_id = case_id;
    info.actual_new_status = new_status;
    try {
        info.authority_mode = WorkflowRuntimeSettingsRepo::get_singleton(cfg).authority_mode;
        // Tested before the instance is read, so with the mode off the result carries no instance
        // or step fields.
        if (info.authority_mode == AuthorityMode::OFF) {
            info.notes << QStringLiteral("authority_mode=off");
            return info;
        }
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        if (!inst) {
            info.notes << QStringLiteral("legacy case (instance なし)");
            return info;
        }
        info.instance_id = inst->id;
        info.instance_status = inst->status;
        info.current_step_id = inst->current_step_id;
        // A finished instance no longer steers the request, so any status may follow. A returned
        // instance does go on and is held to REQUESTER_WAITING.
        if (inst->status == InstanceStatus::CANCELLED ||
            inst->status == InstanceStatus::COMPLETED) {
            info.notes
                << QStringLiteral("instance.status=%1 は終了状態のため対象外").arg(inst->status);
            return info;
        }
        // When the id is null or its step is not found, the type stays empty. A running instance
        // then ends below as not computable, while a returned one is still compared.
        if (inst->current_step_id) {
            if (const std::optional<WorkflowStep> step =
                    find_step(WorkflowStepRepo::list_by_template(cfg, inst->template_id),
                              inst->current_step_id)) {
                info.current_step_key = step->step_key;
                info.current_step_type = step->step_type;
            }
        }
        info.expected_status = derive_status_for_workflow_state(
            inst->status, info.current_step_type.isEmpty()
                              ? std::nullopt
                              : std::optional<QString>(info.current_step_type));
        if (!info.expected_status) {
            info.notes << QStringLiteral("expected_status を計算できない (unmapped step_type 等)");
            return info;
        }
        if (*info.expected_status == new_status) {
            info.notes << QStringLiteral("expected と一致: ") + new_status;
            return info;
        }
        info.is_override = true;
        info.notes << QStringLiteral("逸脱検出: expected=%1 vs new=%2")
                          .arg(*info.expected_status, new_status);
        return info;
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("check_workflow_override fallback to no-op: %1")
                   .arg(util::error_text(e));
        // A failed check counts as no override, so a database error does not turn a status change
        // into a deviation. Fields filled before the error keep their values.
        info.is_override = false;
        info.notes << QStringLiteral("check failed: %1: %2")
                          .arg(util::error_type_name(e), util::error_text(e));
        return info;
    }
}

// Writes one log row for a deviation the caller has already established; it does not repeat the
// comparison. Returns the row's id, or none when the case has no instance or a read or the write
// failed, so a caller can carry on with its status change either way.
std::optional<qint64> log_manual_override(const intake::AppConfig& cfg, qint64 case_id,
                                          const ManualOverrideInput& in) {
    try {
        const std::optional<CaseWorkflowInstance> inst =
            CaseWorkflowInstanceRepo::get_by_case(cfg, case_id);
        if (!inst) {
            qCWarning(lcWorkflowBridge).noquote()
                << QStringLiteral(
                       "log_manual_override: workflow_instance not found (case_db_id=%1)")
                       .arg(case_id);
            return std::nullopt;
        }
        QString key;
        QString type;
        // An inner guard of its own, because the outer one would drop the whole row over details
        // that are merely descriptive.
        try {
            if (const std::optional<WorkflowStep> step =
                    find_step(WorkflowStepRepo::list_by_template(cfg, inst->template_id),
                              inst->current_step_id)) {
                key = step->step_key;
                type = step->step_type;
            }
        } catch (const std::exception&) {
            // The row is still written, without the step's key and type.
        }
        util::Json meta = util::Json::object();
        meta["trigger"] = "_on_status_change_wedge";
        meta["authority_mode"] = in.authority_mode.toStdString();
        meta["old_legacy_status"] = in.old_legacy_status.toStdString();
        meta["new_legacy_status"] = in.new_legacy_status.toStdString();
        // An unknown expected status is stored as JSON null, which keeps it distinct from an empty
        // text.
        meta["expected_legacy_status"] = in.expected_legacy_status
                                             ? util::Json(in.expected_legacy_status->toStdString())
                                             : util::Json(nullptr);
        meta["current_step_id"] =
            inst->current_step_id ? util::Json(*inst->current_step_id) : util::Json(nullptr);
        meta["current_step_key"] = key.toStdString();
        meta["current_step_type"] = type.toStdString();

        CaseWorkflowLog row;
        row.workflow_instance_id = inst->id;
        row.case_id = case_id;
        row.action_type = WorkflowActionType::MANUAL_OVERRIDE;
        // Both ends name the same step because the override concerns the request's status and the
        // instance does not move.
        row.from_step_id = inst->current_step_id;
        row.to_step_id = inst->current_step_id;
        // User id 0 stands for no user and leaves the column unset, yet the actor's role is still
        // recorded. Without an actor the role is empty.
        if (in.actor && in.actor->user_id != 0) row.actor_user_id = in.actor->user_id;
        row.actor_role = in.actor ? in.actor->primary_role : QString();
        row.comment = in.reason;
        row.metadata_json = metadata_text(meta, Metadata::object());
        const qint64 id = intake::with_retry(
            cfg, [&](intake::Connection& db) { return CaseWorkflowLogRepo::insert(db, row); });
        qCInfo(lcWorkflowBridge).noquote()
            << QStringLiteral(
                   "[BRIDGE] manual_override recorded: case_db_id=%1 log_id=%2 (%3 → %4, "
                   "expected=%5, mode=%6)")
                   .arg(QString::number(case_id), QString::number(id), in.old_legacy_status,
                        in.new_legacy_status,
                        in.expected_legacy_status.value_or(QStringLiteral("None")),
                        in.authority_mode);
        return id;
    } catch (const std::exception& e) {
        qCWarning(lcWorkflowBridge).noquote()
            << QStringLiteral("log_manual_override skipped (non-fatal): %1 (case_db_id=%2)")
                   .arg(util::error_text(e), QString::number(case_id));
        return std::nullopt;
    }
}

}  // namespace varrow::workflow
