#pragma once
// The one entry point of the risk gateway: the form's answers become the gateway answers
// document, which evaluation turns into the result document (score, level, tags, risk points,
// decision support); the simulation recomputes the score for checks declared or accepted.
// Stateless; the rule file comes from the shared cache of rule_file.h.
#include <QString>
#include <QStringList>

#include "util/json_text.h"

namespace varrow::engine {

// The gateway answers document. Missing answers take their defaults.
util::Json build_gateway_answers(const QString& contract_type, const QString& our_role,
                                 const util::Json& common_answers, const util::Json& type_answers);

// The gateway result document, or the fallback document when evaluation fails; never throws.
// `rules_path` empty: the shipped rule file.
util::Json evaluate_gateway_answers(const util::Json& gateway_answers,
                                    const QString& rules_path = {});

// {projected_score, projected_level, removed_tags} for the checks counted. Throws util::Error
// when the score or a check's score_delta is not a number.
util::Json simulate_score(const util::Json& current_score, const QStringList& active_tag_keys,
                          const QStringList& checked_ids, const QString& rules_path = {});

// {confirmed_score, confirmed_level, removed_tags}: the simulation over the adopted checks.
util::Json calculate_confirmed_score(const util::Json& current_score,
                                     const QStringList& active_tag_keys,
                                     const QStringList& adopted_check_ids,
                                     const QString& rules_path = {});

// The fallback result document.
util::Json gateway_fallback_result();

// The scoring answers of a gateway answers document, fields in scoring order.
util::Json _to_engine_flat(const util::Json& gateway_answers);
// `general_unknown` when the requester said so, then every scoring field answered unknown.
QStringList _collect_unknown_items(const util::Json& gateway_answers, const util::Json& flat);

// The risk-point text of a tag; "" for a tag without one.
QString tag_risk_point(const QString& tag);

}  // namespace varrow::engine
