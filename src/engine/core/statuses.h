#pragma once
// The status of an engine case (`status` of `cases`): codes equal the member names, with labels,
// colours, phases, the actions offered in each status and the permitted changes.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "engine/core/text_enum.h"

namespace varrow::engine {

enum class CaseStatus {
    RECEIVED,
    IN_REVIEW,
    AI_ADVICE_GENERATED,
    REVIEWED,
    AUDITED,
    PENDING_APPROVAL,
    APPROVED,
    COMPLETED,
    HANDOVER_DONE,
    CANCELLED,
};

template <>
struct CodeTable<CaseStatus> {
    static constexpr CodeEntry<CaseStatus> entries[] = {
        {CaseStatus::RECEIVED, "RECEIVED", "受付済み"},
        {CaseStatus::IN_REVIEW, "IN_REVIEW", "レビュー中"},
        {CaseStatus::AI_ADVICE_GENERATED, "AI_ADVICE_GENERATED", "レビュー中（AI補助済）"},
        {CaseStatus::REVIEWED, "REVIEWED", "レビュー完了"},
        {CaseStatus::AUDITED, "AUDITED", "Audit済み"},
        {CaseStatus::PENDING_APPROVAL, "PENDING_APPROVAL", "稟議中"},
        {CaseStatus::APPROVED, "APPROVED", "承認済み"},
        {CaseStatus::COMPLETED, "COMPLETED", "完了"},
        {CaseStatus::HANDOVER_DONE, "HANDOVER_DONE", "引継完了"},
        {CaseStatus::CANCELLED, "CANCELLED", "取消"},
    };
};

struct StatusColor {
    QString background;
    QString text;
};

StatusColor color(CaseStatus status);
bool is_review_phase(CaseStatus status);
bool is_audit_phase(CaseStatus status);
bool is_terminal(CaseStatus status);
// Identifiers of the actions offered in the status.
QStringList available_actions(CaseStatus status);

// From each status, the statuses it may move to.
extern const std::vector<std::pair<CaseStatus, std::vector<CaseStatus>>> TRANSITIONS;

// The statuses `from` may move to; empty for a terminal status.
std::vector<CaseStatus> allowed_targets(CaseStatus from);

// True exactly when both texts are status codes and the change is in TRANSITIONS; any other
// text (a request status, older data, empty) gives false.
bool is_valid_transition(const QString& from_status, const QString& to_status);

}  // namespace varrow::engine
