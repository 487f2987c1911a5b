#pragma once
// Additive, idempotent schema steps of the intake database that run at every start after
// init_db: file kinds and versions, return notes, the index of files by kind and area and the
// table of the start-up's repair marks, the kind correction by area (a write scope only when a
// row needs it), the approval-document background of requests, and the uploader's user id of
// files.
#include "intake/config.h"

namespace varrow::intake {

// Runs the steps in their fixed order; any error propagates.
void run_migration(const AppConfig& cfg);

}  // namespace varrow::intake
