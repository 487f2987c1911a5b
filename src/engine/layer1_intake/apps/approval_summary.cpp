/*
 * Keeps the approval side of a contract case: the fixed choices offered for a decision, the
 * figures shown before it, and the rows written after it. The figures join the newest review log,
 * its clause action rows and the review's JSON summary. A decision is spread over separate calls
 * that do not call one another: one appends to the decision log, one rewrites the case's summary
 * row and marks the memo stale, one moves the case status. Sessions are opened per step and kept
 * short. Reads for display log a failure and give empty or partial data, while the two saves roll
 * back and pass it on.
 */
#include "engine/layer1_intake/apps/approval_summary.h"

#include <QLoggingCategory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audit/audit_clock.h"
#include "audit/audit_common.h"
#include "engine/core/database.h"
#include "engine/core/statuses.h"
#include "engine/decision_memo/service.h"
#include "engine/layer2_orchestrator/orchestrator.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcApprovalSummary, "approval_summary")

namespace varrow::engine {

// Looked up by decision code in get_next_action_for_decision. Approved, conditional and rejected
// hand the case to sales; only pending leaves it with legal.
const std::vector<std::pair<QString, NextAction>> APPROVAL_NEXT_ACTION = {
    {QStringLiteral("approved"),
     {QStringLiteral("ready_to_execute"), QStringLiteral("sales"), QStringLiteral("契約締結へ進む"),
      QStringLiteral("営業担当が締結・実行手続へ進めます"), QStringLiteral("open_case_detail")}},
    {QStringLiteral("conditional"),
     {QStringLiteral("needs_adjustment"), QStringLiteral("sales"),
      QStringLiteral("条件調整後に再申請"),
      QStringLiteral("営業担当が条件調整を行い、再度承認申請します"),
      QStringLiteral("open_case_detail")}},
    {QStringLiteral("rejected"),
     {QStringLiteral("returned_to_sales"), QStringLiteral("sales"), QStringLiteral("営業へ差戻し"),
      QStringLiteral("営業担当が契約条件・説明内容を見直します"),
      QStringLiteral("open_case_detail")}},
    {QStringLiteral("pending"),
     {QStringLiteral("on_hold"), QStringLiteral("legal"), QStringLiteral("追加情報待ち"),
      QStringLiteral("法務または関係者が必要情報の補完を待ちます"),
      QStringLiteral("open_case_detail")}},
};

// The reasons offered for each decision, in display order. A key may stand under several
// decisions, as "other" does under all four, but should carry the same label there, because
// flatten_labels keeps only the first label it meets for a key.
const std::vector<std::pair<QString, std::vector<ReasonCategory>>> APPROVAL_REASON_CATEGORIES = {
    {QStringLiteral("approved"),
     {{QStringLiteral("all_conditions_met"), QStringLiteral("すべての条件を充足")},
      {QStringLiteral("risk_acceptable"), QStringLiteral("リスクは許容範囲内")},
      {QStringLiteral("standard_contract"), QStringLiteral("標準契約条件")},
      {QStringLiteral("other"), QStringLiteral("その他")}}},
    {QStringLiteral("conditional"),
     {{QStringLiteral("price_negotiation"), QStringLiteral("価格条件の調整が必要")},
      {QStringLiteral("liability_clause"), QStringLiteral("免責・損害賠償条項の修正が必要")},
      {QStringLiteral("term_adjustment"), QStringLiteral("契約期間・更新条件の調整が必要")},
      {QStringLiteral("compliance_check"), QStringLiteral("社内規定への適合確認が必要")},
      {QStringLiteral("other"), QStringLiteral("その他")}}},
    {QStringLiteral("rejected"),
     {{QStringLiteral("risk_too_high"), QStringLiteral("リスクが許容限度を超える")},
      {QStringLiteral("contract_mismatch"), QStringLiteral("契約条件が社内基準に不整合")},
      {QStringLiteral("compliance_violation"), QStringLiteral("社内規定・法令違反の懸念")},
      {QStringLiteral("information_insufficient"), QStringLiteral("判断に必要な情報が不足")},
      {QStringLiteral("other"), QStringLiteral("その他")}}},
    {QStringLiteral("pending"),
     {{QStringLiteral("awaiting_legal_review"), QStringLiteral("法務レビュー待ち")},
      {QStringLiteral("awaiting_info"), QStringLiteral("情報収集中")},
      {QStringLiteral("escalated"), QStringLiteral("上位決裁にエスカレーション")},
      {QStringLiteral("other"), QStringLiteral("その他")}}},
};

// Has an entry for each of the 15 distinct keys of APPROVAL_REASON_CATEGORIES, so a new category
// needs one here too. "other" maps to an empty text on purpose: it has no standard wording.
const std::map<QString, QString> DEFAULT_REASON_TEXT = {
    {QStringLiteral("all_conditions_met"),
     QStringLiteral("すべての契約条件・リスク項目を確認し、問題なしと判断しました。")},
    {QStringLiteral("risk_acceptable"),
     QStringLiteral("リスクは当社の許容範囲内であると評価しました。")},
    {QStringLiteral("standard_contract"),
     QStringLiteral("当社標準契約条件に合致しており、特段の懸念事項はありません。")},
    {QStringLiteral("price_negotiation"),
     QStringLiteral("価格条件について調整が必要です。再協議後に再申請してください。")},
    {QStringLiteral("liability_clause"),
     QStringLiteral("免責・損害賠償条項の内容に修正が必要です。法務と調整の上で再申請してください。")},
    {QStringLiteral("term_adjustment"),
     QStringLiteral("契約期間・更新条件の見直しが必要です。営業担当にて調整してください。")},
    {QStringLiteral("compliance_check"),
     QStringLiteral("社内規定への適合を確認した上で再申請してください。")},
    {QStringLiteral("risk_too_high"),
     QStringLiteral("リスクが当社の許容限度を超えるため、差戻しとします。詳細は担当者に確認してください。")},
    {QStringLiteral("contract_mismatch"),
     QStringLiteral("契約条件が社内基準に不整合のため差戻します。条件を再調整の上、再申請してください。")},
    {QStringLiteral("compliance_violation"),
     QStringLiteral("社内規定または法令違反の懸念があるため差戻します。法務へ確認してください。")},
    {QStringLiteral("information_insufficient"),
     QStringLiteral("判断に必要な情報が不足しています。追加資料を提出の上で再申請してください。")},
    {QStringLiteral("awaiting_legal_review"),
     QStringLiteral("法務レビューの完了を待っています。レビュー結果が出次第、再度承認申請してください。")},
    {QStringLiteral("awaiting_info"),
     QStringLiteral("追加情報の収集中です。情報が揃い次第、再度承認申請してください。")},
    {QStringLiteral("escalated"),
     QStringLiteral("上位決裁にエスカレーションしています。決裁結果を確認してください。")},
    {QStringLiteral("other"), QString()},
};

namespace {

// Reduces the per-decision lists to one key-to-label list in table order. The 18 entries become
// 15, since "other" is taken from the approved list and skipped the other three times.
std::vector<std::pair<QString, QString>> flatten_labels() {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [decision, categories] : APPROVAL_REASON_CATEGORIES)
        for (const ReasonCategory& c : categories) {
            bool seen = false;
            // A linear search is enough for so few keys, and a vector keeps the table's order,
            // which a map would sort away.
            for (const auto& [key, label] : out) seen = seen || key == c.key;
            if (!seen) out.emplace_back(c.key, c.label);
        }
    return out;
}

// Held in memory for the whole process and never stored, so a restart begins again with "approved"
// and no category.
QString g_last_decision = QStringLiteral("approved");
QString g_last_category;

void log_error(const QString& text) { qCCritical(lcApprovalSummary).noquote() << text; }

// Maps a case id to the label of its newest decision's reason category and the reason text. Cases
// without a matching decision have no entry, and neither has any case after a failure, so callers
// must treat a missing key as "nothing known".
std::map<QString, std::pair<QString, QString>> newest_per_case(const QStringList& case_ids,
                                                               bool conditional_only) {
    std::map<QString, std::pair<QString, QString>> out;
    if (case_ids.isEmpty()) return out;
    try {
        // The query names reason_category, which the table of an older database may lack, so the
        // column is added first, before this function opens its own session.
        _graceful_add_approval_columns();
        auto s = SessionLocal();
        // The condition is needed twice. Inside the subquery it makes the newest timestamp that of
        // a conditional decision; outside it drops a row of another decision that bears the same
        // timestamp for the same case, which the join would otherwise let through.
        const QString only = conditional_only ? QStringLiteral(" AND decision = 'conditional'")
                                              : QString();
        const QString sql =
            QStringLiteral(
                "SELECT a.case_id, a.reason_category, a.reason FROM approval_decision_logs a "
                "JOIN (SELECT case_id, MAX(\"timestamp\") AS ts FROM approval_decision_logs "
                "WHERE case_id IN (SELECT value FROM json_each(?))%1 GROUP BY case_id) m "
                "ON a.case_id = m.case_id AND a.\"timestamp\" = m.ts WHERE 1 = 1%2 ORDER BY a.id")
                .arg(only, only.isEmpty() ? QString() : QStringLiteral(" AND a.decision = 'conditional'"));
        SQLite::Statement st(s->db(), sql.toStdString());
        // The ids travel as one JSON array in a single parameter, so the statement text stays the
        // same for any number of cases and no id is pasted into the SQL.
        util::bind_value(st, 1, util::json_text_list(case_ids));
        // Two decisions of a case with the same timestamp both come back from the join. Rows
        // arrive by ascending id and each overwrites the one before, so the higher id wins.
        while (st.executeStep())
            out[util::col_text(st, 0)] = {
                approval_reason_category_label_or_empty(util::col_opt_text(st, "reason_category")),
                util::col_text(st, 2)};
    } catch (const std::exception& e) {
        log_error(QStringLiteral("%1 失敗: %2")
                      .arg(conditional_only ? QStringLiteral("load_past_conditional_summary")
                                            : QStringLiteral("load_latest_reason_categories"),
                           util::error_text(e)));
        // Rows read before the failure are dropped, so a caller gets the full answer or an empty
        // one, never a part that looks complete.
        out.clear();
    }
    return out;
}

}  // namespace

