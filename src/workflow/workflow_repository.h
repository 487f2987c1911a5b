#pragma once
// Repositories of the template, step and return-rule tables. Every operation comes in two
// forms: one taking the configuration (reads open their own connection, writes run in a write
// transaction of their own) and one taking an open connection (joins the caller's transaction
// and never commits).
#include <QString>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "intake/db.h"
#include "workflow/workflow_models.h"

namespace varrow::workflow {

using intake::AppConfig;
using intake::Connection;

class WorkflowTemplateRepo {
  public:
    // Default first, then by name.
    static std::vector<WorkflowTemplate> list_all(const AppConfig& cfg);
    static std::vector<WorkflowTemplate> list_all(Connection& db);
    static std::vector<WorkflowTemplate> list_active(const AppConfig& cfg);
    static std::vector<WorkflowTemplate> list_active(Connection& db);
    static std::optional<WorkflowTemplate> get(const AppConfig& cfg, qint64 template_id);
    static std::optional<WorkflowTemplate> get(Connection& db, qint64 template_id);
    // The active default with the lowest id.
    static std::optional<WorkflowTemplate> get_default(const AppConfig& cfg);
    static std::optional<WorkflowTemplate> get_default(Connection& db);
    // Exact (case-sensitive) key; the row exclude_id does not count.
    static bool exists_by_key(const AppConfig& cfg, const QString& template_key,
                              std::optional<qint64> exclude_id = std::nullopt);
    static bool exists_by_key(Connection& db, const QString& template_key,
                              std::optional<qint64> exclude_id = std::nullopt);

    static qint64 insert(Connection& db, const WorkflowTemplate& t);
    static qint64 insert(const AppConfig& cfg, const WorkflowTemplate& t);
    static void update(Connection& db, const WorkflowTemplate& t);
    static void update(const AppConfig& cfg, const WorkflowTemplate& t);
    // Steps and rules go with the row; refused while instances or settings refer to it.
    static void delete_(Connection& db, qint64 template_id);
    static void delete_(const AppConfig& cfg, qint64 template_id);
    static void clear_default(Connection& db);
    static void clear_default(const AppConfig& cfg);
    // The given template becomes the only default; a missing template raises util::Error and,
    // in the caller's rollback, leaves the old default in place.
    static void set_default(Connection& db, qint64 template_id);
    static void set_default(const AppConfig& cfg, qint64 template_id);
};

class WorkflowStepRepo {
  public:
    // By step_order.
    static std::vector<WorkflowStep> list_by_template(const AppConfig& cfg, qint64 template_id);
    static std::vector<WorkflowStep> list_by_template(Connection& db, qint64 template_id);
    // Every step of every template, in template and step order.
    static std::vector<WorkflowStep> list_all(Connection& db);
    static qint64 insert(Connection& db, const WorkflowStep& step);
    static qint64 insert(const AppConfig& cfg, const WorkflowStep& step);
    static void update(Connection& db, const WorkflowStep& step);
    static void update(const AppConfig& cfg, const WorkflowStep& step);
    static void delete_(Connection& db, qint64 step_id);
    static void delete_(const AppConfig& cfg, qint64 step_id);
    static void delete_by_template(Connection& db, qint64 template_id);
    static void delete_by_template(const AppConfig& cfg, qint64 template_id);
};

class WorkflowReturnRuleRepo {
  public:
    // Allowed rules only, in table order.
    static std::vector<WorkflowStepReturnRule> list_by_template(const AppConfig& cfg,
                                                                qint64 template_id);
    static std::vector<WorkflowStepReturnRule> list_by_template(Connection& db, qint64 template_id);
    // A triple that exists already is left as it is; returns the id of the row with the triple.
    static qint64 insert(Connection& db, const WorkflowStepReturnRule& rule);
    static qint64 insert(const AppConfig& cfg, const WorkflowStepReturnRule& rule);
    static void delete_by_template(Connection& db, qint64 template_id);
    static void delete_by_template(const AppConfig& cfg, qint64 template_id);
    static void delete_by_from_step(Connection& db, qint64 step_id);
    static void delete_by_from_step(const AppConfig& cfg, qint64 step_id);
};

// The template with its steps by order and its allowed rules; none when it does not exist.
std::optional<WorkflowTemplateBundle> load_template_bundle(const AppConfig& cfg,
                                                           qint64 template_id);
std::optional<WorkflowTemplateBundle> load_template_bundle(Connection& db, qint64 template_id);

}  // namespace varrow::workflow
