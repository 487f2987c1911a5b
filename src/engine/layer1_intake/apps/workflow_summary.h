#pragma once
// How far a case's contract review and approval have come, as one flat record with a one-line
// message on what to do next.
#include <QString>
#include <optional>

#include "engine/layer1_intake/apps/approval_summary.h"

namespace varrow::engine {

struct WorkflowSummary {
    ApprovalDisplayData review;  // the first sixteen entries
    QString case_id;
    bool has_review = false;
    std::optional<QString> approval_status;  // null when the stored status is empty
    qint64 approval_log_count = 0;
    QString next_action_message;
};

// The zero-filled review figures used when the review aggregate fails.
ApprovalDisplayData _empty_review_data();

// Never fails: each source that fails is replaced by its fallback.
WorkflowSummary collect_case_workflow_summary(const QString& case_id);

// The first rule that holds; reads only the review flag, the HIGH and revise counts and the
// approval status.
QString build_next_action_message(const WorkflowSummary& summary);

}  // namespace varrow::engine