// Must stay below APPROVAL_REASON_CATEGORIES and flatten_labels: objects of one source file are
// initialised in the order they are defined, and above the table this would read a vector not yet
// built.
const std::vector<std::pair<QString, QString>> APPROVAL_REASON_CATEGORY_LABELS = flatten_labels();

// An unknown code comes back unchanged, so the screen shows the raw code instead of a blank.
QString approval_status_display(const QString& decision) {
    for (const auto& [code, label] : _APPROVAL_STATUS_DISPLAY)
        if (code == decision) return label;
    return decision;
}

std::optional<NextAction> get_next_action_for_decision(const QString& decision) {
    for (const auto& [code, action] : APPROVAL_NEXT_ACTION)
        if (code == decision) return action;
    return std::nullopt;
}

// For an unknown key this gives the key itself; approval_reason_category_label_or_empty gives an
// empty text instead, for places where a raw key should not appear.
QString approval_reason_category_label(const QString& key) {
    for (const auto& [category, label] : APPROVAL_REASON_CATEGORY_LABELS)
        if (category == key) return label;
    return key;
}

// Absent, empty and unknown keys all give an empty text. Log rows without a category therefore
// need no special case in newest_per_case.
QString approval_reason_category_label_or_empty(const std::optional<QString>& key) {
    if (!key || key->isEmpty()) return {};
    for (const auto& [category, label] : APPROVAL_REASON_CATEGORY_LABELS)
        if (category == *key) return label;
    return {};
}

