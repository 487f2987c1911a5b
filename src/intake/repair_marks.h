#pragma once
// How far the start-up's crash repairs have looked, kept in the intake database so every
// computer sharing it starts where the last start stopped: one whole number per mark name (a
// row id up to which everything was examined). A missing mark reads as 0, so a database that
// never had one is examined once from its first row.
#include <QString>

#include "intake/db.h"

namespace varrow::intake {

struct RepairMark {
    // Highest requests.id up to which every request was found with its engine case.
    static inline const QString ENGINE_CASES_REQUESTS = QStringLiteral("engine_cases.requests");
    // The engine's highest cases.id when that mark was written; an engine database that holds
    // less has been replaced by an older one, and every request is examined again.
    static inline const QString ENGINE_CASES_ENGINE = QStringLiteral("engine_cases.engine");
    // Highest status_history.id whose case the workflow repair has examined.
    static inline const QString WORKFLOW_STATUS_HISTORY =
        QStringLiteral("workflow_sync.status_history");
};

class RepairMarkRepo {
  public:
    // The mark's value, 0 when it was never written.
    static qint64 get(Connection& db, const QString& name);
    static qint64 get(const AppConfig& cfg, const QString& name);
    // Writes the value, in the caller's write transaction.
    static void set(Connection& db, const QString& name, qint64 value);
};

}  // namespace varrow::intake
