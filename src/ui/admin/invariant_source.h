#pragma once
// Where the diagnostics tab gets its reports: the workflow bridge's case list and invariant
// check. Tests hand the tab a source of their own.
#include <functional>
#include <vector>

#include "intake/config.h"
#include "workflow/workflow_invariants.h"

namespace varrow::ui {

struct InvariantSource {
    std::function<std::vector<qint64>(const intake::AppConfig&)> list_case_ids;
    std::function<workflow::InvariantReport(const intake::AppConfig&, qint64)> check;
};

// The workflow bridge's list_workflow_case_ids and check_invariant.
InvariantSource bridge_invariant_source();

}  // namespace varrow::ui
