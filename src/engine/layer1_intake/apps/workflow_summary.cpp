/*
 * Gathers a case's review figures, approval status and number of decision logs into one record,
 * then picks the message for the next step from that record. The three sources are read one after
 * another, each behind its own catch, so a failure in one is logged and leaves the others' results
 * in place. The message is built last because it depends on what the earlier reads filled in.
 */
#include "engine/layer1_intake/apps/workflow_summary.h"

#include <QLoggingCategory>

#include "util/errors.h"

Q_LOGGING_CATEGORY(lcWorkflowSummary, "workflow_summary")

namespace varrow::engine {

ApprovalDisplayData _empty_review_data() { return _empty_display_data(); }

WorkflowSummary collect_case_workflow_summary(const QString& case_id) {
    WorkflowSummary w;
    w.case_id = case_id;
    try {
        w.review = collect_approval_display_data(case_id);
    } catch (const std::exception& e) {
        qCCritical(lcWorkflowSummary).noquote()
            << QStringLiteral("collect_case_workflow_summary: collect_approval_display_data error: %1")
                   .arg(util::error_text(e));
        w.review = _empty_review_data();
    }
    // Read after the catch, so the flag describes whichever review data was kept, collected or
    // fallback.
    w.has_review = w.review.review_log_id.has_value();
    try {
        const auto row = load_case_review_summary(case_id);
        // A missing row, a null status and an empty one all leave approval_status null, which the
        // message treats as no decision yet.
        if (row && row->approval_status && !row->approval_status->isEmpty())
            w.approval_status = row->approval_status;
    } catch (const std::exception& e) {
        qCCritical(lcWorkflowSummary).noquote()
            << QStringLiteral("collect_case_workflow_summary: load_case_review_summary error: %1")
                   .arg(util::error_text(e));
    }
    try {
        w.approval_log_count = static_cast<qint64>(load_approval_decision_logs(case_id).size());
    } catch (const std::exception& e) {
        qCCritical(lcWorkflowSummary).noquote()
            << QStringLiteral("collect_case_workflow_summary: load_approval_decision_logs error: %1")
                   .arg(util::error_text(e));
    }
    w.next_action_message = build_next_action_message(w);
    return w;
}

// The order of the tests is the priority: with high_open 2 and high_revise 3 the message speaks of
// the 2 open clauses only. Approval status counts only once no revision is pending.
QString build_next_action_message(const WorkflowSummary& s) {
    if (!s.has_review) return QStringLiteral("まず契約書を読み込んでレビューを実行してください。");
    if (s.review.high_open > 0)
        return QStringLiteral("未対応のHIGH条項が %1 件あります。条項一覧から確認してください。")
            .arg(s.review.high_open);
    if (s.review.high_revise > 0)
        return QStringLiteral("HIGH条項の修正依頼が %1 件あります。相手方確認後に承認判断を更新してください。")
            .arg(s.review.high_revise);
    if (s.review.revise > 0)
        return QStringLiteral("修正依頼中の条項が %1 件あります。相手方修正案の確認後に更新してください。")
            .arg(s.review.revise);
    const QString status = s.approval_status.value_or(QString());
    if (status.isEmpty()) return QStringLiteral("条項対応状況を確認後、承認判断を設定してください。");
    if (status == QLatin1String("conditional"))
        return QStringLiteral("承認条件が残っています。条件充足後に判断ログを更新してください。");
    if (status == QLatin1String("rejected"))
        return QStringLiteral("差戻し中です。担当部署に再確認を依頼してください。");
    if (status == QLatin1String("approved") && s.review.high_open == 0)
        return QStringLiteral("主要論点の整理は完了しています。最終確認のうえ進行可能です。");
    // Reached by a status code that none of the tests above names.
    return QStringLiteral("案件の状況を確認してください。");
}

}  // namespace varrow::engine
