#pragma once
// Gathers what the engine database knows of a case into a DecisionMemoInput: the case, its
// gateway result, improvement checks and scores, newest contract file and approval data.
#include <QString>

#include "engine/core/database.h"
#include "engine/decision_memo/models.h"

namespace varrow::engine {

// Every read but the improvement checks goes through `db` (an own session when null). Never
// raises: a step that fails leaves its fields at their defaults.
DecisionMemoInput build_decision_memo_input(const QString& case_id, Session* db = nullptr);

}  // namespace varrow::engine