QString last_saved_decision() { return g_last_decision; }
QString last_saved_reason_category() { return g_last_category; }
// The only place that changes the remembered pair. save_approval_decision does not call it, so the
// caller does so once a decision is saved.
void remember_saved_decision(const QString& decision, const QString& reason_category) {
    g_last_decision = decision;
    g_last_category = reason_category;
}

// Parses the review JSON and remembers the last result, because a summary can be large and is
// often asked for again with the same text. Callers share one read-only document, and the shared
// pointer keeps theirs alive after another text has taken its place here. An empty text counts as
// an empty object.
std::shared_ptr<const util::Json> parse_review_summary(const QString& text) {
    static QString last_text;
    static std::shared_ptr<const util::Json> last_doc;
    // The test of last_doc matters on the first call: last_text starts empty, so an empty text
    // would match it and return a null pointer.
    if (last_doc && text == last_text) return last_doc;
    auto doc = std::make_shared<const util::Json>(text.isEmpty() ? util::Json::object()
                                                                  : util::json_parse(text));
    // Stored only after the parse has succeeded. Text that fails to parse throws above and leaves
    // the earlier text and document as a matching pair.
    last_text = text;
    last_doc = doc;
    return doc;
}

ApprovalDisplayData _empty_display_data() { return {}; }

