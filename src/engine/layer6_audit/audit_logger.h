#pragma once
// The engine's audit rows, written through a session its caller owns: an evaluation entry with a
// snapshot of the rule file (`audit_logs`) and one row per contract review
// (`contract_review_logs`). Both commit through the session; a transaction the caller began
// therefore commits together with the row.
#include <QString>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/json_text.h"

namespace varrow::engine {

class AuditLogger {
  public:
    // `rules_path` empty: the older rule layer's rules.yaml among the engine's data files.
    explicit AuditLogger(Session& db_session, const QString& rules_path = QString());

    // The rule file's text (or "{}" when there is none) with the result text ("{}" when empty).
    // Raises when the file exists but cannot be read, or the row cannot be written.
    AuditLog log_case_evaluation(const QString& case_id, const QString& gateway_result_json);

    // Counts the review's clause items by severity and keeps the whole result as JSON text; then
    // marks the case's newest final memo stale, ignoring any failure of that. The row's failures
    // are raised.
    ContractReviewLog log_contract_review(const QString& case_id, const util::Json& review_result,
                                          const QString& source_hint = QString(),
                                          const QString& actor_name = QStringLiteral("system"),
                                          const QString& review_mode = QStringLiteral("standard"),
                                          const QString& ruleset_version = QStringLiteral("1.0"));

    const QString& rules_path() const { return rules_path_; }

  private:
    Session& db_;
    QString rules_path_;
};

// The default rule file of the logger.
QString default_audit_rules_path();

}  // namespace varrow::engine
