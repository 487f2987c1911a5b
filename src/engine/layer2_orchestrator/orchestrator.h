#pragma once
// The engine pipeline's driver on an open engine session that stays the caller's: every write
// commits on it. It changes a case's status with its transition log and writes the pipeline's
// documents of a case; the module-level savers store a review's evidence rows, each on its own.
#include <QString>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::engine {

class OrchestratorError : public util::Error {
  public:
    using util::Error::Error;
};

class CaseOrchestrator {
  public:
    explicit CaseOrchestrator(Session& db) : db_(db) {}

    // "VQ-", the local date as yyyyMMdd, "-" and four upper-case hexadecimal digits.
    static QString generate_case_id();

    // Moves the case along the engine's transition table with one transition-log row, in one
    // write transaction; raises OrchestratorError for an unknown status, a missing case, a
    // refused transition or a cancellation without reason (nothing written then).
    Case update_case_status(const QString& case_id, const QString& new_status,
                            const QString& cancel_reason = QString(),
                            const QString& action = QString(),
                            const QString& reject_reason = QString());

    // The pipeline's approval memo, handover and navigation documents of the case, written into
    // `output_dir`; each returns the path written. A missing case raises OrchestratorError; the
    // generators' failures reach the caller.
    QString generate_decision_memo(const QString& case_id, const QString& output_dir);
    QString generate_handover_doc(const QString& case_id, const QString& output_dir);
    QString generate_navigation_doc(const QString& case_id, const QString& output_dir,
                                    const QString& doc_path);

  private:
    Case find_case(const QString& case_id);
    Session& db_;
};

// "…" + the clause text from 10 code points before the first keyword of the weight rule
// `rule_id` that occurs in it to 40 after its end + "…"; "" when either is empty, no keyword
// occurs or the weight file cannot be read.
QString _extract_evidence_span(const QString& clause_text, const QString& rule_id);

// One snapshot row per clause item with a `clause_id`, committed at once in its own write
// transaction; a unique clash is rolled back silently, any other failure rolled back with a
// warning. Returns the number of rows staged, whether or not they were stored.
int _save_clause_text_snapshots(Session& db, qint64 review_log_id, const util::Json& clause_items);

// One reason row per clause item with a `clause_id`, committed at once in its own write
// transaction; a failure is rolled back with a warning.
void _save_clause_reasons(Session& db, qint64 review_log_id, const util::Json& clause_items,
                          bool llm_available);

}  // namespace varrow::engine
