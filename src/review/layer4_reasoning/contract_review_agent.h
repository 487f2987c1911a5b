#pragma once
// Clause-by-clause review of a contract text: the text is cut into clauses, each clause is judged
// by the language model through the gateway (which masks personal data first), each answer is
// checked against a fixed JSON shape, and the findings are summed up as items, a fixed-wording
// summary and derived gateway answers. Without the model it still splits the text.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "review/layer4_reasoning/llm_gateway.h"
#include "util/json_text.h"

namespace varrow::review {

struct Clause {
    QString clause_id;
    QString title;
    QString text;
};

struct ClauseRiskItem {
    QString clause_id;
    QString clause_title;
    std::optional<QString> risk_flag;
    util::Json risk_value;  // null when absent
    QString severity;
    QString reasoning;
    QString suggested_revision;
    QString clause_text;
    QString risk_reason_detail;
    QString negotiation_flexibility = QStringLiteral("unknown");
    QString alternative_clause_text;
    QString approval_consideration;
};

struct ContractReviewResult {
    std::vector<ClauseRiskItem> clause_items;
    util::Json derived_gateway_answers = util::Json::object();
    QString summary;
    QDateTime reviewed_at = QDateTime::currentDateTimeUtc();
    bool llm_available = false;
};

class ClauseSplitter {
  public:
    // Cut before every clause heading (第N条, Article N, Section N), anywhere in the text; the
    // text before the first heading is a clause of its own. A blank text gives none.
    std::vector<Clause> split(const QString& text) const;
};

class ResponseParser {
  public:
    // The answer object, from a ```json fenced block or the whole answer, with a valid severity
    // and a reasoning; nothing when the answer is not usable, with why in `reason`.
    std::optional<util::Json> parse(const QString& raw, QString* reason = nullptr) const;
};

// "high", "medium", "low" (Japanese forms accepted) or "unknown".
QString normalize_flexibility(const util::Json& value);

// The severity rank of an item: HIGH 3, MEDIUM 2, LOW 1, anything else 0.
int severity_rank(const QString& severity);

// Risk flag → risk value, the most severe item winning, the first among equals.
util::Json derive_gateway_answers(const std::vector<ClauseRiskItem>& items);

// The fixed-wording summary of the items.
QString build_summary(const std::vector<ClauseRiskItem>& items);

class ContractReviewAgent {
  public:
    // The standard and the detail prompt file (an empty path: the shipped file of the
    // "prompts" folder); a new gateway per clause from `gateway_factory` (the production one
    // when empty).
    explicit ContractReviewAgent(const QString& prompt_path = {},
                                 const QString& detail_prompt_path = {},
                                 LLMGatewayFactory gateway_factory = {});

    // Never fails for lack of the model; a template that cannot be filled or a prompt file that
    // is not a mapping fails with that error.
    ContractReviewResult review(const QString& contract_text, bool force_no_llm = false,
                                const QString& review_mode = QStringLiteral("standard"));

    // The review result document.
    static util::Json to_dict(const ContractReviewResult& result);

    // SHA-256 of the prompt file of the mode ("detail", else the standard file), or "".
    QString get_prompt_hash(const QString& review_mode = QStringLiteral("standard")) const;

    static QString default_prompts_dir();

  private:
    struct Prompts {
        util::Json document;  // null when the file was missing, unreadable or empty
    };
    std::optional<ClauseRiskItem> review_clause(const Clause& clause, const Prompts& prompts);

    QString prompt_path_;
    QString detail_prompt_path_;
    LLMGatewayFactory gateway_factory_;
    Prompts standard_;
    Prompts detail_;
};

}  // namespace varrow::review
