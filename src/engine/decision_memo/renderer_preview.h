#pragma once
// The decision memo as plain text in the form of a 稟議書. Headings and rules stand on lines of
// their own: the case screen finds its sections by them.
#include <QString>

#include "engine/decision_memo/models.h"

namespace varrow::engine {

// Lines joined by "\n", none after the last. An empty role is the internal view (with the
// system judgment); any role hides the judgment, and "approver" also the decider's comment.
QString render_ringi_preview(const DecisionMemoDocument& doc, const QString& role = QString());

// The line of 50 "─" that separates the sections.
QString preview_rule();

}  // namespace varrow::engine
