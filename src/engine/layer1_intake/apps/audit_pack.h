#pragma once
// The evidence of one case in one place (the audit pack data): the newest review's conditions,
// a short review history, the clause action counts, the approval judgement and its history,
// the workflow summary and short audit remarks. Date-times stay as the engine stores them.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/layer1_intake/apps/workflow_summary.h"

namespace varrow::engine {

struct LatestReviewConditions {
    std::optional<qint64> review_log_id;
    std::optional<QDateTime> reviewed_at;
    QString review_mode = QStringLiteral("standard");
    QString ruleset_version = QStringLiteral("1.0");
    bool llm_available = false;
    qint64 clause_count = 0;
    qint64 high_count = 0;
    qint64 medium_count = 0;
    qint64 low_count = 0;
};

struct ReviewBrief {
    qint64 id = 0;
    std::optional<QDateTime> reviewed_at;
    QString source_hint;
    QString review_mode = QStringLiteral("standard");
    QString ruleset_version = QStringLiteral("1.0");
    bool llm_available = false;
    qint64 clause_count = 0;
    qint64 high_count = 0;
    qint64 medium_count = 0;
    qint64 low_count = 0;
};

struct ApprovalEntry {
    std::optional<QDateTime> timestamp;
    QString user;
    QString decision;
    QString reason;
};

struct PackActionSummary {
    qint64 open = 0;
    qint64 reviewing = 0;
    qint64 revise = 0;
    qint64 accepted = 0;
    qint64 pending = 0;
    qint64 high_open = 0;
    qint64 high_revise = 0;
};

struct PackApprovalSummary {
    std::optional<QString> approval_status;
    QString approval_conditions;
    QString residual_risk_note;
    QString decision_note;
    qint64 approval_log_count = 0;
};

struct AuditPackData {
    QString case_id;
    std::optional<LatestReviewConditions> latest_review;
    std::vector<ReviewBrief> review_history;
    PackActionSummary action_summary;
    PackApprovalSummary approval_summary;
    std::vector<ApprovalEntry> approval_history;
    WorkflowSummary workflow_summary;
    QStringList audit_highlights;
};

// "承認可", "条件付き承認", "差戻し"; anything else "未設定".
QString pack_approval_display(const std::optional<QString>& status);

AuditPackData collect_audit_pack_data(const QString& case_id);
QStringList build_audit_highlights(const AuditPackData& data);
// Newest first; empty on failure.
std::vector<ReviewBrief> collect_review_history_brief(const QString& case_id, int max_count = 5);
std::vector<ApprovalEntry> collect_approval_history(const QString& case_id);

WorkflowSummary _empty_workflow();
AuditPackData _empty_audit_data(const QString& case_id);

}  // namespace varrow::engine
