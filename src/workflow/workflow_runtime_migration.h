#pragma once
#include "intake/config.h"

namespace varrow::workflow {

// Creates the instance, log and runtime-settings tables and the single settings row, then adds
// the authority_mode column. Errors of the first step reach the caller; the column step only
// logs its own.
void run_workflow_runtime_migration(const intake::AppConfig& cfg);

}  // namespace varrow::workflow
