#include "engine/layer2_orchestrator/orchestrator.h"

#include <QDate>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <algorithm>

#include "engine/core/statuses.h"
#include "engine/core/text_enum.h"
#include "review/layer3_rule/risk_engine.h"
#include "review/layer5_execution/handover_generator.h"
#include "review/layer5_execution/memo_generator.h"
#include "review/layer5_execution/navigation_generator.h"
#include "util/sql.h"
#include "util/sql_errors.h"

Q_LOGGING_CATEGORY(lcOrchestrator, "engine.layer2_orchestrator.orchestrator")

namespace varrow::engine {

namespace {

const Json& item_member(const Json& item, const char* key) {
    static const Json none;
    if (!item.is_object()) return none;
    auto it = item.find(key);
    return it == item.end() ? none : *it;
}

// A member as text: texts as they are, null as "", other values in their JSON form.
QString item_text(const Json& item, const char* key) {
    const Json& v = item_member(item, key);
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return util::json_line(v);
}

// Commits the staged rows of one saver in its own write transaction; a unique clash is ignored
// silently when `quiet_clash`, every other failure is logged with `warning`.
template <typename Write>
void save_rows(Session& db, bool quiet_clash, const char* warning, Write write) {
    try {
        db.begin();
        write();
        db.commit();
    } catch (const SQLite::Exception& e) {
        db.rollback();
        if (!(quiet_clash && util::is_unique_clash(e)))
            qCWarning(lcOrchestrator).noquote() << QString::fromUtf8(warning).arg(e.what());
    } catch (const std::exception& e) {
        db.rollback();
        qCWarning(lcOrchestrator).noquote() << QString::fromUtf8(warning).arg(e.what());
    }
}

}  // namespace

QString CaseOrchestrator::generate_case_id() {
    const quint32 n = QRandomGenerator::global()->bounded(0x10000u);
    return QStringLiteral("VQ-%1-%2")
        .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
        .arg(n, 4, 16, QLatin1Char('0'))
        .toUpper();
}

Case CaseOrchestrator::find_case(const QString& case_id) {
    auto rows = select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id);
    if (rows.empty())
        throw OrchestratorError(QStringLiteral("Case with ID %1 not found.").arg(case_id));
    return rows.front();
}

QString CaseOrchestrator::generate_decision_memo(const QString& case_id,
                                                 const QString& output_dir) {
    const Case c = find_case(case_id);
    return review::MemoGenerator().generate_memo(c, output_dir);
}

QString CaseOrchestrator::generate_handover_doc(const QString& case_id, const QString& output_dir) {
    const Case c = find_case(case_id);
    return review::HandoverGenerator().generate_handover(c, output_dir);
}

QString CaseOrchestrator::generate_navigation_doc(const QString& case_id, const QString& output_dir,
                                                  const QString& doc_path) {
    const Case c = find_case(case_id);
    return review::NavigationGenerator().generate_navigation(c, output_dir, doc_path);
}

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
            util::exec(db_.db(),
                       QStringLiteral("UPDATE cases SET reject_reason = ? WHERE case_id = ?"),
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

QString _extract_evidence_span(const QString& clause_text, const QString& rule_id) {
    if (clause_text.isEmpty() || rule_id.isEmpty()) return QString();
    try {
        // Code points, so that a character outside the BMP counts once and is never halved.
        const QList<uint> text = clause_text.toUcs4();
        for (const QString& keyword : review::weight_rule_keywords(rule_id)) {
            const QList<uint> kw = keyword.toUcs4();
            const auto hit = std::search(text.begin(), text.end(), kw.begin(), kw.end());
            if (hit == text.end()) continue;
            const qsizetype at = hit - text.begin();
            const qsizetype from = std::max<qsizetype>(0, at - 10);
            const qsizetype to = std::min<qsizetype>(text.size(), at + kw.size() + 40);
            return QStringLiteral("…") +
                   QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData() + from),
                                     to - from) +
                   QStringLiteral("…");
        }
    } catch (const std::exception&) {
        // Evidence is a help to the reader; without it the reason row still stands.
    }
    return QString();
}

namespace {

// One row per clause item with a `clause_id`, filled by `fill`, all committed together.
template <typename Row, typename Fill>
int save_item_rows(Session& db, qint64 review_log_id, const Json& clause_items, bool quiet_clash,
                   const char* warning, Fill fill) {
    std::vector<Row> rows;
    if (clause_items.is_array())
        for (const Json& item : clause_items) {
            Row row;
            row.review_log_id = review_log_id;
            row.clause_id = item_text(item, "clause_id");
            if (row.clause_id.isEmpty()) continue;
            fill(row, item);
            rows.push_back(std::move(row));
        }
    if (!rows.empty())
        save_rows(db, quiet_clash, warning, [&] {
            for (auto& row : rows) insert_record(db.db(), row);
        });
    return static_cast<int>(rows.size());
}

}  // namespace

int _save_clause_text_snapshots(Session& db, qint64 review_log_id, const Json& clause_items) {
    return save_item_rows<ClauseTextSnapshot>(
        db, review_log_id, clause_items, true, "clause_text_snapshots 保存失敗（無視）: %1",
        [](ClauseTextSnapshot& row, const Json& item) {
            row.clause_title = item_text(item, "clause_title");
            row.clause_text = item_text(item, "clause_text");
        });
}

void _save_clause_reasons(Session& db, qint64 review_log_id, const Json& clause_items,
                          bool llm_available) {
    save_item_rows<ClauseReason>(
        db, review_log_id, clause_items, false, "clause_reasons 保存失敗（無視）: %1",
        [&](ClauseReason& row, const Json& item) {
            const QString flag = item_text(item, "risk_flag");
            QString severity = item_text(item, "severity");
            if (severity.isEmpty()) severity = QStringLiteral("NONE");
            row.rule_id = flag.isEmpty() ? QStringLiteral("llm_") + severity.toLower() : flag;
            row.severity = severity;
            row.source = llm_available ? QStringLiteral("llm") : QStringLiteral("fallback");
            row.reason = item_text(item, "reasoning");
            row.evidence_span = _extract_evidence_span(item_text(item, "clause_text"), flag);
        });
}

}  // namespace varrow::engine
