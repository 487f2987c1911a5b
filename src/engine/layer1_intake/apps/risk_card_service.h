#pragma once
// What the risk card reads and writes outside itself: the summary of a stored gateway result,
// the sales side's declarations and legal's verdicts on the improvement checks (with the
// session's operator name), and evidence files copied into the case folder.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/gateway_actions.h"
#include "util/json_text.h"

namespace varrow::engine {

// The compact reading of a gateway result.
struct GatewaySummary {
    int score = 0;
    QString level;
    util::Json active_tags = util::Json::array();  // as stored
};

// Reads the score, level and tags of a result in one of its three layouts (a `context` map
// with `score`, a `risk_assessment` map with `risk_score`, a top-level `score`). Nothing, text
// that is not a JSON object, another kind of value or a map in none of the layouts: nullopt.
std::optional<GatewaySummary> parse_gateway_result(const util::Json& gateway_result_data);
std::optional<GatewaySummary> parse_gateway_result(const QString& gateway_result_json);

// The live gateway result of the engine case as stored: gateway_result_json, else
// gateway_result; nullopt without the case or when both are empty. Raises what SQLite raises.
std::optional<QString> live_gateway_result_text(Session& db, const QString& case_id);

// A stored value as a whole number: a number truncated, a text spelling a whole number, else 0.
int _safe_int(const util::Json& value);

// The level codes that get the legal review controls on the card.
bool is_legal_card_role(const QString& role);

// Saves the declarations of every check on the card, recording the session's operator name.
bool save_sales_declarations(const QString& case_id, const std::vector<SalesActionItem>& items);

// Saves legal's verdict on one check. A logged-in user without `legal` or `legal_manager` is
// refused before anything is written; without a session (capture mode) the verdict is saved.
// Records the session's operator name.
bool save_legal_verdict(const QString& case_id, const QString& check_id, const QString& verdict,
                        const QString& legal_comment);

// The case folder evidence goes under: the engine case's folder_path, else "cases/<case id>"
// (or "cases" without a case id) in the working folder.
QString evidence_case_folder(const QString& case_id);

// A check id as one safe folder name: separators and forbidden characters mapped, "." and ".."
// and reserved device names made harmless.
QString evidence_folder_name(const QString& check_id);

struct EvidenceCopyResult {
    bool ok = false;
    QString path;   // the copy, when ok
    QString error;  // why not, when not ok (Japanese, for the card)
};

// Copies the chosen file to <case folder>/evidence/<check>/ with its timestamps. The same file
// chosen again reuses its earlier copy; a different file of the same name takes a free name, so
// evidence already saved is never overwritten. Never throws.
EvidenceCopyResult copy_evidence_file(const QString& case_id, const QString& check_id,
                                      const QString& source_path);

// The stored evidence path made absolute against the working folder.
QString evidence_absolute_path(const QString& stored_path);

}  // namespace varrow::engine
