/*
 * Builds the audit pack of a case as one JSON value and turns it into documents or a stored
 * record. AuditPackBuilder::build joins the data from collect_audit_pack_data with its own reads
 * of the case, the review and its clauses, and puts empty sections where a source fails. The
 * Markdown and HTML writers read nothing but that JSON, so a redacted copy goes through them
 * unchanged. save_audit_pack builds a new pack, hashes its JSON text and stores it with Markdown
 * that shows the hash; the exports write a given pack to a file without one. The selections decide
 * which clauses later packs contain.
 */
#include "engine/layer5_execution/audit_pack_builder.h"

#include <sqlite3.h>

#include <QLoggingCategory>
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "audit/audit_clock.h"
#include "audit/audit_common.h"
#include "audit/pdf_renderer.h"
#include "engine/layer1_intake/apps/approval_summary.h"
#include "engine/layer1_intake/apps/audit_pack.h"
#include "platform/line_ends.h"
#include "util/checked_write.h"
#include "util/html.h"
#include "util/sha256.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcPackBuilder, "audit_pack_builder")

namespace varrow::engine {

namespace {

using audit::iso_time_text;

// Absent values are written as JSON null and not left out, so the key is present in the pack. The
// document writers depend on that: a null prints as empty, while a missing key prints a default.
Json opt_text(const std::optional<QString>& v) { return v ? util::jstr(*v) : Json(nullptr); }
Json opt_int(const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_time(const std::optional<QDateTime>& t) { return opt_text(iso_time_text(t)); }
// An empty text counts as absent, unlike in opt_text.
QString or_default(const std::optional<QString>& v, const char* fallback) {
    return v && !v->isEmpty() ? *v : QString::fromLatin1(fallback);
}

// A text value of a review's clause item, in UTF-8: strings as they are, numbers in decimal.
std::string item_text(const Json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end() || it->is_null()) return {};
    if (it->is_string()) return it->get_ref<const std::string&>();
    if (it->is_number_integer()) return std::to_string(it->get<qint64>());
    // QString::number keeps six significant digits by default, so 1234567.5 becomes "1.23457e+06".
    // Whole numbers are caught in the line above and stay exact.
    if (it->is_number()) return QString::number(it->get<double>()).toStdString();
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    return {};
}

// Takes a copy, because SQLite's column text is gone once the statement steps to the next row.
std::string column_utf8(const SQLite::Statement& st, int index) { return std::string(util::col_utf8(st, index)); }

Json approval_summary_json(const PackApprovalSummary& a) {
    Json j = Json::object();
    j["approval_status"] = opt_text(a.approval_status);
    j["approval_conditions"] = util::jstr(a.approval_conditions);
    j["residual_risk_note"] = util::jstr(a.residual_risk_note);
    j["decision_note"] = util::jstr(a.decision_note);
    j["approval_log_count"] = a.approval_log_count;
    j["approval_status_display"] = util::jstr(pack_approval_display(a.approval_status));
    return j;
}

Json action_summary_json(const PackActionSummary& a) {
    Json j = Json::object();
    j["open"] = a.open;
    j["reviewing"] = a.reviewing;
    j["revise"] = a.revise;
    j["accepted"] = a.accepted;
    j["pending"] = a.pending;
    j["high_open"] = a.high_open;
    j["high_revise"] = a.high_revise;
    return j;
}

Json approval_history_json(const std::vector<ApprovalEntry>& list) {
    Json arr = Json::array();
    for (const ApprovalEntry& e : list) {
        Json j = Json::object();
        j["timestamp"] = opt_time(e.timestamp);
        j["user"] = util::jstr(e.user);
        j["decision"] = util::jstr(e.decision);
        j["reason"] = util::jstr(e.reason);
        arr.push_back(j);
    }
    return arr;
}

Json review_history_json(const std::vector<ReviewBrief>& list) {
    Json arr = Json::array();
    for (const ReviewBrief& r : list) {
        Json j = Json::object();
        j["id"] = r.id;
        j["reviewed_at"] = opt_time(r.reviewed_at);
        j["source_hint"] = util::jstr(r.source_hint);
        j["review_mode"] = util::jstr(r.review_mode);
        j["ruleset_version"] = util::jstr(r.ruleset_version);
        j["llm_available"] = r.llm_available;
        j["clause_count"] = r.clause_count;
        j["high_count"] = r.high_count;
        j["medium_count"] = r.medium_count;
        j["low_count"] = r.low_count;
        arr.push_back(j);
    }
    return arr;
}

// selected_at is the time of this call. It is part of the hashed JSON, so two packs of an
// unchanged case still have different hashes when they are built at different times.
Json audit_target(std::optional<qint64> id, const QString& rule) {
    Json t = Json::object();
    t["review_log_id"] = opt_int(id);
    t["selected_at"] = util::jstr(iso_time_text(audit::utc_now()));
    t["selection_rule"] = util::jstr(rule);
    return t;
}

// Turns a failed write into an exception; the export functions let it through, so their log line
// about completion appears only after a successful write.
void write_whole(const QString& path, const QByteArray& bytes) {
    const util::WriteOutcome out = util::write_file_replacing(path, bytes);
    if (!out.ok)
        throw util::Error(QStringLiteral("ファイルを書き込めませんでした: %1（%2）").arg(path, out.error));
}

// ---- reading a pack for the documents ------------------------------------------------------

const Json& member(const Json& obj, const char* key) {
    // A static null makes the returned reference valid even when `obj` is no object or lacks the
    // key, so lookups can be chained without checks. A reference to a real entry points into `obj`
    // and must not outlive it.
    static const Json absent;
    if (!obj.is_object()) return absent;
    const auto it = obj.find(key);
    return it == obj.end() ? absent : *it;
}
// Tells a missing key from one that is present with null, which `member` alone cannot do.
bool has(const Json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

// A pack value as text: decimal integers, texts unchanged, null empty; the default only when
// the entry is absent.
QString value_text(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    if (v.is_number()) return QString::number(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    // Arrays and objects are shown as compact JSON. The error handler replaces broken UTF-8 where
    // dump would otherwise throw and stop the whole document.
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}
// The fallback is for a missing key, not for an empty value. A review without an execution row has
// model_version null and prints an empty cell, whereas a redacted pack has lost the key and prints
// the caller's default.
QString text_of(const Json& obj, const char* key, const QString& fallback = QString()) {
    return has(obj, key) ? value_text(member(obj, key)) : fallback;
}
// Strict: a number 1 or the text "true" is not true here, and neither is an absent entry.
bool is_true(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Shown where the hash would stand in a document made without saving. markdown_utf8 puts the real
// hash in its place when it is given one; _build_html_body has no hash to show and prints this
// text in both its places.
const QString HASH_PLACEHOLDER = QStringLiteral("（「確定版として保存」実行時に算出されます）");

// The display words of a clause's action status and of an approval decision, in UTF-8 as the
// pack holds them; a value without one is shown as it is.
std::string action_disp(const std::string& s) {
    static const std::map<std::string, std::string> m = {
        {"open", "未対応"},   {"reviewing", "検討中"}, {"revise", "修正依頼"},
        {"accepted", "許容"}, {"pending", "保留"}};
    const auto it = m.find(s);
    return it == m.end() ? s : it->second;
}
std::string decision_disp(const std::string& s) {
    static const std::map<std::string, std::string> m = {
        {"approved", "承認可"}, {"conditional", "条件付き承認"}, {"rejected", "差戻し"}};
    const auto it = m.find(s);
    return it == m.end() ? s : it->second;
}

// The header values that the Markdown and the HTML have in common, worked out once in doc_values
// so that both documents name the case and the mode alike.
struct DocValues {
    QString case_id;
    QString generated_at;
    QString mode_label;
    bool selected = false;
    bool redacted = false;
};

DocValues doc_values(const Json& pack) {
    DocValues d;
    d.case_id = text_of(member(pack, "case_info"), "case_id");
    // The review id takes over when the case id is empty: case_id "" with review_log_id 42 is
    // headed "42". The fixed text is the last resort when both are empty.
    if (d.case_id.isEmpty()) d.case_id = text_of(member(pack, "audit_target"), "review_log_id");
    if (d.case_id.isEmpty()) d.case_id = QStringLiteral("（不明）");
    d.generated_at = text_of(pack, "generated_at");
    // A pack without the entry counts as "auto", and so does any value other than "selected".
    d.selected = text_of(pack, "selection_mode", QStringLiteral("auto")) == QLatin1String("selected");
    d.mode_label = d.selected ? QStringLiteral("選択モード（Audit 対象指定）")
                              : QStringLiteral("自動モード（HIGH / MEDIUM）");
    d.redacted = is_true(member(pack, "redacted"));
    return d;
}

// The four values go into one arg call, which fills the places in a single pass, so a value that
// itself contains "%2" is not filled again. A missing count prints 0.
QString clause_count_text(const Json& re) {
    return QStringLiteral("%1（HIGH: %2 / MEDIUM: %3 / LOW: %4）")
        .arg(text_of(re, "clause_count", "0"), text_of(re, "high_count", "0"),
             text_of(re, "medium_count", "0"), text_of(re, "low_count", "0"));
}

// Embedded in the page, so the HTML needs no file beside it. The badge-high, badge-medium,
// badge-low and badge-none classes match the lower-cased severities that `badge` in
// _build_html_body writes; renaming one side loses the colour.
const char* const PACK_CSS = R"(*, *::before, *::after { box-sizing: border-box; }
body { font-family: "Hiragino Sans", "Meiryo", "Yu Gothic", sans-serif; font-size: 14px; line-height: 1.7; color: #1a1a1a; background: #fff; max-width: 960px; margin: 0 auto; padding: 32px 24px; }
h1 { font-size: 1.5rem; border-bottom: 2px solid #1e40af; padding-bottom: 8px; color: #1e40af; margin-bottom: 16px; }
h2 { font-size: 1.1rem; border-left: 4px solid #3b82f6; padding-left: 10px; margin-top: 36px; margin-bottom: 10px; color: #1e3a8a; }
h3 { font-size: 1rem; margin-top: 20px; margin-bottom: 6px; color: #374151; }
table { border-collapse: collapse; width: 100%; margin: 6px 0 16px; }
th, td { border: 1px solid #d1d5db; padding: 6px 10px; text-align: left; vertical-align: top; }
th { background: #eff6ff; font-weight: bold; color: #1e40af; }
.badge { display: inline-block; border-radius: 4px; padding: 1px 7px; font-size: 0.85em; font-weight: bold; }
.badge-high { background: #fee2e2; color: #991b1b; }
.badge-medium { background: #fef3c7; color: #92400e; }
.badge-low, .badge-none { background: #f1f5f9; color: #64748b; }
.clause-block { border: 1px solid #e5e7eb; border-radius: 6px; padding: 14px 16px; margin: 14px 0; }
.clause-text { background: #f8fafc; border-left: 3px solid #94a3b8; padding: 8px 12px; font-size: 0.9em; white-space: pre-wrap; margin: 8px 0; }
.reason-item { background: #fafafa; border-left: 3px solid #d1d5db; padding: 6px 10px; margin: 4px 0; font-size: 0.9em; }
.evidence { color: #6b7280; font-size: 0.85em; }
.notice { background: #eff6ff; border: 1px solid #bfdbfe; border-radius: 4px; padding: 8px 14px; color: #1e40af; font-size: 0.9em; margin: 12px 0; }
.warning-notice { background: #fef3c7; border: 1px solid #fcd34d; border-radius: 4px; padding: 8px 14px; color: #92400e; font-size: 0.9em; margin: 12px 0; }
.hash-value { font-family: "Courier New", monospace; font-size: 0.85em; word-break: break-all; background: #f8fafc; padding: 3px 6px; border-radius: 3px; }
.doc-header { margin-bottom: 28px; padding-bottom: 12px; }
.doc-footer { margin-top: 48px; border-top: 2px solid #e5e7eb; padding-top: 14px; font-size: 0.85em; color: #6b7280; }
.footer-hash { font-family: "Courier New", monospace; word-break: break-all; font-size: 0.82em; color: #374151; }
.external-banner { background: #fef3c7; border: 2px solid #f59e0b; border-radius: 6px; padding: 12px 18px; color: #92400e; font-weight: bold; font-size: 1rem; margin-bottom: 20px; text-align: center; }
@media print {
  body { max-width: 100%; font-size: 11px; padding: 0; }
  h2 { page-break-after: auto; }
  .clause-block { page-break-inside: avoid; }
  .doc-footer { page-break-before: avoid; }
})";

}  // namespace

// ---- the pack ------------------------------------------------------------------------------

AuditPackBuilder::AuditPackBuilder(const QString& case_id, std::optional<qint64> review_log_id)
    : case_id_(case_id), review_log_id_(review_log_id) {}

// The newest review by time, with the higher id winning when two have the same reviewed_at. A
// failed query is logged and answers like a case without reviews, so the pack is still built,
// without a review.
std::optional<qint64> AuditPackBuilder::_resolve_latest_log_id(Session& db) {
    try {
        const auto v = util::scalar(db.db(),
                                    QStringLiteral("SELECT id FROM contract_review_logs WHERE "
                                                   "case_id = ? ORDER BY reviewed_at DESC, id "
                                                   "DESC LIMIT 1"),
                                    case_id_);
        if (!v || v->isNull()) return std::nullopt;
        return v->toLongLong();
    } catch (const std::exception& e) {
        qCWarning(lcPackBuilder).noquote()
            << QStringLiteral("_resolve_latest_log_id error: %1").arg(util::error_text(e));
        return std::nullopt;
    }
}

// case_id is set before the query and again after a failure, so the section names the case even
// when no such row exists or the read breaks off.
Json AuditPackBuilder::_fetch_case_info(Session& db) {
    Json info = Json::object();
    info["case_id"] = util::jstr(case_id_);
    try {
        const auto rows =
            select_records<Case>(db.db(), QStringLiteral("WHERE case_id = ? LIMIT 1"), case_id_);
        if (rows.empty()) return info;
        const Case& c = rows.front();
        info["case_id"] = util::jstr(c.case_id);
        info["case_name"] = util::jstr(c.case_name);
        info["counterparty"] = util::jstr(c.counterparty);
        info["department_name"] = util::jstr(c.department_name);
        info["created_at"] = opt_time(c.created_at);
    } catch (const std::exception& e) {
        qCWarning(lcPackBuilder).noquote()
            << QStringLiteral("_fetch_case_info error: %1").arg(util::error_text(e));
        info = Json::object();
        info["case_id"] = util::jstr(case_id_);
    }
    return info;
}

// Joins the review log row with its execution row. Without an id the result is {}, which both
// documents show as a review that has not been run.
Json AuditPackBuilder::_fetch_review_execution(Session& db, std::optional<qint64> id) {
    Json out = Json::object();
    if (!id) return out;
    try {
        const auto logs = select_records<ContractReviewLog>(
            db.db(), QStringLiteral("WHERE id = ?"), static_cast<long long>(*id));
        if (!logs.empty()) {
            const ContractReviewLog& l = logs.front();
            out["review_log_id"] = l.id;
            out["reviewed_at"] = opt_time(l.reviewed_at);
            out["review_mode"] = util::jstr(or_default(l.review_mode, "standard"));
            out["ruleset_version"] = util::jstr(or_default(l.ruleset_version, "1.0"));
            out["llm_available"] = l.llm_available;
            out["clause_count"] = l.clause_count;
            out["high_count"] = l.high_count;
            out["medium_count"] = l.medium_count;
            out["low_count"] = l.low_count;
        }
        // The execution with the lowest id is taken if a review has several.
        const auto execs = select_records<ReviewExecution>(
            db.db(), QStringLiteral("WHERE review_log_id = ? ORDER BY id LIMIT 1"),
            static_cast<long long>(*id));
        if (execs.empty()) {
            // Null and not left out: the keys say that these facts are unknown for this review,
            // and the documents print them as empty cells.
            out["model_version"] = nullptr;
            out["prompt_hash"] = nullptr;
            out["executed_at"] = nullptr;
        } else {
            const ReviewExecution& x = execs.front();
            out["model_version"] =
                util::jstr(x.model_version.isEmpty() ? QStringLiteral("no-llm") : x.model_version);
            out["prompt_hash"] = opt_text(x.prompt_hash);
            out["executed_at"] = opt_time(x.executed_at);
        }
    } catch (const std::exception& e) {
        qCWarning(lcPackBuilder).noquote()
            << QStringLiteral("_fetch_review_execution error: %1").arg(util::error_text(e));
        // What was gathered before the failure is dropped, so the section is either complete or
        // empty, not a log row without its execution part.
        return Json::object();
    }
    return out;
}

// Picks the clauses from the review's JSON summary, then reads snapshots, reasons and action
// statuses with one query each and joins them by clause id in memory, so the number of queries
// does not grow with the clauses. The three reads fail separately: a broken one falls back to its
// default for every clause and the others still count.
Json AuditPackBuilder::_fetch_clause_details(Session& db, std::optional<qint64> id) {
    Json out = Json::array();
    if (!id) return out;
    const long long log_id = *id;
    try {
        const auto logs =
            select_records<ContractReviewLog>(db.db(), QStringLiteral("WHERE id = ?"), log_id);
        if (logs.empty()) return out;
        static const Json no_items = Json::array();
        // Held to the end of the method, because `items` and the targets' `item` pointers refer
        // into this document.
        std::shared_ptr<const Json> doc;
        const Json* items = &no_items;
        try {
            // A summary that is no JSON, no object or has no clause_items array leaves `items` at
            // the empty list, so the method returns [] further down instead of failing.
            doc = parse_review_summary(logs.front().review_summary);
            const auto it = doc->is_object() ? doc->find("clause_items") : doc->end();
            if (doc->is_object() && it != doc->end() && it->is_array()) items = &*it;
        } catch (const std::exception&) {
            // Manual review records keep a plain comment here.
        }

        // These ids decide the mode. If they cannot be read, the set is emptied and the pack falls
        // back to the automatic choice by severity.
        std::set<std::string> selected;
        try {
            SQLite::Statement st(db.db(),
                                 "SELECT clause_id FROM audit_selections WHERE case_id = ? AND "
                                 "review_log_id = ?");
            util::bind_all(st, case_id_, log_id);
            while (st.executeStep()) selected.insert(column_utf8(st, 0));
        } catch (const std::exception&) {
            selected.clear();
        }

        // One slot per clause id among the targets; the three maps fill only these, so the
        // rows of clauses outside the pack are passed over as they are read.
        // Rows are read in index order, not by id (that would sort them in a temporary table):
        // the newest snapshot wins by its id, and reasons of equal rank keep the order of their ids.
        struct Reason {
            // Sort keys beside the finished JSON item: a lower rank comes first, and the item is
            // moved out unchanged after sorting.
            int severity_rank, source_rank;
            std::string created_at;  // stored text: its order is the time order; empty when null
            qint64 id;
            Json item;
        };
        // What the three queries find for one clause id. The defaults, no snapshot, no reasons and
        // "open", are what the pack shows for a clause without rows.
        struct Found {
            std::string snapshot;
            std::optional<qint64> snapshot_id;  // none: no snapshot row
            std::vector<Reason> reasons;
            bool reasons_taken = false;  // a clause id listed twice gets its reasons once
            std::string action = "open";
        };
        // One output entry in the order of the review's clause list. Two targets with the same
        // clause id have the same `slot`.
        struct Target {
            const Json* item;
            std::string clause_id;
            size_t slot;
        };
        std::vector<Target> targets;
        std::vector<Found> found;
        std::unordered_map<std::string_view, size_t> found_of;
        // Set as a side effect that build() reads after this call. It is set before the filter
        // runs, so a selection that matches no clause still reports "selected" with an empty list.
        selection_mode_ = selected.empty() ? QStringLiteral("auto") : QStringLiteral("selected");
        for (const Json& item : *items) {
            // One entry that is no object fails the method as a whole: the outer catch logs it and
            // returns [] instead of a list with a gap.
            if (!item.is_object()) throw util::Error(QStringLiteral("clause item is no object"));
            std::string cid = item_text(item, "clause_id");
            // A selection replaces the severity filter and does not narrow it: a selected LOW
            // clause is in, an unselected HIGH one is out. Without a selection the severity must
            // be exactly "HIGH" or "MEDIUM" in capitals.
            if (!selected.empty()) {
                if (!selected.count(cid)) continue;
            } else {
                const std::string sev = item_text(item, "severity");
                if (sev != "HIGH" && sev != "MEDIUM") continue;
            }
            targets.push_back({&item, std::move(cid), 0});
        }
        // No clause to fill, so the three queries are saved.
        if (targets.empty()) return out;
        found.reserve(targets.size());
        // Runs after `targets` is complete, because found_of keeps views of the clause_id strings
        // inside it; growing the vector would move those strings and break the keys. Example: ids
        // "3", "5", "3" give the slots 0, 1, 0.
        for (Target& t : targets) {
            const auto [it, added] = found_of.try_emplace(t.clause_id, found.size());
            if (added) found.emplace_back();
            t.slot = it->second;
        }
        // Expects the clause id in column 0, so the three statements below must keep it first. The
        // pointer stays valid because `found` no longer grows.
        const auto found_for = [&](SQLite::Statement& st) -> Found* {
            const auto it = found_of.find(util::col_utf8(st, 0));
            return it == found_of.end() ? nullptr : &found[it->second];
        };

        try {
            SQLite::Statement st(db.db(),
                                 "SELECT clause_id, clause_text, id FROM clause_text_snapshots WHERE "
                                 "review_log_id = ?");
            util::bind_all(st, log_id);
            while (st.executeStep())
                if (Found* slot = found_for(st)) {
                    const qint64 row_id = st.getColumn(2).getInt64();
                    // Rows may come in any order, so the highest id wins by comparison: of the ids
                    // 7, 12, 9 the second replaces the first and the third is passed over.
                    if (slot->snapshot_id && row_id < *slot->snapshot_id) continue;
                    slot->snapshot = column_utf8(st, 1);
                    slot->snapshot_id = row_id;
                }
        } catch (const std::exception&) {
            // Without snapshot ids the text comes from the review's own clause item below, even
            // for slots that were filled before the failure.
            for (Found& slot : found) slot.snapshot_id.reset();
        }
        // The rank is the position in the list, and 9 for an unknown word, which therefore sorts
        // last. "HIGH" gives 0, "LOW" 2 and "CRITICAL" 9.
        const auto rank_of = [](std::string_view v, std::initializer_list<const char*> order) {
            int i = 0;
            for (const char* o : order) {
                if (v == o) return i;
                ++i;
            }
            return 9;
        };
        try {
            SQLite::Statement st(db.db(),
                                 "SELECT clause_id, rule_id, severity, source, reason, evidence_span, "
                                 "created_at, id FROM clause_reasons WHERE review_log_id = ?");
            util::bind_all(st, log_id);
            while (st.executeStep()) {
                Found* slot = found_for(st);
                if (!slot) continue;
                const std::string_view severity = util::col_utf8(st, 2);
                const std::string_view source = util::col_utf8(st, 3);
                // An empty severity is ranked like "NONE" but stays empty in the item, so the pack
                // shows what the row holds. The views into the row are used up before the next
                // step makes them invalid.
                Reason& r = slot->reasons.emplace_back(Reason{
                    rank_of(severity.empty() ? std::string_view("NONE") : severity,
                            {"HIGH", "MEDIUM", "LOW", "NONE"}),
                    rank_of(source, {"rule_engine", "llm", "fallback"}), column_utf8(st, 6),
                    st.getColumn(7).getInt64(), util::json_object(5)});
                util::json_add(r.item, "rule_id", util::col_utf8(st, 1));
                util::json_add(r.item, "severity", severity);
                util::json_add(r.item, "source", source);
                util::json_add(r.item, "reason", util::col_utf8(st, 4));
                util::json_add(r.item, "evidence_span", util::col_utf8(st, 5));
            }
        } catch (const std::exception&) {
            // Clears the slots filled so far too, so a clause does not appear with part of its
            // reasons.
            for (Found& slot : found) slot.reasons.clear();
        }
        // Read in id order with each row overwriting the one before, so the last logged status
        // stands: "open", "revise", "accepted" ends as "accepted". A null status counts as "open".
        try {
            SQLite::Statement st(db.db(),
                                 "SELECT clause_id, action_status FROM clause_action_logs WHERE "
                                 "case_id = ? AND review_log_id = ? ORDER BY id");
            util::bind_all(st, case_id_, log_id);
            while (st.executeStep())
                if (Found* slot = found_for(st))
                    slot->action = st.getColumn(1).isNull() ? std::string("open") : column_utf8(st, 1);
        } catch (const std::exception&) {
            for (Found& slot : found) slot.action = "open";
        }

        out.get_ref<Json::array_t&>().reserve(targets.size());
        for (Target& t : targets) {
            Found& slot = found[t.slot];
            const Json& item = *t.item;
            std::string title = item_text(item, "clause_title");
            // A clause without a title is headed by its id.
            if (title.empty()) title = t.clause_id;
            std::string sev = item_text(item, "severity");
            if (sev.empty()) sev = "NONE";
            std::string clause_text;
            // Only HIGH clauses carry their text in the pack; the others get an empty one. The
            // test is for a snapshot row, not for text in it, so an empty snapshot is used as it
            // is and does not fall back to the review's text.
            if (sev == "HIGH") clause_text = slot.snapshot_id ? slot.snapshot : item_text(item, "clause_text");
            Json reason_list = Json::array();
            // The reasons are moved out of the slot, so they can be given once. A clause id listed
            // a second time gets an empty list, where without the flag it would get emptied items.
            if (!slot.reasons_taken) {  // on the clause's first entry
                slot.reasons_taken = true;
                // Severity comes before source: a HIGH reason from "llm" stands above a MEDIUM one
                // from "rule_engine". The id as last key settles every tie, so the order is the
                // same on each build, which the hash of the pack needs.
                std::sort(slot.reasons.begin(), slot.reasons.end(), [](const Reason& a, const Reason& b) {
                    if (a.severity_rank != b.severity_rank) return a.severity_rank < b.severity_rank;
                    if (a.source_rank != b.source_rank) return a.source_rank < b.source_rank;
                    if (a.created_at != b.created_at) return a.created_at < b.created_at;  // a missing time first
                    return a.id < b.id;
                });
                auto& list = reason_list.get_ref<Json::array_t&>();
                list.reserve(slot.reasons.size());
                for (Reason& r : slot.reasons) list.push_back(std::move(r.item));
            }
            Json& entry = out.get_ref<Json::array_t&>().emplace_back(util::json_object(7));
            // From this move on the keys of found_of are no longer usable; the lookups are over by
            // now. The title was copied from the id before, not after.
            util::json_add(entry, "clause_id", std::move(t.clause_id));
            util::json_add(entry, "clause_title", std::move(title));
            util::json_add(entry, "severity", std::move(sev));
            util::json_add(entry, "reasoning", item_text(item, "reasoning"));
            util::json_add(entry, "clause_text", std::move(clause_text));
            util::json_add(entry, "reasons", std::move(reason_list));
            // Copied and not moved, because a second entry with the same clause id reads the same
            // slot.
            util::json_add(entry, "action_status", slot.action);
        }
    } catch (const std::exception& e) {
        qCWarning(lcPackBuilder).noquote()
            << QStringLiteral("_fetch_clause_details error: %1").arg(util::error_text(e));
        return Json::array();
    }
    return out;
}

// Two sources feed the pack, the collected data and the reads in this method's own session, and
// either may fail without stopping the other. The result has the same eleven keys in every case,
// so readers meet empty sections and not missing ones.
Json AuditPackBuilder::build() {
    std::optional<AuditPackData> data;
    try {
        data = collect_audit_pack_data(case_id_);
    } catch (const std::exception& e) {
        qCWarning(lcPackBuilder).noquote()
            << QStringLiteral("AuditPackBuilder: collect_audit_pack_data failed: %1")
                   .arg(util::error_text(e));
    }

    Json target, case_info, review_execution, clause_details;
    try {
        auto s = SessionLocal();
        // The review is the one asked for, else the latest in the collected data, else the newest
        // found by a query. If none is found, the id stays empty and the review sections come out
        // empty.
        std::optional<qint64> id = review_log_id_;
        if (!id && data && data->latest_review) id = data->latest_review->review_log_id;
        if (!id) id = _resolve_latest_log_id(*s);
        target = audit_target(id, review_log_id_ ? QStringLiteral("specified") : QStringLiteral("latest"));
        case_info = _fetch_case_info(*s);
        review_execution = _fetch_review_execution(*s, id);
        clause_details = _fetch_clause_details(*s, id);
    } catch (const std::exception& e) {
        qCCritical(lcPackBuilder).noquote()
            << QStringLiteral("AuditPackBuilder.build DB error: %1").arg(util::error_text(e));
        // Sets the four parts anew, so a failure between two reads does not leave a pack that
        // mixes real and missing sections. The rule reads "latest" here even when a review was
        // asked for.
        target = audit_target(std::nullopt, QStringLiteral("latest"));
        case_info = Json::object();
        case_info["case_id"] = util::jstr(case_id_);
        review_execution = Json::object();
        clause_details = Json::array();
    }

    Json pack = util::json_object(11);
    pack["audit_target"] = std::move(target);
    pack["case_info"] = std::move(case_info);
    pack["review_execution"] = std::move(review_execution);
    pack["clause_details"] = std::move(clause_details);
    // Must come after _fetch_clause_details, which decides the mode.
    pack["selection_mode"] = util::jstr(selection_mode_);
    if (data) {
        pack["action_summary"] = action_summary_json(data->action_summary);
        pack["approval_summary"] = approval_summary_json(data->approval_summary);
        pack["approval_history"] = approval_history_json(data->approval_history);
        pack["review_history"] = review_history_json(data->review_history);
        Json remarks = Json::array();
        for (const QString& r : data->audit_highlights) remarks.push_back(util::jstr(r));
        pack["audit_highlights"] = remarks;
    } else {
        // Empty forms of the collected sections: the action counts then print as 0, the approval
        // state as not set, and the three lists as having no entries.
        pack["action_summary"] = Json::object();
        Json ap = Json::object();
        ap["approval_status_display"] = util::jstr(QStringLiteral("未設定"));
        pack["approval_summary"] = ap;
        pack["approval_history"] = Json::array();
        pack["review_history"] = Json::array();
        pack["audit_highlights"] = Json::array();
    }
    // Taken when the data is complete, so it is a little later than the selected_at in
    // audit_target.
    pack["generated_at"] = util::jstr(iso_time_text(audit::utc_now()));
    return pack;
}

QString pack_json_text(const Json& pack) { return util::json_pretty(pack); }

QString sha256_hex(const QString& text) { return util::sha256_hex(text.toUtf8()); }

// ---- exports -------------------------------------------------------------------------------

PdfRendererUnavailableError::PdfRendererUnavailableError()
    : util::Error(QStringLiteral(
          "PDF 出力に必要な HTML→PDF レンダラがインストールされていません。\n"
          "インストール: デスクトップ版（GUI）で起動するか、Qt の Gui / PrintSupport "
          "モジュールを導入してください（例: apt-get install qt6-base-dev）。\n"
          "代わりに HTML 出力をブラウザで開き、印刷機能から PDF として保存してください。")) {}

namespace {

// A pack value in UTF-8, as value_text gives it: the pack's texts are UTF-8 already, so a
// document of thousands of clauses is written without a round trip through QString. A text that
// is no valid UTF-8 goes through QString's conversion all the same, which marks what it cannot read.
std::string value_utf8(const Json& v) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (QByteArrayView(s.data(), qsizetype(s.size())).isValidUtf8()) return s;
        return QString::fromStdString(s).toStdString();
    }
    if (v.is_number_integer()) return std::to_string(v.get<qint64>());
    return value_text(v).toStdString();
}
// The UTF-8 counterpart of text_of with the same rule: the fallback for a missing key, an empty
// text for null.
std::string utf8_of(const Json& obj, const char* key, std::string_view fallback = {}) {
    return has(obj, key) ? value_utf8(member(obj, key)) : std::string(fallback);
}

// The Markdown document in UTF-8: each line followed by a line feed.
class MarkdownText {
  public:
    // Reserving the expected size up front avoids copying the growing text again and again; a
    // wrong estimate costs time, not correctness.
    explicit MarkdownText(size_t room) { text_.reserve(room); }
    // The fold appends the pieces in order without building a joined string first. Temporaries
    // passed in, such as the results of utf8_of, live until the end of the call, so viewing them
    // is enough. With no pieces the line is empty.
    template <typename... Pieces>
    MarkdownText& line(const Pieces&... pieces) {
        (text_.append(std::string_view(pieces)), ...);
        text_ += '\n';
        return *this;
    }
    MarkdownText& blank() { return line(); }
    MarkdownText& row(std::string_view label, std::string_view value) {
        return line("| ", label, " | ", value, " |");
    }
    // Moves the text out, so it is the last call on the object.
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

// Writes the ten sections in fixed order from the pack alone. The hash comes as an argument and is
// not read from the pack, since the JSON cannot contain its own hash; without one the header says
// "（未確定）" and section 10 explains when it is calculated.
std::string markdown_utf8(const Json& pack, const std::optional<QString>& hash) {
    const DocValues d = doc_values(pack);
    const Json& clauses = member(pack, "clause_details");
    // About a kilobyte for each clause, and the rest of the document.
    MarkdownText md(8192 + (clauses.is_array() ? clauses.size() * 1024 : 0));
    const char* const head = "| 項目 | 値 |";
    const char* const rule = "|------|-----|";
    if (d.redacted)
        md.line("> ⚠ **外部提出用**: この文書は内部情報を一部非開示にした外部提出版です。")
            .line("> 判断根拠の詳細・内部処理情報は含まれていません。")
            .blank();
    // The header shows the first 16 characters and an ellipsis; the full value stands in section
    // 10.
    const std::string short_hash =
        hash ? (hash->left(16) + QStringLiteral("…")).toStdString() : std::string("（未確定）");
    md.line("# 契約レビュー 監査証跡パック")
        .blank()
        .line(head)
        .line(rule)
        .row("案件ID", d.case_id.toStdString())
        .row("生成日時", d.generated_at.toStdString())
        .row("抽出モード", d.mode_label.toStdString())
        .line("| ハッシュ（SHA-256 短縮） | `", short_hash, "` |")
        .blank()
        .line("> **配布注意**: この文書は内部統制・監査用です。配布・開示の範囲は所属部門の規程に従ってください。")
        .blank();

    const Json& ci = member(pack, "case_info");
    md.line("## 1. 案件情報").blank().line(head).line(rule)
        .row("案件ID", utf8_of(ci, "case_id"))
        .row("案件名", utf8_of(ci, "case_name"))
        .row("相手方", utf8_of(ci, "counterparty"))
        .row("部署", utf8_of(ci, "department_name"))
        .row("作成日時", utf8_of(ci, "created_at"))
        .blank();

    const Json& at = member(pack, "audit_target");
    md.line("## 2. 監査対象レビュー").blank().line(head).line(rule)
        .row("review_log_id", utf8_of(at, "review_log_id"))
        .row("選択日時", utf8_of(at, "selected_at"))
        .row("選択ルール", utf8_of(at, "selection_rule"))
        .blank();

    const Json& re = member(pack, "review_execution");
    md.line("## 3. レビュー実行条件").blank();
    // An empty object is what _fetch_review_execution returns without a review or after a failure.
    // Without this branch the table would show default values for a review that does not exist.
    if (!re.is_object() || re.empty()) {
        md.line("（レビュー未実行）");
    } else {
        md.line(head).line(rule)
            .row("実行日時", utf8_of(re, "reviewed_at"))
            .row("モード", utf8_of(re, "review_mode") == "detail" ? "詳細" : "標準")
            .line("| ルールセットバージョン | v", utf8_of(re, "ruleset_version", "1.0"), " |")
            .row("LLM", is_true(member(re, "llm_available")) ? "あり" : "なし")
            .row("model_version", utf8_of(re, "model_version", "（旧ログ）"))
            .row("prompt_hash", utf8_of(re, "prompt_hash", "（旧ログ）"))
            .line("| 条項数 | ", clause_count_text(re).toStdString(), "|");
    }
    md.blank();

    // The heading has to agree with the filter used in _fetch_clause_details, as a selected list
    // may contain LOW clauses that the other heading would deny.
    md.line(d.selected ? "## 4. Audit 対象条項（選択モード）" : "## 4. HIGH / MEDIUM 条項詳細").blank();
    if (d.selected) md.line("> ※ Audit 対象として明示指定された条項のみ表示しています。").blank();
    if (!clauses.is_array() || clauses.empty()) {
        md.line("（対象条項なし）");
    } else {
        for (const Json& c : clauses) {
            const std::string severity = utf8_of(c, "severity");
            md.line("### [", severity, "] ", utf8_of(c, "clause_title")).blank().line(head).line(rule)
                .row("対応状況", action_disp(utf8_of(c, "action_status", "open")))
                .row("重要度", severity)
                .blank();
            const std::string reasoning = utf8_of(c, "reasoning");
            // Empty parts are left out with their label. The clause text is therefore missing for
            // clauses below HIGH, whose text is empty in the pack.
            if (!reasoning.empty()) md.line("**判定根拠**: ", reasoning).blank();
            const std::string ctext = utf8_of(c, "clause_text");
            if (!ctext.empty()) md.line("**条項本文**:").blank().line("> ", ctext).blank();
            const Json& rs = member(c, "reasons");
            if (rs.is_array() && !rs.empty()) {
                md.line("**判断理由（ClauseReason）**:").blank();
                for (const Json& r : rs) {
                    md.line("- rule: `", utf8_of(r, "rule_id"), "` (", utf8_of(r, "severity"), " / ",
                            utf8_of(r, "source"), ")");
                    const std::string reason = utf8_of(r, "reason");
                    if (!reason.empty()) md.line("  ", reason);
                    const std::string span = utf8_of(r, "evidence_span");
                    if (!span.empty()) md.line("  根拠箇所: ", span);
                }
                md.blank();
            } else {
                md.line("**判断理由**: （なし）").blank();
            }
        }
    }
    md.blank();

    const Json& as = member(pack, "action_summary");
    md.line("## 5. 条項対応状況").blank().line("| ステータス | 件数 |").line("|-----------|------|");
    // Label and key of each row; the same seven stand in _build_html_body, and a new count has to
    // be added in both.
    const std::pair<const char*, const char*> counts[] = {
        {"未対応", "open"},       {"検討中", "reviewing"},         {"修正依頼", "revise"},
        {"許容", "accepted"},     {"保留", "pending"},             {"HIGH かつ未対応", "high_open"},
        {"HIGH かつ修正依頼", "high_revise"}};
    for (const auto& [label, key] : counts) md.row(label, utf8_of(as, key, "0"));
    md.blank();

    const Json& ap = member(pack, "approval_summary");
    // A missing key, a null and an empty text all end as "（なし）", because utf8_of gives an empty
    // text for the three of them.
    const auto none_if_empty = [&](const char* key) {
        std::string v = utf8_of(ap, key);
        return v.empty() ? std::string("（なし）") : v;
    };
    md.line("## 6. 承認判断").blank().line("| 項目 | 内容 |").line("|------|------|")
        .row("承認判断", utf8_of(ap, "approval_status_display", "未設定"))
        .row("承認条件", none_if_empty("approval_conditions"))
        .row("残存リスク", none_if_empty("residual_risk_note"))
        .row("判断メモ", none_if_empty("decision_note"))
        .blank();

    const Json& hist = member(pack, "approval_history");
    md.line("## 7. 承認履歴").blank();
    if (!hist.is_array() || hist.empty()) {
        md.line("（承認履歴なし）");
    } else {
        md.line("| 日時 | 担当者 | 判断 | 理由 |").line("|------|--------|------|------|");
        for (const Json& h : hist)
            md.line("| ", utf8_of(h, "timestamp"), " | ", utf8_of(h, "user"), " | ",
                    decision_disp(utf8_of(h, "decision")), " | ",
                    utf8_of(h, "reason"), " |");
    }
    md.blank();

    const Json& rh = member(pack, "review_history");
    md.line("## 8. レビュー履歴概要").blank();
    if (!rh.is_array() || rh.empty()) {
        md.line("（履歴なし）");
    } else {
        md.line("| 実行日時 | モード | バージョン | 条項 | H | M | L |")
            .line("|----------|--------|-----------|------|---|---|---|");
        for (const Json& r : rh) {
            // Any mode other than "detail" prints as standard, and an absent LLM flag is marked
            // like a false one.
            std::string mode = utf8_of(r, "review_mode") == "detail" ? "[詳細]" : "[標準]";
            if (!is_true(member(r, "llm_available"))) mode += "[LLMなし]";
            md.line("| ", utf8_of(r, "reviewed_at"), " | ", mode, " | v", utf8_of(r, "ruleset_version", "1.0"),
                    " | ", utf8_of(r, "clause_count"), " | ", utf8_of(r, "high_count"), " | ",
                    utf8_of(r, "medium_count"), " | ", utf8_of(r, "low_count"), " |");
        }
    }
    md.blank();

    const Json& hl = member(pack, "audit_highlights");
    md.line("## 9. 監査ハイライト").blank();
    if (!hl.is_array() || hl.empty())
        md.line("（なし）");
    else
        for (const Json& h : hl) md.line("- ", value_utf8(h));
    md.blank();

    md.line("## 10. 整合性情報").blank().line(head).line(rule)
        .line("| SHA-256 ハッシュ | `", (hash ? *hash : HASH_PLACEHOLDER).toStdString(), "` |")
        .line("| ハッシュ対象 | Audit Pack JSON 全体（audit_target 〜 generated_at） |")
        .line("| 生成システム | Varrow AuditPackBuilder |")
        .blank()
        .line("> このハッシュ値は「確定版として保存」実行時に算出されます。")
        .line("> ファイル出力（JSON / Markdown / HTML）のみの場合は「未確定」と表示されます。")
        .blank();
    return md.take();
}

}  // namespace

QStringList _build_markdown_lines(const Json& pack, const std::optional<QString>& hash) {
    // The text ends with a line feed, so the split gives one empty entry too many: "a\nb\n"
    // becomes "a", "b", "" and the last is dropped. A clause text with line feeds of its own
    // spreads over several entries.
    QStringList lines = QString::fromStdString(markdown_utf8(pack, hash)).split(QLatin1Char('\n'));
    lines.removeLast();  // after the last line's line feed
    return lines;
}

// The HTML twin of markdown_utf8, with the same ten sections, defaults and empty-list texts; a
// change to the content belongs in both. Values from the pack are escaped where they are inserted.
// This text is also what export_as_pdf renders.
QString _build_html_body(const Json& pack) {
    using util::escape_html;
    const DocValues d = doc_values(pack);
    QString h;
    // Escapes the label but inserts the value as it is, since some values are markup such as a
    // badge. The caller must escape plain values before passing them.
    const auto tr = [](const QString& label, const QString& value_html) {
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(escape_html(label), value_html);
    };
    // "HIGH" gives the class badge-high with the text HIGH; an empty severity gives badge-none
    // with a dash. An unknown one is still shown, without a colour of its own.
    const auto badge = [](const QString& sev) {
        const QString cls = sev.isEmpty() ? QStringLiteral("none") : sev.toLower();
        return QStringLiteral("<span class=\"badge badge-%1\">%2</span>")
            .arg(escape_html(cls), sev.isEmpty() ? QStringLiteral("—") : escape_html(sev));
    };
    // Case id and stylesheet go into one arg call. The stylesheet contains percent signs, and a
    // second chained arg would search it, and the case id, for places to fill.
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                        "<title>契約レビュー監査証跡パック - %1</title>\n<style>\n%2\n</style>\n"
                        "</head>\n<body>\n")
             .arg(escape_html(d.case_id), QString::fromUtf8(PACK_CSS));
    h += QStringLiteral("<div class=\"doc-header\">\n<h1>契約レビュー 監査証跡パック</h1>\n<table>\n");
    h += tr(QStringLiteral("案件ID"), escape_html(d.case_id));
    h += tr(QStringLiteral("生成日時"), escape_html(d.generated_at));
    h += tr(QStringLiteral("抽出モード"), escape_html(d.mode_label));
    h += QStringLiteral("</table>\n<div class=\"notice\">&#x26A0; この文書は内部統制・監査用です。"
                        "配布・開示の範囲は所属部門の規程に従ってください。</div>\n</div>\n<main>\n");
    if (d.redacted)
        h += QStringLiteral("<div class=\"external-banner\">&#x26A0; 外部提出用 &#x2014; "
                            "一部内部情報は非開示となっています</div>\n");

    const Json& ci = member(pack, "case_info");
    h += QStringLiteral("<section id=\"s1\">\n<h2>1. 案件情報</h2>\n<table>\n");
    h += tr(QStringLiteral("案件ID"), escape_html(text_of(ci, "case_id")));
    h += tr(QStringLiteral("案件名"), escape_html(text_of(ci, "case_name")));
    h += tr(QStringLiteral("相手方"), escape_html(text_of(ci, "counterparty")));
    h += tr(QStringLiteral("部署"), escape_html(text_of(ci, "department_name")));
    h += tr(QStringLiteral("作成日時"), escape_html(text_of(ci, "created_at")));
    h += QStringLiteral("</table>\n</section>\n");

    const Json& at = member(pack, "audit_target");
    h += QStringLiteral("<section id=\"s2\">\n<h2>2. 監査対象レビュー</h2>\n<table>\n");
    h += tr(QStringLiteral("review_log_id"), escape_html(text_of(at, "review_log_id")));
    h += tr(QStringLiteral("選択日時"), escape_html(text_of(at, "selected_at")));
    h += tr(QStringLiteral("選択ルール"), escape_html(text_of(at, "selection_rule")));
    h += QStringLiteral("</table>\n</section>\n");

    const Json& re = member(pack, "review_execution");
    h += QStringLiteral("<section id=\"s3\">\n<h2>3. レビュー実行条件</h2>\n");
    // Same test as in the Markdown: {} means no review to describe, so no table of defaults is
    // printed.
    if (!re.is_object() || re.empty()) {
        h += QStringLiteral("<p>（レビュー未実行）</p>\n");
    } else {
        h += QStringLiteral("<table>\n");
        h += tr(QStringLiteral("実行日時"), escape_html(text_of(re, "reviewed_at")));
        h += tr(QStringLiteral("モード"), text_of(re, "review_mode") == QLatin1String("detail")
                                              ? QStringLiteral("詳細")
                                              : QStringLiteral("標準"));
        h += tr(QStringLiteral("ルールセットバージョン"),
                escape_html(QStringLiteral("v") + text_of(re, "ruleset_version", QStringLiteral("1.0"))));
        h += tr(QStringLiteral("LLM"), is_true(member(re, "llm_available")) ? QStringLiteral("あり")
                                                                            : QStringLiteral("なし"));
        h += tr(QStringLiteral("model_version"),
                escape_html(text_of(re, "model_version", QStringLiteral("（旧ログ）"))));
        // The default appears when the key is missing, as in a redacted pack; a null prints an
        // empty cell.
        h += tr(QStringLiteral("prompt_hash"),
                QStringLiteral("<span class=\"hash-value\">%1</span>")
                    .arg(escape_html(text_of(re, "prompt_hash", QStringLiteral("（旧ログ）")))));
        h += tr(QStringLiteral("条項数"), escape_html(clause_count_text(re)));
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("</section>\n");

    h += QStringLiteral("<section id=\"s4\">\n");
    if (d.selected)
        h += QStringLiteral("<h2>4. Audit 対象条項（選択モード）</h2>\n<div class=\"notice\">Audit "
                            "対象として明示指定された条項のみ表示しています。</div>\n");
    else
        h += QStringLiteral("<h2>4. HIGH / MEDIUM 条項詳細</h2>\n");
    const Json& clauses = member(pack, "clause_details");
    if (!clauses.is_array() || clauses.empty()) {
        h += QStringLiteral("<p>（対象条項なし）</p>\n");
    } else {
        for (const Json& c : clauses) {
            const QString sev = text_of(c, "severity");
            h += QStringLiteral("<div class=\"clause-block\">\n<h3>%1 %2</h3>\n<table>\n")
                     .arg(badge(sev), escape_html(text_of(c, "clause_title")));
            // action_disp works on UTF-8, so the value goes through std::string and back. A clause
            // without the entry counts as "open".
            h += tr(QStringLiteral("対応状況"),
                    escape_html(QString::fromStdString(action_disp(utf8_of(c, "action_status", "open")))));
            h += tr(QStringLiteral("重要度"), badge(sev));
            h += QStringLiteral("</table>\n");
            const QString reasoning = text_of(c, "reasoning");
            if (!reasoning.isEmpty())
                h += QStringLiteral("<p><strong>判定根拠:</strong> %1</p>\n").arg(escape_html(reasoning));
            const QString ctext = text_of(c, "clause_text");
            if (!ctext.isEmpty())
                h += QStringLiteral("<p><strong>条項本文:</strong></p>\n<div class=\"clause-text\">%1</div>\n")
                         .arg(escape_html(ctext));
            const Json& rs = member(c, "reasons");
            // Reasons that are missing, not a list or empty give the same "none" line, including
            // the second entry of a clause id listed twice.
            if (rs.is_array() && !rs.empty()) {
                h += QStringLiteral("<p><strong>判断理由（ClauseReason）:</strong></p>\n");
                for (const Json& r : rs) {
                    h += QStringLiteral("<div class=\"reason-item\"><code>rule: %1</code> (%2 / %3)")
                             .arg(escape_html(text_of(r, "rule_id")), badge(text_of(r, "severity")),
                                  escape_html(text_of(r, "source")));
                    const QString reason = text_of(r, "reason");
                    if (!reason.isEmpty()) h += QStringLiteral("<br>") + escape_html(reason);
                    const QString span = text_of(r, "evidence_span");
                    if (!span.isEmpty())
                        h += QStringLiteral("<br><span class=\"evidence\">根拠箇所: %1</span>")
                                 .arg(escape_html(span));
                    h += QStringLiteral("</div>\n");
                }
            } else {
                h += QStringLiteral("<p><em>判断理由: （なし）</em></p>\n");
            }
            h += QStringLiteral("</div>\n");
        }
    }
    h += QStringLiteral("</section>\n");

    const Json& as = member(pack, "action_summary");
    h += QStringLiteral("<section id=\"s5\">\n<h2>5. 条項対応状況</h2>\n<table>\n");
    const std::pair<const char*, const char*> counts[] = {
        {"未対応", "open"},       {"検討中", "reviewing"},         {"修正依頼", "revise"},
        {"許容", "accepted"},     {"保留", "pending"},             {"HIGH かつ未対応", "high_open"},
        {"HIGH かつ修正依頼", "high_revise"}};
    for (const auto& [label, key] : counts)
        h += tr(QString::fromUtf8(label), escape_html(text_of(as, key, QStringLiteral("0"))));
    h += QStringLiteral("</table>\n</section>\n");

    const Json& ap = member(pack, "approval_summary");
    // Returns escaped text, so its results go to `tr` without another escape_html; escaping twice
    // would show "&amp;" to the reader.
    const auto none_if_empty = [&](const char* key) {
        const QString v = text_of(ap, key);
        return escape_html(v.isEmpty() ? QStringLiteral("（なし）") : v);
    };
    h += QStringLiteral("<section id=\"s6\">\n<h2>6. 承認判断</h2>\n<table>\n");
    h += tr(QStringLiteral("承認判断"),
            escape_html(text_of(ap, "approval_status_display", QStringLiteral("未設定"))));
    h += tr(QStringLiteral("承認条件"), none_if_empty("approval_conditions"));
    h += tr(QStringLiteral("残存リスク"), none_if_empty("residual_risk_note"));
    h += tr(QStringLiteral("判断メモ"), none_if_empty("decision_note"));
    h += QStringLiteral("</table>\n</section>\n");

    const Json& hist = member(pack, "approval_history");
    h += QStringLiteral("<section id=\"s7\">\n<h2>7. 承認履歴</h2>\n");
    if (!hist.is_array() || hist.empty()) {
        h += QStringLiteral("<p>（承認履歴なし）</p>\n");
    } else {
        h += QStringLiteral("<table>\n<tr><th>日時</th><th>担当者</th><th>判断</th><th>理由</th></tr>\n");
        for (const Json& e : hist)
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                     .arg(escape_html(text_of(e, "timestamp")), escape_html(text_of(e, "user")),
                          escape_html(QString::fromStdString(decision_disp(utf8_of(e, "decision")))),
                          escape_html(text_of(e, "reason")));
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("</section>\n");

    const Json& rh = member(pack, "review_history");
    h += QStringLiteral("<section id=\"s8\">\n<h2>8. レビュー履歴概要</h2>\n");
    if (!rh.is_array() || rh.empty()) {
        h += QStringLiteral("<p>（履歴なし）</p>\n");
    } else {
        h += QStringLiteral("<table>\n<tr><th>実行日時</th><th>モード</th><th>バージョン</th><th>条項</th>"
                            "<th>H</th><th>M</th><th>L</th></tr>\n");
        for (const Json& r : rh) {
            QString mode = text_of(r, "review_mode") == QLatin1String("detail") ? QStringLiteral("[詳細]")
                                                                                : QStringLiteral("[標準]");
            if (!is_true(member(r, "llm_available"))) mode += QStringLiteral("[LLMなし]");
            // All seven cells are filled in one arg call, so a percent sign with a digit in a
            // version text does not swallow a later value.
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>v%3</td><td>%4</td><td>%5</td><td>%6</td>"
                                "<td>%7</td></tr>\n")
                     .arg(escape_html(text_of(r, "reviewed_at")), escape_html(mode),
                          escape_html(text_of(r, "ruleset_version", QStringLiteral("1.0"))),
                          escape_html(text_of(r, "clause_count")), escape_html(text_of(r, "high_count")),
                          escape_html(text_of(r, "medium_count")), escape_html(text_of(r, "low_count")));
        }
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("</section>\n");

    const Json& hl = member(pack, "audit_highlights");
    h += QStringLiteral("<section id=\"s9\">\n<h2>9. 監査ハイライト</h2>\n");
    if (!hl.is_array() || hl.empty()) {
        h += QStringLiteral("<p>（なし）</p>\n");
    } else {
        h += QStringLiteral("<ul>\n");
        for (const Json& r : hl) h += QStringLiteral("<li>%1</li>\n").arg(escape_html(value_text(r)));
        h += QStringLiteral("</ul>\n");
    }
    h += QStringLiteral("</section>\n");

    // No hash is passed to this function, so the section and the footer below both carry the text
    // about saving, also for a pack whose record has already been saved.
    h += QStringLiteral("<section id=\"s10\">\n<h2>10. 整合性情報</h2>\n<table>\n");
    h += tr(QStringLiteral("SHA-256 ハッシュ"),
            QStringLiteral("<span class=\"hash-value\">%1</span>").arg(escape_html(HASH_PLACEHOLDER)));
    h += tr(QStringLiteral("ハッシュ対象"),
            escape_html(QStringLiteral("Audit Pack JSON 全体（audit_target 〜 generated_at）")));
    h += tr(QStringLiteral("生成システム"), QStringLiteral("Varrow AuditPackBuilder"));
    h += QStringLiteral("</table>\n<div class=\"warning-notice\">このハッシュ値は「確定版として保存」実行時に"
                        "算出されます。ファイル出力（JSON / Markdown / HTML）のみの場合は算出されません。"
                        "</div>\n</section>\n</main>\n");
    h += QStringLiteral("<footer class=\"doc-footer\">\n<p><strong>整合性情報（SHA-256）:</strong> "
                        "<span class=\"footer-hash hash-value\">%1</span></p>\n"
                        "<p>ハッシュ対象: Audit Pack JSON 全体 / 生成システム: Varrow AuditPackBuilder</p>\n"
                        "<p>生成日時: %2 / 案件ID: %3</p>\n</footer>\n</body>\n</html>\n")
             .arg(escape_html(HASH_PLACEHOLDER), escape_html(d.generated_at), escape_html(d.case_id));
    return h;
}

void export_as_json(const Json& pack, const QString& path) {
    write_whole(path, platform::to_native_text_file(pack_json_text(pack)));
    qCInfo(lcPackBuilder).noquote() << QStringLiteral("Audit Pack JSON 出力完了: %1").arg(path);
}

// Passes no hash, so the file shows it as undetermined. The Markdown with the hash is the one
// save_audit_pack stores.
void export_as_markdown(const Json& pack, const QString& path) {
    write_whole(path, platform::to_native_text_file(QString::fromStdString(markdown_utf8(pack, std::nullopt))));
    qCInfo(lcPackBuilder).noquote() << QStringLiteral("Audit Pack Markdown 出力完了: %1").arg(path);
}

void export_as_html(const Json& pack, const QString& path) {
    write_whole(path, platform::to_native_text_file(_build_html_body(pack)));
    qCInfo(lcPackBuilder).noquote() << QStringLiteral("Audit Pack HTML 出力完了: %1").arg(path);
}

void export_as_pdf(const Json& pack, const QString& path) {
    // Asked for before any HTML is made. The separate exception type lets a caller tell a missing
    // renderer from a failed write and offer the HTML export.
    const auto renderer = audit::pdf_renderer();
    if (!renderer) throw PdfRendererUnavailableError();
    // PDF is binary, so the bytes are written as the renderer gave them, without the text
    // conversion the other exports use.
    write_whole(path, renderer->render(_build_html_body(pack)));
    qCInfo(lcPackBuilder).noquote() << QStringLiteral("Audit Pack PDF 出力完了: %1").arg(path);
}

// Works on a copy, so the caller's full pack stays as it is. A pack that is no object comes back
// unchanged and without the "redacted" mark.
Json build_redacted_pack(const Json& pack) {
    Json copy = pack;
    const QString hidden = QStringLiteral("（非開示）");
    if (copy.is_object()) {
        if (copy.contains("case_info") && copy["case_info"].is_object()) {
            Json& ci = copy["case_info"];
            // An empty department stays empty, so the hidden mark appears where there was
            // something to hide; the approval reasons follow the same rule.
            if (ci.contains("department_name") && !value_text(ci["department_name"]).isEmpty())
                ci["department_name"] = util::jstr(hidden);
        }
        // These keys are removed and not overwritten, so the documents print their default for a
        // missing model_version and prompt_hash.
        if (copy.contains("review_execution") && copy["review_execution"].is_object())
            for (const char* key : {"model_version", "prompt_hash", "executed_at"})
                copy["review_execution"].erase(key);
        if (copy.contains("approval_history") && copy["approval_history"].is_array())
            for (Json& e : copy["approval_history"])
                if (e.is_object() && e.contains("reason") && !value_text(e["reason"]).isEmpty())
                    e["reason"] = util::jstr(hidden);
        // Emptied but kept as a list, so section 9 prints that there are none.
        if (copy.contains("audit_highlights")) copy["audit_highlights"] = Json::array();
        // Switches on the notice for external use in both documents. The copy's JSON now differs
        // from the full pack, so the hash of a saved record does not fit it.
        copy["redacted"] = true;
    }
    return copy;
}

// ---- saved packs and selections ------------------------------------------------------------

Json AuditPackHistoryEntry::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["case_id"] = util::jstr(case_id);
    j["review_log_id"] = opt_int(review_log_id);
    j["generated_at"] = opt_text(generated_at);
    j["hash_value"] = util::jstr(hash_value);
    j["saved_by"] = util::jstr(saved_by);
    return j;
}

namespace {
void add_saved_by_column() {
    // Rows already in the table read an empty saved_by through the column's default.
    audit::add_columns_quietly(QStringLiteral("audit_pack_records"),
                               {{QStringLiteral("saved_by"), QStringLiteral("TEXT DEFAULT ''")}},
                               "audit_pack_builder",
                               QStringLiteral("graceful migration: added column "),
                               QStringLiteral(" to audit_pack_records"));
}

// Shared frame for the reads and selection changes: tables first, then a session for `body`. An
// exception inside the body is rolled back and logged, one from before is just logged, and both
// give `failure`. It does not commit: a body that writes must begin and commit itself, and one
// that returns early must end its own transaction.
template <typename T, typename F>
T guarded(const char* name, const char* inner_suffix, T failure, F&& body) {
    try {
        audit::ensure_engine_tables();
        auto s = SessionLocal();
        try {
            return body(*s);
        } catch (const std::exception& e) {
            s->rollback();
            qCCritical(lcPackBuilder).noquote()
                << QStringLiteral("%1 %2: %3").arg(QLatin1String(name), QString::fromUtf8(inner_suffix),
                                                   util::error_text(e));
            return failure;
        }
    } catch (const std::exception& e) {
        qCCritical(lcPackBuilder).noquote()
            << QStringLiteral("%1 失敗: %2").arg(QLatin1String(name), util::error_text(e));
        return failure;
    }
}
}  // namespace

// The order matters: build the pack, make its JSON text, hash that text, then write the Markdown
// that shows the hash. This is done before the transaction begins, so the long part holds no lock.
// A build with failed sections is still saved, as build() fills them with empty values.
std::optional<qint64> save_audit_pack(const QString& case_id, std::optional<qint64> review_log_id,
                                      const QString& saved_by) {
    try {
        audit::ensure_engine_tables();
        add_saved_by_column();
        const Json pack = AuditPackBuilder(case_id, review_log_id).build();
        // Both texts are made, hashed and stored as UTF-8, never converted on the way.
        AuditPackRecord rec;
        rec.json_blob = util::json_pretty_utf8(pack);
        // Hashes exactly the bytes stored in json_blob, so the stored text can be checked later
        // against hash_value without building it again.
        const QString hash =
            util::sha256_hex(QByteArrayView(rec.json_blob.data(), qsizetype(rec.json_blob.size())));
        rec.markdown_blob = markdown_utf8(pack, hash);
        const Json& t = member(pack, "audit_target");
        // Taken from the pack and not from the argument, so a call without a review id records the
        // review that was actually found. If none was, the column stays empty.
        if (member(t, "review_log_id").is_number_integer())
            rec.review_log_id = member(t, "review_log_id").get<qint64>();
        auto s = SessionLocal();
        try {
            s->begin();
            rec.case_id = case_id;
            // The time of saving, taken anew; the generated_at inside the JSON is from the build
            // and slightly earlier.
            rec.generated_at = audit::utc_now();
            rec.hash_value = hash;
            rec.saved_by = audit::evidence_name(saved_by);
            const qint64 id = insert_record(s->db(), rec);
            s->commit();
            qCInfo(lcPackBuilder).noquote()
                << QStringLiteral("AuditPackRecord 保存完了: id=%1  case_id=%2  hash=%3")
                       .arg(id)
                       .arg(case_id, hash.left(12));
            return id;
        } catch (const std::exception& e) {
            s->rollback();
            qCCritical(lcPackBuilder).noquote()
                << QStringLiteral("save_audit_pack DB 保存失敗: %1").arg(util::error_text(e));
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        qCCritical(lcPackBuilder).noquote()
            << QStringLiteral("save_audit_pack 失敗: %1").arg(util::error_text(e));
        return std::nullopt;
    }
}

std::vector<AuditPackHistoryEntry> get_audit_pack_history(const QString& case_id) {
    // Older files gain the column first, so their records are listed too.
    add_saved_by_column();
    return guarded("get_audit_pack_history", "DB 取得失敗", std::vector<AuditPackHistoryEntry>{},
                   [&](Session& s) {
                       std::vector<AuditPackHistoryEntry> out;
                       SQLite::Statement st(s.db(),
                                            "SELECT id, case_id, review_log_id, generated_at, "
                                            "hash_value, saved_by FROM audit_pack_records WHERE "
                                            "case_id = ? ORDER BY generated_at DESC, id DESC");
                       util::bind_all(st, case_id);
                       while (st.executeStep()) {
                           AuditPackHistoryEntry e;
                           e.id = st.getColumn(0).getInt64();
                           e.case_id = util::col_text(st, 1);
                           // SQLite reads a NULL integer as 0, so the check keeps a pack without a
                           // review apart from one for a review with id 0.
                           if (!st.getColumn(2).isNull()) e.review_log_id = st.getColumn(2).getInt64();
                           e.generated_at = iso_time_text(from_db_time(util::col_text(st, 3)));
                           e.hash_value = util::col_text(st, 4);
                           e.saved_by = util::col_text(st, 5);
                           out.push_back(e);
                       }
                       return out;
                   });
}

// True when a row was added. False means a duplicate or a failure; the duplicate leaves a debug
// line and the failure a critical one.
bool add_audit_selection(const QString& case_id, qint64 review_log_id, const QString& clause_id,
                         const QString& selected_by) {
    return guarded("add_audit_selection", "DB 失敗", false, [&](Session& s) {
        s.begin();
        AuditSelection sel;
        sel.case_id = case_id;
        sel.review_log_id = review_log_id;
        sel.clause_id = clause_id;
        sel.selected_by = selected_by;
        try {
            insert_record(s.db(), sel);
        } catch (const SQLite::Exception& e) {
            // The low byte is SQLite's primary code, so extended codes match too: a unique
            // violation is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Other errors go on to
            // guarded, which rolls back and logs them.
            if ((e.getErrorCode() & 0xff) != SQLITE_CONSTRAINT) throw;
            // Needed here because returning false is a normal return for guarded, which rolls back
            // on exceptions alone.
            s.rollback();
            qCDebug(lcPackBuilder).noquote()
                << QStringLiteral("AuditSelection 重複スキップ: case=%1 log=%2 clause=%3")
                       .arg(case_id)
                       .arg(review_log_id)
                       .arg(clause_id);
            return false;
        }
        s.commit();
        qCInfo(lcPackBuilder).noquote()
            << QStringLiteral("AuditSelection 追加: case=%1 log=%2 clause=%3 by=%4")
                   .arg(case_id)
                   .arg(review_log_id)
                   .arg(clause_id, selected_by);
        return true;
    });
}

// The row's existence is the answer, not its value. A failed query also gives false.
bool is_audit_selected(const QString& case_id, qint64 review_log_id, const QString& clause_id) {
    return guarded("is_audit_selected", "DB 失敗", false, [&](Session& s) {
        return util::scalar(s.db(),
                            QStringLiteral("SELECT 1 FROM audit_selections WHERE case_id = ? AND "
                                           "review_log_id = ? AND clause_id = ?"),
                            case_id, static_cast<long long>(review_log_id), clause_id)
            .has_value();
    });
}

bool remove_audit_selection(const QString& case_id, qint64 review_log_id,
                            const QString& clause_id) {
    return guarded("remove_audit_selection", "DB 失敗", false, [&](Session& s) {
        s.begin();
        const int n = util::exec(s.db(),
                                 QStringLiteral("DELETE FROM audit_selections WHERE case_id = ? "
                                                "AND review_log_id = ? AND clause_id = ?"),
                                 case_id, static_cast<long long>(review_log_id), clause_id);
        // Committed even when nothing was deleted, so the transaction is closed on both paths.
        // Zero rows then gives false: the clause was not selected.
        s.commit();
        if (n == 0) return false;
        qCInfo(lcPackBuilder).noquote()
            << QStringLiteral("AuditSelection 解除: case=%1 log=%2 clause=%3")
                   .arg(case_id)
                   .arg(review_log_id)
                   .arg(clause_id);
        return true;
    });
}

// Newest selection first, with the id deciding between equal times. A row without a name is
// reported as "user", which is filled in here and not stored.
std::vector<AuditSelectionEntry> get_audit_selections(const QString& case_id) {
    return guarded("get_audit_selections", "DB 取得失敗", std::vector<AuditSelectionEntry>{},
                   [&](Session& s) {
                       std::vector<AuditSelectionEntry> out;
                       for (const AuditSelection& a : select_records<AuditSelection>(
                                s.db(),
                                QStringLiteral("WHERE case_id = ? ORDER BY selected_at DESC, id DESC"),
                                case_id))
                           out.push_back({a.id, a.case_id, a.review_log_id, a.clause_id,
                                          a.selected_by.isEmpty() ? QStringLiteral("user")
                                                                  : a.selected_by,
                                          iso_time_text(a.selected_at)});
                       return out;
                   });
}

}  // namespace varrow::engine
