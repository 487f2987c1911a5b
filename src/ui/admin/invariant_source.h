#pragma once
// Where the diagnostics tab gets its reports: the workflow bridge's case list and invariant
// check. Tests hand the tab a source of their own.
#include <functional>
#include <vector>

#include "intake/config.h"

#if __has_include("workflow/workflow_invariants.h")
#include "workflow/workflow_invariants.h"
#define VARROW_BRIDGE_INVARIANTS 1
#else
#include <QString>
#include <QStringList>
#include <optional>
namespace varrow::workflow {
// Until the bridge's own check is on this branch: the report shape it answers.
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
    qint64 case_db_id = 0;
    QString request_id_text;
    bool is_workflow_case = false;
    bool is_consistent = true;
    std::optional<qint64> instance_id;
    std::optional<QString> instance_status;
    std::optional<QString> actual_status;
    std::optional<QString> expected_status;
    std::vector<InvariantViolation> violations;
    QStringList notes;
};
}  // namespace varrow::workflow
#endif

namespace varrow::ui {

struct InvariantSource {
    std::function<std::vector<qint64>(const intake::AppConfig&)> list_case_ids;
    std::function<workflow::InvariantReport(const intake::AppConfig&, qint64)> check;
};

// The workflow bridge's list_workflow_case_ids and check_invariant.
InvariantSource bridge_invariant_source();

}  // namespace varrow::ui
