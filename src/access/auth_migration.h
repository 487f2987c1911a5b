#pragma once
#include "intake/config.h"

namespace varrow::access {

// Brings the access tables, role seeds, request columns and approval settings to the current
// schema, then runs the workflow migrations.
void run_auth_migration(const intake::AppConfig& cfg);

}  // namespace varrow::access