// Works in three steps, each with its own error handling: the newest review log, the clause action
// rows, then the HIGH clauses of the JSON summary. A failing step is logged and leaves its figures
// at what they had reached, and the later steps still run. Without a review log the defaults come
// back.
ApprovalDisplayData collect_approval_display_data(const QString& case_id) {
    ApprovalDisplayData d;
    std::optional<ContractReviewLog> log;
    try {
        auto s = SessionLocal();
        auto rows = select_records<ContractReviewLog>(
            s->db(), QStringLiteral("WHERE case_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT 1"),
            case_id);
        if (!rows.empty()) log = rows.front();
    } catch (const std::exception& e) {
        log_error(QStringLiteral("collect_approval_display_data: review read failed: %1")
                      .arg(util::error_text(e)));
    }
    if (!log) return d;
    d.review_log_id = log->id;
    d.reviewed_at = log->reviewed_at;
    d.review_mode = log->review_mode.value_or(QString());
    // Covers both a null and an empty stored value; the same goes for the ruleset version below.
    if (d.review_mode.isEmpty()) d.review_mode = QStringLiteral("standard");
    d.ruleset_version = log->ruleset_version.value_or(QString());
    if (d.ruleset_version.isEmpty()) d.ruleset_version = QStringLiteral("1.0");
    d.llm_available = log->llm_available;
    // The severity counts are taken as the review stored them and are not recounted from the JSON.
    d.clause_count = log->clause_count;
    d.high_count = log->high_count;
    d.medium_count = log->medium_count;
    d.low_count = log->low_count;

    // Kept in UTF-8: a review can have thousands of clauses, and only the statuses are counted.
    std::unordered_map<std::string, std::string> status_by_clause;
    try {
        auto s = SessionLocal();
        SQLite::Statement st(s->db(),
                             "SELECT clause_id, action_status FROM clause_action_logs WHERE "
                             "review_log_id = ? ORDER BY id");
        util::bind_value(st, 1, static_cast<long long>(log->id));
        // The counters go up once per row, while the map keeps one status per clause: rows come by
        // ascending id, so a clause's last row decides. A status outside the five known ones
        // reaches the map but no counter.
        while (st.executeStep()) {
            std::string_view status = util::col_utf8(st, 1);
            // A row without a status counts as open, the same as a clause without a row further
            // down.
            if (status.empty()) status = "open";
            status_by_clause[std::string(util::col_utf8(st, 0))] = status;
            if (status == "open") ++d.open;
            else if (status == "reviewing") ++d.reviewing;
            else if (status == "revise") ++d.revise;
            else if (status == "accepted") ++d.accepted;
            else if (status == "pending") ++d.pending;
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("collect_approval_display_data: action read failed: %1")
                      .arg(util::error_text(e)));
    }

    try {
        // Holding the shared pointer in doc keeps the reference below valid for the whole block.
        const auto doc = parse_review_summary(log->review_summary);
        const util::Json& summary = *doc;
        if (!summary.is_object()) throw util::Error(QStringLiteral("review_summary is no object"));
        const auto items = summary.find("clause_items");
        // A summary without a clause_items array is no error; the HIGH figures then stay at 0.
        if (items != summary.end() && items->is_array()) {
            qint64 position = 0;
            for (const util::Json& item : *items) {
                // Advances for every item, before the severity test, so a position is the item's
                // index in the full array and not among the HIGH ones.
                const qint64 pos = position++;
                if (!item.is_object()) throw util::Error(QStringLiteral("clause item is no object"));
                const auto sev = item.find("severity");
                if (sev == item.end() || !sev->is_string() || sev->get<std::string>() != "HIGH")
                    continue;
                // Must come out as the same text as clause_id in the action rows: a string id as
                // it is, an integer id as digits, and otherwise the zero-based position. The third
                // item without an id gets the key "2", while an item with the number 7 gets "7".
                std::string key;
                const auto id = item.find("clause_id");
                if (id != item.end() && id->is_string()) key = id->get_ref<const std::string&>();
                else if (id != item.end() && id->is_number_integer())
                    key = std::to_string(id->get<qint64>());
                if (key.empty()) key = std::to_string(pos);
                // A HIGH clause nobody has acted on has no row and counts as open. The same holds
                // for clauses that a failed action read did not reach, so the open figure is then
                // the cautious one.
                const auto it = status_by_clause.find(key);
                const std::string_view status =
                    it == status_by_clause.end() ? std::string_view("open") : std::string_view(it->second);
                if (status == "open") ++d.high_open;
                else if (status == "revise") ++d.high_revise;
            }
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("collect_approval_display_data: review_summary: %1")
                      .arg(util::error_text(e)));
    }
    return d;
}

