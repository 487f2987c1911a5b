#pragma once
// The template service: validation and plain-language preview of a template bundle, the
// choice lists of a step's assignee, and the writes (save, copy, delete, make default) that
// protect the cases running on a template. Expected failures come back in results or as false.
//
// The writes are reserved for system_admin while a user is logged in: a refusal is recorded as
// an unauthorised-access event and answered with the refusal text (or false). Without any
// session (capture mode, first setup) they run unchecked.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "intake/config.h"
#include "workflow/workflow_models.h"

namespace varrow::workflow {

using intake::AppConfig;

struct ValidationIssue {
    QString code;
    QString message;
    std::optional<qint64> step_id;
    std::optional<QString> step_key;
};

struct ValidationResult {
    bool ok = true;
    std::vector<ValidationIssue> errors;
    std::vector<ValidationIssue> warnings;

    void add_error(const QString& code, const QString& message,
                   std::optional<qint64> step_id = std::nullopt,
                   std::optional<QString> step_key = std::nullopt);
    // Warnings never prevent a save.
    void add_warning(const QString& code, const QString& message,
                     std::optional<qint64> step_id = std::nullopt,
                     std::optional<QString> step_key = std::nullopt);
    bool has_error(const QString& code) const;
    bool has_warning(const QString& code) const;
};

// With cfg, the assignees are also looked up among the users and departments.
ValidationResult validate_bundle(const WorkflowTemplateBundle& bundle,
                                 const AppConfig* cfg = nullptr);
// Two lines: the steps in order, then the allowed returns.
QString generate_preview(const WorkflowTemplateBundle& bundle);

using Choice = std::pair<QString, QString>;  // value, label
std::vector<Choice> list_role_choices();
// Active users by login id; empty when the read fails.
std::vector<Choice> list_user_choices(const AppConfig& cfg);
// Active departments by name; empty when the read fails.
std::vector<Choice> list_department_choices(const AppConfig& cfg);
// The bundle's steps with a smaller step_order than the given step, by step_order.
std::vector<WorkflowStep> get_return_candidates_from_bundle(const WorkflowTemplateBundle& bundle,
                                                            const WorkflowStep& step);

struct SaveResult {
    bool ok = true;
    std::optional<qint64> template_id;
    ValidationResult validation;
    QString error_message;
};

struct StepSnapshot {
    QString step_name;
    QString step_type;
    QString assignee_type;
    QString assignee_value;
};

// How running cases (in_progress, returned) use a template.
struct TemplateUsageInfo {
    int active_case_count = 0;
    QStringList active_step_keys;  // each once, in the order of the cases' ids
    QHash<QString, StepSnapshot> snapshot;
    bool is_in_use() const { return active_case_count > 0; }
};

TemplateUsageInfo get_template_usage(const AppConfig& cfg, std::optional<qint64> template_id);

// Validates and saves the bundle as a whole; step ids change on every save and instances
// follow their step by key. Reads before the write transaction may raise database errors.
SaveResult save_bundle(const AppConfig& cfg, const WorkflowTemplateBundle& bundle);
// Saves a copy (key "<key>_copy", "<key>_copy_2", ... unless given; name "<name> のコピー").
SaveResult duplicate_template(const AppConfig& cfg, qint64 template_id,
                              const std::optional<QString>& new_name = std::nullopt,
                              const std::optional<QString>& new_key = std::nullopt);
// False while any instance or the runtime settings refer to the template or its steps.
bool delete_template(const AppConfig& cfg, qint64 template_id);
// Makes the template the only default and switches auto-attachment on with it.
bool set_default_template(const AppConfig& cfg, qint64 template_id);

}  // namespace varrow::workflow
