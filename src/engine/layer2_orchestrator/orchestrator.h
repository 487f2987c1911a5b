#pragma once
// The engine pipeline's driver on an open engine session that stays the caller's: every write
// commits on it. It creates engine cases from gateway answers (rating, check guides, clause
// review, weights, advice, audit entry, report), changes their status with a transition log,
// reviews their contract with evidence rows and writes their documents. The module-level savers
// store a review's evidence, each on its own so that one failure takes nothing else.
#include <QString>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "review/layer4_reasoning/llm_gateway.h"
#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::engine {

class OrchestratorError : public util::Error {
  public:
    using util::Error::Error;
};

class CaseOrchestrator {
  public:
    // Advice and clause reviews use gateways from `gateway_factory` (the production gateway
    // when empty).
    explicit CaseOrchestrator(Session& db, review::LLMGatewayFactory gateway_factory = {});

    // "VQ-", the local date as yyyyMMdd, "-" and four upper-case hexadecimal digits.
    static QString generate_case_id();

    // Creates an engine case. With answers: rule score, tags and level, check guides, a clause
    // review of a non-blank contract text (its derived answers fill the keys the answers lack,
    // for the weight rating only), the weight rating, one advice, the audit entry and the gateway
    // report in STORAGE_ROOT/cases/<id>. Without answers only the row and the audit entry; the
    // contract text is then ignored. `columns` sets further declared columns of `cases`: an
    // unknown column or one this method sets itself raises OrchestratorError before anything is
    // written. Every other failure reaches the caller (the row stays once committed).
    Case create_case(const QString& case_name,
                     const util::Json& gateway_answers = util::Json::object(),
                     const QString& contract_text = QString(),
                     const util::Json& columns = util::Json::object());

    // Moves the case along the engine's transition table with one transition-log row, in one
    // write transaction; raises OrchestratorError for an unknown status, a missing case, a
    // refused transition or a cancellation without reason (nothing written then).
    Case update_case_status(const QString& case_id, const QString& new_status,
                            const QString& cancel_reason = QString(),
                            const QString& action = QString(),
                            const QString& reject_reason = QString());

    // Reviews the contract text, re-rates the case by weights, replaces `contract_review` and
    // `risk_assessment` of its pipeline result (the status stays), writes the review log (which
    // marks the decision memo stale) and stores the evidence rows best-effort. A blank text or a
    // missing case raises OrchestratorError before anything is written.
    Case run_contract_review(const QString& case_id, const QString& contract_text,
                             const QString& source_hint = QString(), bool force_no_llm = false,
                             const QString& review_mode = QStringLiteral("standard"),
                             const QString& ruleset_version = QStringLiteral("1.0"));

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
    review::LLMGatewayFactory gateway_factory_;
};

// The review execution row of a review log: model "no-llm" and no prompt hash when the model was
// switched off, else LLM_MODEL ("gpt-4o" when unset) and the hash of the mode's prompt file. A
// row for that log already there is ignored silently; other failures are logged.
void _save_review_execution(Session& db, qint64 review_log_id, const QString& ruleset_version,
                            bool force_no_llm, const QString& review_mode);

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