// No row and a failed read both give nullopt; only the log tells them apart.
std::optional<CaseReviewSummary> load_case_review_summary(const QString& case_id) {
    try {
        auto s = SessionLocal();
        auto rows = select_records<CaseReviewSummary>(
            s->db(), QStringLiteral("WHERE case_id = ? LIMIT 1"), case_id);
        if (rows.empty()) return std::nullopt;
        return rows.front();
    } catch (const std::exception& e) {
        log_error(QStringLiteral("load_case_review_summary 失敗: %1").arg(util::error_text(e)));
        return std::nullopt;
    }
}

// Writes the one summary row of a case, inserting or updating it, then marks the case's final memo
// stale. A failed write is rolled back and thrown to the caller; a failed mark is not reported,
// since the summary is already stored by then.
void save_case_review_summary(const QString& case_id, std::optional<qint64> latest_review_log_id,
                              const std::optional<QString>& approval_status,
                              const QString& approval_conditions,
                              const QString& residual_risk_note, const QString& decision_note) {
    {
        auto s = SessionLocal();
        // The look-up and the write share one write lock, so two computers never both insert.
        s->begin();
        try {
            auto rows = select_records<CaseReviewSummary>(
                s->db(), QStringLiteral("WHERE case_id = ? LIMIT 1"), case_id);
            // Starting from the stored row keeps its id for the update and leaves fields that are
            // not passed in as they were.
            CaseReviewSummary row = rows.empty() ? CaseReviewSummary{} : rows.front();
            row.case_id = case_id;
            row.latest_review_log_id = latest_review_log_id;
            row.approval_status = approval_status;
            row.approval_conditions = approval_conditions;
            row.residual_risk_note = residual_risk_note;
            row.decision_note = decision_note;
            if (rows.empty())
                insert_record(s->db(), row);
            else
                update_record(s->db(), row);
            s->commit();
        } catch (...) {
            s->rollback();
            throw;
        }
    }
    // Runs after the block above has committed and closed its session. mark_decision_memo_stale
    // opens a session of its own to write, and would meet this function's write lock if called
    // inside the block.
    try {
        mark_decision_memo_stale(case_id, QStringLiteral("承認情報が更新されました"));
    } catch (...) {
    }
}

// Brings the decision log table of an older database up to the columns this code uses.
// newest_per_case and save_approval_decision call it before they touch the table. Old rows have a
// null reason_category and an empty target_file_name.
void _graceful_add_approval_columns() {
    audit::add_columns_quietly(QStringLiteral("approval_decision_logs"),
                               {{QStringLiteral("reason_category"), QStringLiteral("TEXT")},
                                {QStringLiteral("target_file_name"),
                                 QStringLiteral("TEXT DEFAULT ''")}},
                               "approval_summary",
                               QStringLiteral("graceful migration: added column "),
                               QStringLiteral(" to approval_decision_logs"));
}

// Appends one row to the decision log and returns its id; earlier decisions stay, which is what
// the history and newest-per-case reads rely on. The case status and the summary row are not
// touched here.
qint64 save_approval_decision(const QString& case_id, const QString& decision,
                              const QString& reason, const QString& user,
                              const std::optional<QString>& reason_category,
                              const QString& target_file_name) {
    // Done before the session and its write lock are opened, so the change to the table is no part
    // of the insert's transaction.
    _graceful_add_approval_columns();
    auto s = SessionLocal();
    s->begin();
    try {
        ApprovalDecisionLog row;
        row.case_id = case_id;
        row.decision = decision;
        // An empty category is left unset, so "none chosen" has a single form in the table.
        if (reason_category && !reason_category->isEmpty()) row.reason_category = reason_category;
        row.reason = reason;
        row.user = audit::evidence_name(user);
        row.timestamp = audit::utc_now();
        row.target_file_name = target_file_name;
        const qint64 id = insert_record(s->db(), row);
        s->commit();
        return id;
    } catch (...) {
        s->rollback();
        throw;
    }
}

