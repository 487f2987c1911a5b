#pragma once
// Turns a DecisionMemoInput into a DecisionMemoDocument: the case's identity, scores and approval
// data, and the memo's own texts, each with a fixed fallback. A pure calculation.
#include "engine/decision_memo/models.h"

namespace varrow::engine {

// Raises only when the input breaks the expected shapes (e.g. a next action that is no object).
DecisionMemoDocument build_document(const DecisionMemoInput& input, qint64 version_no = 1);

// Line breaks to blanks, trimmed, cut to `max_len` characters ending in "…" when longer.
QString _truncate(const QString& text, int max_len = 100,
                  const QString& suffix = QStringLiteral("…"));

// "GREEN（低リスク）" and its kin; other levels as given (upper-cased when `upper_unknown`).
QString memo_level_label(const QString& level, bool upper_unknown);

}  // namespace varrow::engine
