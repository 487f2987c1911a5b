#pragma once
#include "intake/config.h"

namespace varrow::workflow {

// Creates the template, step and return-rule tables and seeds the standard flow when no
// template exists. Errors reach the caller (they stop the start).
void run_workflow_migration(const intake::AppConfig& cfg);

}  // namespace varrow::workflow
