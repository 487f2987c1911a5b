/*
 * Gathers the evidence of one case into a single pack and turns it into short audit remarks.
 * collect_audit_pack_data first fetches the workflow summary, whose review figures also fill the
 * newest review's conditions and the action counts. It then adds the review history, the stored
 * approval texts and the decision history. build_audit_highlights runs last because it reads the
 * parts filled before it. A fetch that throws a standard exception is logged and leaves its part
 * empty, so the rest of the pack is still returned.
 */
#include "engine/layer1_intake/apps/audit_pack.h"

#include <QLoggingCategory>

#include "engine/core/database.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAuditPack, "audit_pack")

namespace varrow::engine {

namespace {
// Absent and empty text both give the fallback, which is read as Latin-1 and so must not hold
// Japanese text.
QString or_default(const std::optional<QString>& v, const char* fallback) {
    return v && !v->isEmpty() ? *v : QString::fromLatin1(fallback);
}
}  // namespace

// "pending" has no branch here, so it shows as "未設定", while the decision table in
// approval_summary.h gives it "保留".
QString pack_approval_display(const std::optional<QString>& status) {
    const QString s = status.value_or(QString());
    if (s == QLatin1String("approved")) return QStringLiteral("承認可");
    if (s == QLatin1String("conditional")) return QStringLiteral("条件付き承認");
    if (s == QLatin1String("rejected")) return QStringLiteral("差戻し");
    return QStringLiteral("未設定");
}

WorkflowSummary _empty_workflow() {
    WorkflowSummary w;
    w.review = _empty_review_data();
    return w;
}

// The case id is set on the pack and again on the nested workflow summary, as readers may take it
// from either. The single highlight tells the reader that the data could not be fetched.
AuditPackData _empty_audit_data(const QString& case_id) {
    AuditPackData d;
    d.case_id = case_id;
    d.workflow_summary = _empty_workflow();
    d.workflow_summary.case_id = case_id;
    d.audit_highlights = {QStringLiteral("（データ取得エラー）")};
    return d;
}

std::vector<ReviewBrief> collect_review_history_brief(const QString& case_id, int max_count) {
    try {
        auto s = SessionLocal();
        // The id breaks ties between reviews with the same time, which keeps the order stable. In
        // SQLite a null reviewed_at sorts last under DESC.
        const auto rows = select_records<ContractReviewLog>(
            s->db(), QStringLiteral("WHERE case_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT ?"),
            case_id, max_count);
        std::vector<ReviewBrief> out;
        // A blank mode or ruleset version becomes "standard" or "1.0", the same values as the
        // ReviewBrief defaults.
        for (const auto& r : rows)
            out.push_back({r.id, r.reviewed_at, r.source_hint, or_default(r.review_mode, "standard"),
                           or_default(r.ruleset_version, "1.0"), r.llm_available, r.clause_count,
                           r.high_count, r.medium_count, r.low_count});
        return out;
    } catch (const std::exception& e) {
        qCCritical(lcAuditPack).noquote()
            << QStringLiteral("collect_review_history_brief error: %1").arg(util::error_text(e));
        return {};
    }
}

std::vector<ApprovalEntry> collect_approval_history(const QString& case_id) {
    try {
        std::vector<ApprovalEntry> out;
        // Rows keep the order in which the loader returns them, newest first.
        for (const auto& r : load_approval_decision_logs(case_id))
            out.push_back({r.timestamp, r.user, r.decision, r.reason});
        return out;
    } catch (const std::exception& e) {
        qCCritical(lcAuditPack).noquote()
            << QStringLiteral("collect_approval_history error: %1").arg(util::error_text(e));
        return {};
    }
}

// Without a review the result is one remark and nothing else, whatever the approval fields hold.
// Otherwise the approval status and log count lines are always present, and the others depend on
// the figures.
QStringList build_audit_highlights(const AuditPackData& d) {
    const WorkflowSummary& w = d.workflow_summary;
    if (!w.has_review) return {QStringLiteral("レビュー未実行案件です。")};
    QStringList out;
    if (w.review.high_open > 0)
        out << QStringLiteral("未対応のHIGH条項が %1 件あります。").arg(w.review.high_open);
    if (w.review.high_revise > 0)
        out << QStringLiteral("HIGH条項の修正依頼が %1 件あります。").arg(w.review.high_revise);
    // The general revise line appears only when no HIGH clause is under revision. With revise = 3
    // and high_revise = 1, only the HIGH line with 1 is written; with 3 and 0, this line reports
    // 3.
    if (w.review.revise > 0 && w.review.high_revise == 0)
        out << QStringLiteral("修正依頼中の条項が %1 件あります。").arg(w.review.revise);
    out << QStringLiteral("承認判断: %1。").arg(pack_approval_display(d.approval_summary.approval_status));
    out << QStringLiteral("承認履歴: %1 件。").arg(d.approval_summary.approval_log_count);
    // latest_review is filled only when the review has a log id, so this line can be missing even
    // though has_review is true.
    if (d.latest_review) {
        const auto& r = *d.latest_review;
        // The three texts go into one arg call, which fills all places in a single pass, so a
        // percent sign in the ruleset version is not taken for a placeholder. Any mode other than
        // "detail" shows as the standard mode.
        out << QStringLiteral("最新レビュー: %1 / v%2 / %3。")
                   .arg(r.review_mode == QLatin1String("detail") ? QStringLiteral("詳細モード")
                                                                 : QStringLiteral("標準モード"),
                        r.ruleset_version,
                        r.llm_available ? QStringLiteral("LLMあり") : QStringLiteral("LLMなし"));
    }
    // Only the HIGH counts and an "approved" status decide this closing remark. A conditional
    // approval does not get it, even with both counts at 0.
    if (w.review.high_open == 0 && w.review.high_revise == 0 &&
        d.approval_summary.approval_status.value_or(QString()) == QLatin1String("approved"))
        out << QStringLiteral("主要論点は整理済みです。");
    return out;
}

AuditPackData collect_audit_pack_data(const QString& case_id) {
    AuditPackData d;
    d.case_id = case_id;
    try {
        d.workflow_summary = collect_case_workflow_summary(case_id);
    } catch (const std::exception& e) {
        qCCritical(lcAuditPack).noquote()
            << QStringLiteral("collect_audit_pack_data: workflow_summary error: %1")
                   .arg(util::error_text(e));
        d.workflow_summary = _empty_workflow();
        d.workflow_summary.case_id = case_id;
    }
    // Refers to the summary inside the pack, so the fetched and the fallback figures take the same
    // path below. workflow_summary must not be replaced while r is in use.
    const ApprovalDisplayData& r = d.workflow_summary.review;
    if (r.review_log_id)
        d.latest_review = LatestReviewConditions{r.review_log_id, r.reviewed_at,   r.review_mode,
                                                 r.ruleset_version, r.llm_available, r.clause_count,
                                                 r.high_count,    r.medium_count,  r.low_count};
    d.review_history = collect_review_history_brief(case_id, 5);
    d.action_summary = {r.open,    r.reviewing, r.revise,     r.accepted,
                        r.pending, r.high_open, r.high_revise};
    // Status and log count come from the workflow summary, while the three texts below come from
    // the case's review summary row. Without that row the texts stay empty and the status is still
    // shown.
    d.approval_summary.approval_status = d.workflow_summary.approval_status;
    d.approval_summary.approval_log_count = d.workflow_summary.approval_log_count;
    try {
        if (const auto row = load_case_review_summary(case_id)) {
            d.approval_summary.approval_conditions = row->approval_conditions;
            d.approval_summary.residual_risk_note = row->residual_risk_note;
            d.approval_summary.decision_note = row->decision_note;
        }
    } catch (const std::exception& e) {
        qCCritical(lcAuditPack).noquote()
            << QStringLiteral("collect_audit_pack_data: load_case_review_summary error: %1")
                   .arg(util::error_text(e));
    }
    d.approval_history = collect_approval_history(case_id);
    d.audit_highlights = build_audit_highlights(d);
    return d;
}

}  // namespace varrow::engine
