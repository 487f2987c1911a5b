#pragma once
// Repositories of the instance, log and runtime-settings tables. Every operation comes in two
// forms: one taking the configuration (reads open their own connection, writes run in a write
// transaction of their own) and one taking an open connection (joins the caller's transaction
// and never commits), so an instance change and its log row commit together.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "intake/db.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::workflow {

using intake::AppConfig;
using intake::Connection;

// One running instance with the step it stands on.
struct StepUsageEntry {
    qint64 instance_id = 0;
    qint64 case_id = 0;
    QString status;
    qint64 step_id = 0;
    QString step_key;
    QString step_name;
    QString step_type;
    QString assignee_type;
    QString assignee_value;
};

class CaseWorkflowInstanceRepo {
  public:
    static std::optional<CaseWorkflowInstance> get(const AppConfig& cfg, qint64 instance_id);
    static std::optional<CaseWorkflowInstance> get(Connection& db, qint64 instance_id);
    static std::optional<CaseWorkflowInstance> get_by_case(const AppConfig& cfg, qint64 case_id);
    static std::optional<CaseWorkflowInstance> get_by_case(Connection& db, qint64 case_id);
    static bool exists_by_case(const AppConfig& cfg, qint64 case_id);
    static bool exists_by_case(Connection& db, qint64 case_id);
    // Every instance, one per case.
    static std::vector<CaseWorkflowInstance> list_all(Connection& db);
    // By started_at.
    static std::vector<CaseWorkflowInstance> list_by_template(const AppConfig& cfg,
                                                              qint64 template_id);
    static std::vector<CaseWorkflowInstance> list_by_template(Connection& db, qint64 template_id);
    static std::vector<CaseWorkflowInstance> list_by_status(const AppConfig& cfg,
                                                            const QString& status);
    static std::vector<CaseWorkflowInstance> list_by_status(Connection& db, const QString& status);

    // started_at is the record's value, or now; returns the new id. A second instance for a
    // case fails with the table's uniqueness error.
    static qint64 insert(Connection& db, const CaseWorkflowInstance& instance);
    static qint64 insert(const AppConfig& cfg, const CaseWorkflowInstance& instance);
    static void update_current_step(Connection& db, qint64 instance_id,
                                    std::optional<qint64> step_id);
    static void update_current_step(const AppConfig& cfg, qint64 instance_id,
                                    std::optional<qint64> step_id);
    static void update_status(Connection& db, qint64 instance_id, const QString& status,
                              bool mark_completed = false);
    static void update_status(const AppConfig& cfg, qint64 instance_id, const QString& status,
                              bool mark_completed = false);
    static void delete_(Connection& db, qint64 instance_id);
    static void delete_(const AppConfig& cfg, qint64 instance_id);

    // The template's instances that stand on an existing step, by case id; with statuses,
    // only instances in those states.
    static std::vector<StepUsageEntry> list_step_usage_by_template(
        const AppConfig& cfg, qint64 template_id, const QStringList& statuses = {});
    static std::vector<StepUsageEntry> list_step_usage_by_template(
        Connection& db, qint64 template_id, const QStringList& statuses = {});
};

class CaseWorkflowLogRepo {
  public:
    // Oldest first: created_at, then id.
    static std::vector<CaseWorkflowLog> list_by_instance(const AppConfig& cfg, qint64 instance_id);
    static std::vector<CaseWorkflowLog> list_by_instance(Connection& db, qint64 instance_id);
    static std::vector<CaseWorkflowLog> list_by_case(const AppConfig& cfg, qint64 case_id);
    static std::vector<CaseWorkflowLog> list_by_case(Connection& db, qint64 case_id);
    static int count_by_action(const AppConfig& cfg, qint64 instance_id,
                               const QString& action_type);
    static int count_by_action(Connection& db, qint64 instance_id, const QString& action_type);
    static qint64 insert(Connection& db, const CaseWorkflowLog& row);
    static qint64 insert(const AppConfig& cfg, const CaseWorkflowLog& row);
};

// The fields an update changes; absent fields stay as stored.
struct RuntimeSettingsChange {
    std::optional<bool> auto_attach_enabled;
    std::optional<qint64> auto_attach_template_id;
    std::optional<QString> authority_mode;
    std::optional<qint64> updated_by;
    bool clear_template = false;  // wins over auto_attach_template_id
};

class WorkflowRuntimeSettingsRepo {
  public:
    // The row with the lowest id; the record's defaults when there is none. Writes nothing.
    static WorkflowRuntimeSettings get_singleton(const AppConfig& cfg);
    static WorkflowRuntimeSettings get_singleton(Connection& db);

    // Changes the row with the lowest id and returns the settings read back. Reserved for
    // system_admin while a user is logged in (PermissionDenied; the configuration form records
    // the refusal); records the session's user as updated_by unless one is given. A wrong
    // authority mode raises std::invalid_argument. Nothing is written on either refusal.
    static WorkflowRuntimeSettings update(const AppConfig& cfg,
                                          const RuntimeSettingsChange& change);
    static WorkflowRuntimeSettings update(Connection& db, const RuntimeSettingsChange& change);
};

// in_progress instances, then returned ones, each by started_at.
std::vector<CaseWorkflowInstance> get_active_instances(const AppConfig& cfg);
std::vector<CaseWorkflowInstance> get_active_instances(Connection& db);

}  // namespace varrow::workflow
