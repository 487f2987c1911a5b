/*
 * Keeps the negotiation checks of a case in `case_gateway_actions`, where a row is looked up by
 * case and check id. Sales creates and updates rows, legal then judges existing ones, and that
 * judgement alone sets the flag by which get_adopted_check_ids selects checks for scoring. Each
 * public function opens its own session and first makes sure that the case exists. Standard
 * exceptions don't leave these functions: readers return an empty result and writers return false,
 * with the transaction rolled back by the session's destructor.
 */
#include "engine/core/gateway_actions.h"

#include <QLoggingCategory>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcGatewayActions, "engine.core.gateway_action_repo")

namespace varrow::engine {

namespace {

// The writers call this after begin(), so no other connection can delete the case between the
// check and the write.
bool case_exists(SQLite::Database& db, const QString& case_id) {
    return util::scalar(db, QStringLiteral("SELECT 1 FROM cases WHERE case_id = ? LIMIT 1"),
                        case_id)
        .has_value();
}

// isEmpty() is true for null and empty strings alike, so both lead to the fallback.
QString or_default(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

// Python-style quoting of a value in a log line.
QString quoted(const QString& v) { return QLatin1Char('\'') + v + QLatin1Char('\''); }

}  // namespace

// An empty vector can mean an empty id, an unknown case, a case without rows or a failed read;
// only the log tells them apart.
std::vector<GatewayCheckRecord> load_actions(const QString& case_id) {
    if (case_id.isEmpty()) return {};
    try {
        auto session = SessionLocal();
        if (!case_exists(session->db(), case_id)) {
            qCInfo(lcGatewayActions).noquote()
                << QStringLiteral(
                       "load_actions: case_id=%1 は cases テーブルに存在しないため actions "
                       "を無視します（孤立データ）")
                       .arg(case_id);
            return {};
        }
        std::vector<GatewayCheckRecord> out;
        // Sorting by id keeps the order stable between calls, so a list shown to users doesn't
        // reshuffle after an update.
        for (const CaseGatewayAction& row : select_records<CaseGatewayAction>(
                 session->db(), QStringLiteral("WHERE case_id = ? ORDER BY id"), case_id)) {
            GatewayCheckRecord r;
            r.check_id = row.check_id;
            r.tag_key = row.tag_key;
            r.label = row.label;
            r.score_delta = static_cast<int>(row.score_delta);
            r.needs_fact_check = row.needs_fact_check;
            // A row without a sales or legal status is handed out as not started or pending, so
            // callers needn't handle blanks. The stored row is left as it is.
            r.sales_status = or_default(row.sales_status, SalesStatus::NOT_STARTED);
            r.sales_comment = row.sales_comment;
            r.sales_evidence_path = row.sales_evidence_path;
            r.legal_status = or_default(row.legal_status, LegalStatus::PENDING);
            r.legal_comment = row.legal_comment;
            r.is_adopted_for_scoring = row.is_adopted_for_scoring;
            out.push_back(r);
        }
        return out;
    } catch (const std::exception& e) {
        // Logged at debug level because a read before the table exists is an expected case, not a
        // fault to alert on.
        qCDebug(lcGatewayActions).noquote()
            << QStringLiteral("CaseGatewayAction 読込失敗（テーブル未作成の可能性）: ") +
                   util::error_text(e);
        return {};
    }
}

// Inserts or updates the whole batch in one transaction: either all items are stored or none. True
// also comes back for an empty batch, and items without a check id are passed over without failing
// the rest.
bool save_sales_actions(const QString& case_id, const std::vector<SalesActionItem>& items,
                        const QString& updated_by) {
    if (case_id.isEmpty()) {
        qCWarning(lcGatewayActions).noquote()
            << QStringLiteral("save_sales_actions: case_id が空のため保存しません");
        return false;
    }
    try {
        auto session = SessionLocal();
        // Takes the write lock before the first read. Otherwise another writer could insert the
        // same check between the lookup and the insert below, and the pair would clash or be
        // doubled.
        session->begin();
        if (!case_exists(session->db(), case_id)) {
            qCWarning(lcGatewayActions).noquote()
                << QStringLiteral(
                       "save_sales_actions: case_id=%1 は cases "
                       "に存在しないため保存しません（孤立データ作成防止）")
                       .arg(case_id);
            // Leaves with the transaction open on purpose of nothing being written; the session's
            // destructor rolls it back and releases the lock.
            return false;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One moment serves the whole batch, as a QDateTime for inserted records and as database
        // text for updates, so all its rows carry the same time.
        const QString now_text = to_db_time(now);
        for (const SalesActionItem& item : items) {
            if (item.check_id.isEmpty()) continue;
            const auto existing = util::scalar(
                session->db(),
                QStringLiteral(
                    "SELECT id FROM case_gateway_actions WHERE case_id = ? AND check_id = ?"),
                case_id, item.check_id);
            // The first save fixes the descriptive fields: tag, label, score delta and fact-check
            // flag. The legal fields aren't set here and keep the record's defaults.
            if (!existing) {
                CaseGatewayAction row;
                row.case_id = case_id;
                row.check_id = item.check_id;
                row.tag_key = item.tag_key;
                row.label = item.label;
                row.score_delta = item.score_delta;
                row.needs_fact_check = item.needs_fact_check;
                row.sales_status = item.sales_status;
                row.sales_comment = item.sales_comment;
                row.sales_evidence_path = item.sales_evidence_path;
                row.sales_updated_by = updated_by;
                row.sales_updated_at = now;
                row.created_at = now;
                row.updated_at = now;
                insert_record(session->db(), row);
                continue;
            }
            // Touches only the sales columns and the times, so an existing legal decision and its
            // adoption flag survive a new sales save. If a batch names the same check twice, the
            // second item finds the row inserted by the first and lands here, so the later sales
            // values win.
            util::exec(session->db(),
                       QStringLiteral("UPDATE case_gateway_actions SET sales_status = ?, "
                                      "sales_comment = ?, sales_evidence_path = ?, "
                                      "sales_updated_by = ?, sales_updated_at = ?, updated_at = ? "
                                      "WHERE id = ?"),
                       item.sales_status, item.sales_comment, item.sales_evidence_path, updated_by,
                       now_text, now_text, existing->toLongLong());
        }
        session->commit();
        return true;
    } catch (const std::exception& e) {
        // The session has already been destroyed when this runs, so the items saved before the
        // failing one are rolled back too.
        qCWarning(lcGatewayActions).noquote()
            << QStringLiteral("CaseGatewayAction 保存失敗\n") + util::error_text(e);
        return false;
    }
}

ActionSummary get_action_summary(const QString& case_id) {
    ActionSummary out;
    if (case_id.isEmpty()) return out;
    try {
        auto session = SessionLocal();
        if (!case_exists(session->db(), case_id)) {
            qCInfo(lcGatewayActions).noquote() << QStringLiteral(
                                                      "get_action_summary: case_id=%1 は cases "
                                                      "に存在しないため 0 件扱い（孤立データ）")
                                                      .arg(case_id);
            return out;
        }
        // SUM over no rows is NULL, hence the COALESCE to 0. Three rows, two declared done and one
        // of them also accepted, give 3, 2 and 1: the two counts overlap and needn't add up to the
        // total. The status literals must match the codes the save functions store.
        SQLite::Statement st(
            session->db(),
            "SELECT COUNT(*), "
            "COALESCE(SUM(CASE WHEN sales_status = 'done_declared' THEN 1 ELSE 0 END), 0), "
            "COALESCE(SUM(CASE WHEN legal_status = 'accepted' THEN 1 ELSE 0 END), 0) "
            "FROM case_gateway_actions WHERE case_id = ?");
        util::bind_all(st, case_id);
        if (st.executeStep()) {
            out.total = st.getColumn(0).getInt();
            out.sales_declared = st.getColumn(1).getInt();
            out.legal_accepted = st.getColumn(2).getInt();
        }
        return out;
    } catch (const std::exception&) {
        // A failed read returns zeros without a log line, the same values as for a case with no
        // checks.
        return {};
    }
}

// Updates an existing row and never creates one, so sales must have saved the check first.
// Arguments are tested before a session is opened, so a bad call doesn't take the write lock.
bool save_legal_review(const QString& case_id, const QString& check_id, const QString& legal_status,
                       const QString& legal_comment, const QString& legal_updated_by) {
    if (case_id.isEmpty() || check_id.isEmpty()) {
        qCWarning(lcGatewayActions).noquote()
            << QStringLiteral(
                   "save_legal_review: case_id または check_id が空のため保存しません (case_id=%1 "
                   "check_id=%2)")
                   .arg(quoted(case_id), quoted(check_id));
        return false;
    }
    if (!LegalStatus::ALL.contains(legal_status)) {
        qCWarning(lcGatewayActions).noquote()
            << QStringLiteral(
                   "save_legal_review: legal_status=%1 は判定コードではないため保存しません")
                   .arg(quoted(legal_status));
        return false;
    }
    try {
        auto session = SessionLocal();
        session->begin();
        if (!case_exists(session->db(), case_id)) {
            qCWarning(lcGatewayActions).noquote()
                << QStringLiteral(
                       "save_legal_review: case_id=%1 は cases "
                       "に存在しないため保存しません（孤立データ更新防止）")
                       .arg(case_id);
            return false;
        }
        const QString now = utc_now_text();
        // Status and adoption flag change in the same statement, so they can't disagree after a
        // review. Accepting sets the flag to 1; any other valid status sets it to 0, so
        // withdrawing an acceptance also takes the check out of scoring.
        const int changed = util::exec(
            session->db(),
            QStringLiteral("UPDATE case_gateway_actions SET legal_status = ?, legal_comment = ?, "
                           "legal_updated_by = ?, legal_updated_at = ?, updated_at = ?, "
                           "is_adopted_for_scoring = ? WHERE case_id = ? AND check_id = ?"),
            legal_status, legal_comment, legal_updated_by, now, now,
            legal_status == LegalStatus::ACCEPTED ? 1 : 0, case_id, check_id);
        // SQLite counts matched rows even when the new values equal the old ones, so 0 means that
        // no such check exists, not that the review was unchanged.
        if (changed == 0) {
            qCWarning(lcGatewayActions).noquote()
                << QStringLiteral("法務レビュー対象が見つかりません: %1 / %2")
                       .arg(case_id, check_id);
            return false;
        }
        session->commit();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcGatewayActions).noquote() << QStringLiteral("法務レビュー保存失敗: %1 / %2\n%3")
                                                     .arg(case_id, check_id, util::error_text(e));
        return false;
    }
}

QStringList get_adopted_check_ids(const QString& case_id) {
    if (case_id.isEmpty()) return {};
    try {
        auto session = SessionLocal();
        if (!case_exists(session->db(), case_id)) {
            qCInfo(lcGatewayActions).noquote() << QStringLiteral(
                                                      "get_adopted_check_ids: case_id=%1 は cases "
                                                      "に存在しないため空リスト（孤立データ）")
                                                      .arg(case_id);
            return {};
        }
        // Reads the flag rather than the legal status, so scoring follows exactly what
        // save_legal_review derived.
        SQLite::Statement st(session->db(),
                             "SELECT check_id FROM case_gateway_actions WHERE case_id = ? AND "
                             "is_adopted_for_scoring = 1 ORDER BY id");
        util::bind_all(st, case_id);
        QStringList out;
        while (st.executeStep()) out << util::col_text(st, 0);
        return out;
    } catch (const std::exception&) {
        // After a failure the list is empty, which a caller sees as no adopted checks.
        return {};
    }
}

}  // namespace varrow::engine