// Moves the case to the status that follows from a decision. False means only that the
// orchestrator's update threw. True also covers the skips: pending, an unknown decision, a missing
// case or a transition that is not allowed. A failure while reading the current status is not
// caught here and reaches the caller.
bool update_case_status_for_decision(const QString& case_id, const QString& decision,
                                     const QString& actor_name) {
    struct Target {
        const char* status;
        const char* action;
        const char* reject_reason;
    };
    // Conditional and rejected both send the case back to IN_REVIEW; the action name and the
    // reject reason are what keep them apart. For example, "conditional" gives IN_REVIEW with
    // "approval_decision_conditional" and "conditional".
    static const std::map<QString, Target> targets = {
        {QStringLiteral("approved"), {"APPROVED", "approval_decision_approved", ""}},
        {QStringLiteral("conditional"),
         {"IN_REVIEW", "approval_decision_conditional", "conditional"}},
        {QStringLiteral("rejected"), {"IN_REVIEW", "approval_decision_rejected", "rejected"}},
    };
    // Pending leaves the status alone. It is handled before the table look-up so that it is not
    // logged as an unknown decision.
    if (decision == QLatin1String("pending")) return true;
    const auto it = targets.find(decision);
    if (it == targets.end()) {
        qCWarning(lcApprovalSummary).noquote()
            << QStringLiteral("update_case_status_for_decision: 未知の判断です: %1").arg(decision);
        return true;
    }
    const QString target = QString::fromLatin1(it->second.status);
    QString current;
    {
        auto s = SessionLocal();
        const auto v = util::scalar(s->db(), QStringLiteral("SELECT status FROM cases WHERE case_id = ?"),
                                    case_id);
        if (!v) {
            qCWarning(lcApprovalSummary).noquote()
                << QStringLiteral("update_case_status_for_decision: case_id=%1 の案件がありません")
                       .arg(case_id);
            return true;
        }
        current = v->toString();
    }
    // Checked beforehand so that a decision which no longer fits the case's status is a logged
    // skip and not an error; the decision itself may already be in the log.
    if (!is_valid_transition(current, target)) {
        qCWarning(lcApprovalSummary).noquote()
            << QStringLiteral("update_case_status_for_decision: case_id=%1 %2 → %3 は遷移できないため"
                              "スキップします")
                   .arg(case_id, current, target);
        return true;
    }
    try {
        auto s = SessionLocal();
        CaseOrchestrator(*s).update_case_status(case_id, target, QString(),
                                                QString::fromLatin1(it->second.action),
                                                QString::fromLatin1(it->second.reject_reason));
    } catch (const std::exception& e) {
        log_error(QStringLiteral("update_case_status_for_decision 失敗: case_id=%1: %2")
                      .arg(case_id, util::error_text(e)));
        return false;
    }
    qCInfo(lcApprovalSummary).noquote()
        << QStringLiteral("案件ステータス更新: case_id=%1 status=%2 decision=%3 actor=%4")
               .arg(case_id, target, decision, actor_name);
    return true;
}

// The newest decision of each case, whatever it was. For a case decided conditional and later
// approved, this gives the approval's reason, while load_past_conditional_summary still gives the
// conditional one.
std::map<QString, std::pair<QString, QString>> load_latest_reason_categories(
    const QStringList& case_ids) {
    return newest_per_case(case_ids, false);
}

std::map<QString, std::pair<QString, QString>> load_past_conditional_summary(
    const QStringList& case_ids) {
    return newest_per_case(case_ids, true);
}

// Newest first, with the higher id first among equal timestamps, the same tie rule as
// newest_per_case. A failed read gives an empty list, just like a case without decisions.
std::vector<ApprovalDecisionLog> load_approval_decision_logs(const QString& case_id) {
    try {
        auto s = SessionLocal();
        return select_records<ApprovalDecisionLog>(
            s->db(), QStringLiteral("WHERE case_id = ? ORDER BY \"timestamp\" DESC, id DESC"),
            case_id);
    } catch (const std::exception& e) {
        log_error(QStringLiteral("load_approval_decision_logs 失敗: %1").arg(util::error_text(e)));
        return {};
    }
}

}  // namespace varrow::engine
