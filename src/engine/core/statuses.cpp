/*
 * Holds the rules of a case's status: its colours, its phase, the actions offered in it and the
 * statuses it may change to. Actions and permitted changes are two separate tables, and
 * is_valid_transition consults only TRANSITIONS. A new status therefore needs a case in color and
 * available_actions as well as a row in TRANSITIONS, and a decision in the phase functions.
 */
#include "engine/core/statuses.h"

#include <algorithm>

namespace varrow::engine {

using S = CaseStatus;

// Each pair is background first, then text. A value outside the enum gives two empty strings.
StatusColor color(CaseStatus status) {
    switch (status) {
        case S::RECEIVED:
            return {"#dbeafe", "#1e40af"};
        case S::IN_REVIEW:
            return {"#dcfce7", "#166534"};
        case S::AI_ADVICE_GENERATED:
            return {"#fef3c7", "#92400e"};
        case S::REVIEWED:
            return {"#e0f2fe", "#0369a1"};
        case S::AUDITED:
            return {"#f0fdf4", "#166534"};
        case S::PENDING_APPROVAL:
            return {"#ede9fe", "#5b21b6"};
        case S::APPROVED:
            return {"#d1fae5", "#065f46"};
        case S::COMPLETED:
            return {"#f1f5f9", "#64748b"};
        case S::HANDOVER_DONE:
            return {"#d1fae5", "#065f46"};
        case S::CANCELLED:
            return {"#fee2e2", "#991b1b"};
    }
    return {};
}

bool is_review_phase(CaseStatus status) {
    return status == S::IN_REVIEW || status == S::AI_ADVICE_GENERATED;
}

// PENDING_APPROVAL lies between AUDITED and APPROVED in the enum but belongs to neither phase, so
// these tests cannot be replaced by a range comparison.
bool is_audit_phase(CaseStatus status) {
    return status == S::REVIEWED || status == S::AUDITED || status == S::APPROVED;
}

// COMPLETED is not terminal, since it may still move to HANDOVER_DONE. The two statuses here are
// the ones with an empty row in TRANSITIONS; keep both in step.
bool is_terminal(CaseStatus status) { return status == S::HANDOVER_DONE || status == S::CANCELLED; }

// "cancel" is offered exactly in the statuses whose TRANSITIONS row contains CANCELLED, so
// APPROVED and COMPLETED do not have it.
QStringList available_actions(CaseStatus status) {
    switch (status) {
        case S::RECEIVED:
            return {"start_review", "cancel"};
        case S::IN_REVIEW:
            return {"run_ai_analysis", "generate_navigation", "advance_to_approval",
                    "complete_direct", "cancel"};
        case S::AI_ADVICE_GENERATED:
            return {"generate_memo",
                    "generate_navigation",
                    "generate_handover",
                    "advance_to_approval",
                    "back_to_review",
                    "complete_direct",
                    "cancel"};
        case S::REVIEWED:
            return {"generate_audit_pack", "advance_to_approval", "cancel"};
        case S::AUDITED:
            return {"advance_to_approval", "approve_direct", "cancel"};
        case S::PENDING_APPROVAL:
            return {"complete", "reject_to_review", "cancel"};
        case S::APPROVED:
            return {"complete", "generate_handover"};
        case S::COMPLETED:
            return {"generate_handover"};
        case S::HANDOVER_DONE:
        case S::CANCELLED:
            return {};
    }
    return {};
}

// No status lists itself, so a change from AUDITED to AUDITED is refused. The vector is filled
// during program start-up; static initialisers in other source files must not rely on it.
const std::vector<std::pair<CaseStatus, std::vector<CaseStatus>>> TRANSITIONS = {
    {S::RECEIVED, {S::IN_REVIEW, S::CANCELLED}},
    {S::IN_REVIEW,
     {S::AI_ADVICE_GENERATED, S::REVIEWED, S::PENDING_APPROVAL, S::COMPLETED, S::CANCELLED}},
    {S::AI_ADVICE_GENERATED,
     {S::IN_REVIEW, S::REVIEWED, S::PENDING_APPROVAL, S::COMPLETED, S::CANCELLED}},
    {S::REVIEWED, {S::AUDITED, S::PENDING_APPROVAL, S::IN_REVIEW, S::CANCELLED}},
    {S::AUDITED, {S::APPROVED, S::PENDING_APPROVAL, S::REVIEWED, S::CANCELLED}},
    {S::PENDING_APPROVAL, {S::COMPLETED, S::APPROVED, S::IN_REVIEW, S::CANCELLED}},
    {S::APPROVED, {S::COMPLETED, S::HANDOVER_DONE}},
    {S::COMPLETED, {S::HANDOVER_DONE}},
    {S::HANDOVER_DONE, {}},
    {S::CANCELLED, {}},
};

std::vector<CaseStatus> allowed_targets(CaseStatus from) {
    for (const auto& [status, targets] : TRANSITIONS)
        if (status == from) return targets;
    return {};
}

// "REVIEWED" to "IN_REVIEW" is found in the row of REVIEWED and gives true; "RECEIVED" to
// "AUDITED" gives false, because the steps between may not be skipped there.
bool is_valid_transition(const QString& from_status, const QString& to_status) {
    const auto from = from_code<CaseStatus>(from_status);
    const auto to = from_code<CaseStatus>(to_status);
    if (!from || !to) return false;
    const auto targets = allowed_targets(*from);
    return std::find(targets.begin(), targets.end(), *to) != targets.end();
}

}  // namespace varrow::engine
