/*
 * Holds string codes and plain records, with no database access of its own. The codes are the text
 * the tables store, so changing a string would leave existing rows with a value the program no
 * longer matches. The repositories fill the records from rows and write them back, with
 * std::optional standing for columns that may be NULL. Member defaults describe a record not yet
 * saved, with id 0.
 */
#pragma once
// Workflow instances: instance states, log actions, authority modes, runtime error codes, and
// the records of the instance, log and runtime-settings tables and of the runtime's results.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "util/stored_time.h"

namespace varrow::workflow {

// IN_PROGRESS and RETURNED are the states get_active_instances collects; COMPLETED and CANCELLED
// are left out there. A new state has to be added to ALL and LABELS, and to that function if it
// counts as active.
struct InstanceStatus {
    static inline const QString IN_PROGRESS = QStringLiteral("in_progress");
    static inline const QString RETURNED = QStringLiteral("returned");
    static inline const QString COMPLETED = QStringLiteral("completed");
    static inline const QString CANCELLED = QStringLiteral("cancelled");

    // ALL and LABELS copy the constants during static initialization, so they must stay declared
    // below them.
    static inline const QStringList ALL = {IN_PROGRESS, RETURNED, COMPLETED, CANCELLED};
    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {IN_PROGRESS, QStringLiteral("進行中")},
        {RETURNED, QStringLiteral("差戻し中")},
        {COMPLETED, QStringLiteral("完了")},
        {CANCELLED, QStringLiteral("中止")},
    };
    // The code itself when the table does not hold it.
    static QString label(const QString& code);
};

// Codes for the action_type column of the log, which CaseWorkflowLogRepo::count_by_action compares
// as exact text.
struct WorkflowActionType {
    static inline const QString INSTANCE_CREATED = QStringLiteral("instance_created");
    static inline const QString SUBMIT = QStringLiteral("submit");
    static inline const QString APPROVE = QStringLiteral("approve");
    static inline const QString RETURN = QStringLiteral("return");
    static inline const QString RESUBMIT = QStringLiteral("resubmit");
    static inline const QString CANCEL = QStringLiteral("cancel");
    static inline const QString STATUS_SYNCED = QStringLiteral("status_synced");
    static inline const QString MANUAL_OVERRIDE = QStringLiteral("manual_override");

    static inline const QStringList ALL = {INSTANCE_CREATED, SUBMIT,         APPROVE,
                                           RETURN,           RESUBMIT,       CANCEL,
                                           STATUS_SYNCED,    MANUAL_OVERRIDE};
    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {INSTANCE_CREATED, QStringLiteral("インスタンス生成")},
        {SUBMIT, QStringLiteral("提出")},
        {APPROVE, QStringLiteral("承認")},
        {RETURN, QStringLiteral("差戻し")},
        {RESUBMIT, QStringLiteral("再送")},
        {CANCEL, QStringLiteral("中止")},
        {STATUS_SYNCED, QStringLiteral("ステータス同期")},
        {MANUAL_OVERRIDE, QStringLiteral("手動上書き")},
    };
    // An unknown code comes back unchanged, as with InstanceStatus::label, because both use the
    // same lookup.
    static QString label(const QString& code);
};

// By their labels, OFF shows no confirmation dialog, while SHADOW and AUTHORITATIVE both show one
// and record a manual_override. They differ in the reason, which is optional for SHADOW and
// required for AUTHORITATIVE.
struct AuthorityMode {
    static inline const QString OFF = QStringLiteral("off");
    static inline const QString SHADOW = QStringLiteral("shadow");
    static inline const QString AUTHORITATIVE = QStringLiteral("authoritative");

    static inline const QStringList ALL = {OFF, SHADOW, AUTHORITATIVE};
    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {OFF, QStringLiteral("OFF (確認モーダルなし、Phase 2C-2 と同一)")},
        {SHADOW, QStringLiteral("SHADOW (確認モーダル + manual_override 記録、理由任意)")},
        {AUTHORITATIVE,
         QStringLiteral("AUTHORITATIVE (確認モーダル + manual_override 記録、理由必須)")},
    };
    // The match is exact and case-sensitive: "shadow" passes, "Shadow" and an empty string do not.
    static bool is_valid(const QString& code) { return ALL.contains(code); }
    static QString label(const QString& code);
};

