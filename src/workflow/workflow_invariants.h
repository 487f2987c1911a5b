#pragma once
// Compares a workflow case's request status with its instance without changing either: the
// invariant report of one case, the list of workflow cases, the override check before a status
// change under the authority modes, and the manual-override log row. Nothing here raises.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::workflow {

struct InvariantCode {
    static inline const QString STATUS_MISMATCH = QStringLiteral("status_mismatch");
    static inline const QString ORPHAN_CURRENT_STEP = QStringLiteral("orphan_current_step");
    static inline const QString NO_CURRENT_STEP = QStringLiteral("no_current_step");
    static inline const QString UNMAPPED_STEP_TYPE = QStringLiteral("unmapped_step_type");
    static inline const QString RETURNED_NOT_REQUESTER_WAITING =
        QStringLiteral("returned_not_requester_waiting");
    static inline const QString COMPLETED_MISMATCH = QStringLiteral("completed_mismatch");
};

struct InvariantViolation {
    QString code;
    QString message;
    std::optional<QString> expected_status;
    std::optional<QString> actual_status;
    std::optional<QString> instance_status;
    std::optional<qint64> current_step_id;
    QString current_step_key;
    QString current_step_type;
};

struct InvariantReport {
    qint64 case_db_id = 0;  // id of requests
    QString request_id_text;
    bool is_workflow_case = false;
    bool is_consistent = true;
    std::optional<qint64> instance_id;
    std::optional<QString> instance_status;
    std::optional<QString> actual_status;  // the request status
    std::optional<QString> expected_status;
    std::vector<InvariantViolation> violations;
    QStringList notes;
};

struct OverrideInfo {
    bool is_override = false;
    QString authority_mode = QStringLiteral("off");
    qint64 case_db_id = 0;
    std::optional<qint64> instance_id;
    std::optional<QString> expected_status;
    QString actual_new_status;  // the status about to be set
    std::optional<qint64> current_step_id;
    QString current_step_key;
    QString current_step_type;
    std::optional<QString> instance_status;
    QStringList notes;
};

// The request status an instance state expects: REQUESTER_WAITING when returned, COMPLETED when
// completed, none when cancelled, else the status of the current step's type (none without).
std::optional<QString> derive_status_for_workflow_state(
    const QString& instance_status, const std::optional<QString>& current_step_type);

// The request statuses allowed while an instance in progress stands on a step of this type;
// none for a missing type or one outside the table (no limit).
std::optional<QStringList> acceptable_legacy_statuses_for_step(
    const std::optional<QString>& step_type);

InvariantReport check_invariant(const intake::AppConfig& cfg, qint64 case_id);

// The case ids of every instance, ascending; empty (logged) on error.
std::vector<qint64> list_workflow_case_ids(const intake::AppConfig& cfg);

// Whether setting new_status departs from what the workflow expects, under authority modes
// shadow and authoritative; never an override under off.
OverrideInfo check_workflow_override(const intake::AppConfig& cfg, qint64 case_id,
                                     const QString& new_status);

struct ManualOverrideInput {
    QString old_legacy_status;
    QString new_legacy_status;
    std::optional<QString> expected_legacy_status;
    QString reason;
    std::optional<access::UserSession> actor;
    QString authority_mode = QStringLiteral("shadow");
};

// Records a confirmed departure as a manual_override row of the case's instance log; the id of
// the row, or none when nothing was written (no instance, or an error, logged).
std::optional<qint64> log_manual_override(const intake::AppConfig& cfg, qint64 case_id,
                                          const ManualOverrideInput& input);

}  // namespace varrow::workflow
