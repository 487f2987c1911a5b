#pragma once
// The engine pipeline's driver on an open engine session that stays the caller's: every write
// commits on it. For now it carries the status change that approval decisions use.
#include <QString>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/errors.h"

namespace varrow::engine {

class OrchestratorError : public util::Error {
  public:
    using util::Error::Error;
};

class CaseOrchestrator {
  public:
    explicit CaseOrchestrator(Session& db) : db_(db) {}

    // Moves the case along the engine's transition table with one transition-log row, in one
    // write transaction; raises OrchestratorError for an unknown status, a missing case, a
    // refused transition or a cancellation without reason (nothing written then).
    Case update_case_status(const QString& case_id, const QString& new_status,
                            const QString& cancel_reason = QString(),
                            const QString& action = QString(),
                            const QString& reject_reason = QString());

  private:
    Session& db_;
};

}  // namespace varrow::engine