struct RuntimeErrorCode {
    static inline const QString INSTANCE_NOT_FOUND = QStringLiteral("instance_not_found");
    static inline const QString INSTANCE_ALREADY_EXISTS = QStringLiteral("instance_already_exists");
    static inline const QString TEMPLATE_NOT_FOUND = QStringLiteral("template_not_found");
    static inline const QString TEMPLATE_HAS_NO_STEPS = QStringLiteral("template_has_no_steps");
    static inline const QString CURRENT_STEP_NOT_FOUND = QStringLiteral("current_step_not_found");
    static inline const QString NO_NEXT_STEP = QStringLiteral("no_next_step");
    static inline const QString INVALID_RETURN_TARGET = QStringLiteral("invalid_return_target");
    static inline const QString RETURN_TARGET_NOT_IN_CANDIDATES =
        QStringLiteral("return_target_not_in_candidates");
    static inline const QString INVALID_INSTANCE_STATUS = QStringLiteral("invalid_instance_status");
    static inline const QString CASE_NOT_FOUND = QStringLiteral("case_not_found");
    static inline const QString DB_ERROR = QStringLiteral("db_error");
    // The instance no longer stands where the caller saw it (another user moved it).
    static inline const QString INSTANCE_CHANGED = QStringLiteral("instance_changed");
};

// CaseWorkflowInstanceRepo::insert does not write id, created_at or updated_at from this record;
// the table supplies them. The record passed in is not changed, so the new id is known only from
// the return value.
struct CaseWorkflowInstance {
    qint64 id = 0;
    qint64 case_id = 0;  // id of requests
    qint64 template_id = 0;
    std::optional<qint64> current_step_id;  // none once completed
    QString status = InstanceStatus::IN_PROGRESS;
    util::StoredTime started_at;
    util::StoredTime completed_at;
    util::StoredTime created_at;
    util::StoredTime updated_at;
};

// As with instances, id and created_at are set by the table on insert, and values put here are
// ignored.
struct CaseWorkflowLog {
    qint64 id = 0;
    qint64 workflow_instance_id = 0;
    qint64 case_id = 0;
    QString action_type;
    std::optional<qint64> from_step_id;
    std::optional<qint64> to_step_id;
    std::optional<qint64> actor_user_id;
    QString actor_role;
    QString comment;
    // Matches the column default, so an entry without metadata still holds valid JSON.
    QString metadata_json = QStringLiteral("{}");
    std::optional<QDateTime> created_at;
};

// A default-constructed value is also what get_singleton returns for an empty table: auto-attach
// disabled and mode off.
struct WorkflowRuntimeSettings {
    qint64 id = 0;  // 0 when no row exists
    bool auto_attach_enabled = false;
    std::optional<qint64> auto_attach_template_id;  // none: the default template
    QString authority_mode = AuthorityMode::OFF;
    std::optional<qint64> updated_by;
    std::optional<QDateTime> updated_at;
};

// ok starts as true, so a failing path must clear it as well as fill in error_code.
struct InstanceCreateResult {
    bool ok = true;
    std::optional<qint64> instance_id;
    std::optional<qint64> initial_step_id;
    QString error_code;
    QString error_message;
};

// As in InstanceCreateResult, ok starts as true. The step ids are optional because an instance can
// be without a current step, for example after completion.
struct ActionResult {
    bool ok = true;
    std::optional<qint64> instance_id;
    std::optional<qint64> previous_step_id;
    std::optional<qint64> new_step_id;
    std::optional<QString> new_status;
    std::optional<qint64> log_id;
    QString error_code;
    QString error_message;
    QStringList warnings;
};

}  // namespace varrow::workflow
