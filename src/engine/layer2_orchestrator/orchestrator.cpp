#include "engine/layer2_orchestrator/orchestrator.h"

#include "engine/core/statuses.h"
#include "engine/core/text_enum.h"

namespace varrow::engine {

Case CaseOrchestrator::update_case_status(const QString& case_id, const QString& new_status,
                                          const QString& cancel_reason, const QString& action,
                                          const QString& reject_reason) {
    if (!from_code<CaseStatus>(new_status))
        throw OrchestratorError(QStringLiteral("未知のステータスです: '%1'").arg(new_status));
    db_.begin();
    try {
        auto rows = select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id);
        if (rows.empty())
            throw OrchestratorError(QStringLiteral("Case with ID %1 not found.").arg(case_id));
        const QString old_status = rows.front().status;
        if (!is_valid_transition(old_status, new_status))
            throw OrchestratorError(
                QStringLiteral("無効な遷移です: %1 → %2").arg(old_status, new_status));
        // Only the columns this change owns are written; the rest of the row stays as stored.
        if (new_status == QLatin1String("CANCELLED")) {
            if (cancel_reason.trimmed().isEmpty())
                throw OrchestratorError(
                    QStringLiteral("取消理由は必須です（cancel_reason を指定してください）。"));
            util::exec(db_.db(),
                       QStringLiteral("UPDATE cases SET cancel_reason = ?, cancelled_at = ? "
                                      "WHERE case_id = ?"),
                       cancel_reason, utc_now_text(), case_id);
        }
        if (!reject_reason.isEmpty())
            util::exec(db_.db(), QStringLiteral("UPDATE cases SET reject_reason = ? WHERE case_id = ?"),
                       reject_reason, case_id);
        util::exec(db_.db(),
                   QStringLiteral("UPDATE cases SET status = ?, updated_at = ? WHERE case_id = ?"),
                   new_status, utc_now_text(), case_id);
        CaseTransitionLog log;
        log.case_id = case_id;
        log.from_status = old_status;
        log.to_status = new_status;
        log.action = action.isEmpty() ? new_status : action;
        log.actor_name = QStringLiteral("system");
        log.reason = cancel_reason;
        log.source = QStringLiteral("orchestrator");
        insert_record(db_.db(), log);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
    return select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id).front();
}

}  // namespace varrow::engine
