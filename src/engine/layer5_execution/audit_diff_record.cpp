/*
 * Stores pack comparisons in audit_pack_diff_records and moves them through their review. A save
 * writes the diff text with its hash and returns the new id; the confirm and approve calls change
 * just the review columns of that row. Reads turn a row into JSON, either whole with the diff, or
 * as a short entry with counts taken from the stored summary. The questions about a case's latest
 * record rest on the history list being newest first. Exceptions are logged and turned into null,
 * false or an empty result, so a caller cannot tell a failure from "nothing there" by the result
 * alone.
 */
#include "engine/layer5_execution/audit_diff_record.h"

#include <QLoggingCategory>

#include "audit/audit_clock.h"
#include "audit/audit_common.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcDiffRecord, "audit_diff_record")

namespace varrow::engine {

namespace {

using audit::iso_time_text;

Json qj(const QString& s) { return util::jstr(s); }
// Null when the row has no such column or its text gives no time. The column check lets the same
// reader serve a table that lacks the review columns.
Json time_json(const SQLite::Statement& st, const char* col) {
    if (!util::has_column(st, col)) return nullptr;
    const auto t = iso_time_text(from_db_time(util::col_text(st, col)));
    return t ? qj(*t) : Json(nullptr);
}
// A missing column and an empty text both give the fallback, so a row without approval_status
// reads as "pending" where the caller asks for that.
QString text_or(const SQLite::Statement& st, const char* col, const char* fallback = "") {
    const QString v = util::has_column(st, col) ? util::col_text(st, col) : QString();
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// `readable` says that the blob parsed to an object, not that a summary was found: {"a":1} gives
// readable = true with an empty summary, broken text gives false with the same empty summary.
// history_entry depends on that difference.
Json stored_summary(const QString& blob, bool& readable) {
    readable = false;
    try {
        const Json d = util::json_parse(blob);
        readable = d.is_object();
        if (readable && d.contains("summary") && d["summary"].is_object()) return d["summary"];
    } catch (const std::exception&) {
    }
    return Json::object();
}
bool sflag(const Json& s, const char* k) { return s.contains(k) && s[k].is_boolean() && s[k].get<bool>(); }
// Strict about the type: a count stored as 3.0 or "3" reads as 0, and sflag likewise takes nothing
// but a JSON boolean as true.
qint64 scount(const Json& s, const char* k) {
    return s.contains(k) && s[k].is_number_integer() ? s[k].get<qint64>() : 0;
}

// The ids, the case and is_redacted_mixed are read directly and must be in the row. The times and
// the other texts go through time_json and text_or, which put up with a missing column.
Json meta_of(const SQLite::Statement& st) {
    Json m = Json::object();
    m["id"] = static_cast<qint64>(util::col_int(st, "id"));
    m["case_id"] = qj(util::col_text(st, "case_id"));
    m["base_audit_pack_record_id"] = static_cast<qint64>(util::col_int(st, "base_audit_pack_record_id"));
    m["target_audit_pack_record_id"] = static_cast<qint64>(util::col_int(st, "target_audit_pack_record_id"));
    m["saved_at"] = time_json(st, "saved_at");
    m["saved_by"] = qj(text_or(st, "saved_by"));
    m["comparison_mode"] = qj(text_or(st, "comparison_mode", "manual"));
    m["is_redacted_mixed"] = util::col_bool(st, "is_redacted_mixed");
    m["hash_value"] = qj(text_or(st, "hash_value"));
    m["notes"] = qj(text_or(st, "notes"));
    m["confirmed_at"] = time_json(st, "confirmed_at");
    m["confirmed_by"] = qj(text_or(st, "confirmed_by"));
    m["confirmation_note"] = qj(text_or(st, "confirmation_note"));
    m["approved_at"] = time_json(st, "approved_at");
    m["approved_by"] = qj(text_or(st, "approved_by"));
    m["approval_note"] = qj(text_or(st, "approval_note"));
    m["approval_status"] = qj(text_or(st, "approval_status", "pending"));
    return m;
}

// A short form of the record for lists: notes, confirmation_note, approval_note and the diff
// itself are left out.
Json history_entry(const SQLite::Statement& st) {
    const Json m = meta_of(st);
    Json h = Json::object();
    for (const char* k : {"id", "case_id", "base_audit_pack_record_id", "target_audit_pack_record_id",
                          "saved_at", "saved_by", "comparison_mode", "is_redacted_mixed", "hash_value"})
        h[k] = m[k];
    bool readable = false;
    const Json s = stored_summary(util::col_text(st, "diff_json_blob"), readable);
    Json summary = Json::object();
    // An unreadable blob leaves "summary" as {}, whereas a readable one without a summary gives
    // has_any_diff false and three zero counts. The list can so show the first as unknown and the
    // second as no difference.
    if (readable) {
        summary["has_any_diff"] = sflag(s, "has_any_diff");
        for (const char* k : {"clause_added", "clause_removed", "clause_changed"}) summary[k] = scount(s, k);
    }
    h["summary"] = summary;
    for (const char* k : {"confirmed_at", "confirmed_by", "approved_at", "approved_by", "approval_status"})
        h[k] = m[k];
    return h;
}

void log_error(const QString& text) { qCCritical(lcDiffRecord).noquote() << text; }

// Tables first, then (for writers and, so older rows show, readers) the review columns.
std::unique_ptr<Session> open_ready() {
    // The table has to exist before columns can be added to it, and both steps come before the
    // session that the caller then works on.
    audit::ensure_engine_tables();
    _graceful_add_columns();
    return SessionLocal();
}

}  // namespace

// SQLite gives the rows already in the table the DEFAULT of an added column, so they read as
// 'pending' with empty names and notes; the two DATETIME columns have no default and stay NULL.
void _graceful_add_columns() {
    audit::add_columns_quietly(
        QStringLiteral("audit_pack_diff_records"),
        {{QStringLiteral("confirmed_at"), QStringLiteral("DATETIME")},
         {QStringLiteral("confirmed_by"), QStringLiteral("TEXT DEFAULT ''")},
         {QStringLiteral("confirmation_note"), QStringLiteral("TEXT DEFAULT ''")},
         {QStringLiteral("approved_at"), QStringLiteral("DATETIME")},
         {QStringLiteral("approved_by"), QStringLiteral("TEXT DEFAULT ''")},
         {QStringLiteral("approval_note"), QStringLiteral("TEXT DEFAULT ''")},
         {QStringLiteral("approval_status"), QStringLiteral("TEXT DEFAULT 'pending'")}},
        "audit_diff_record", QStringLiteral("graceful migration: added column "),
        QStringLiteral(" to audit_pack_diff_records"));
}

std::optional<qint64> save_audit_pack_diff_record(const QString& case_id, qint64 base_record_id,
                                                  qint64 target_record_id, const Json& diff_result,
                                                  const std::optional<QString>& saved_by,
                                                  const QString& comparison_mode,
                                                  const std::optional<QString>& notes) {
    try {
        auto s = open_ready();
        // Text and hash are made before the transaction begins, so the database is not locked
        // while a large diff is serialised, and a diff that cannot be written out fails before any
        // row exists.
        const QString text = diff_json_text(diff_result);
        const QString hash = compute_diff_hash(diff_result);
        bool mixed = false;
        // The record is marked as mixed when one of the diff's warnings contains "redacted" in any
        // letter case, such as "Redacted pack compared". Warnings that are not strings are passed
        // over, and a diff without a warnings list counts as not mixed.
        if (diff_result.is_object() && diff_result.contains("warnings") && diff_result["warnings"].is_array())
            for (const Json& w : diff_result["warnings"])
                if (w.is_string() && QString::fromStdString(w.get<std::string>()).toLower().contains("redacted"))
                    mixed = true;
        // The inner try exists because a failure from here on has a transaction to roll back; the
        // outer one catches what fails before there is a session. The id is returned after the
        // commit, so a caller holding one has a stored row.
        try {
            s->begin();
            AuditPackDiffRecord r;
            r.case_id = case_id;
            r.base_audit_pack_record_id = base_record_id;
            r.target_audit_pack_record_id = target_record_id;
            r.diff_json_blob = text;
            r.hash_value = hash;
            r.saved_at = audit::utc_now();
            r.saved_by = audit::evidence_name(saved_by.value_or(QString()));
            r.comparison_mode = comparison_mode;
            r.is_redacted_mixed = mixed;
            r.notes = notes.value_or(QString());
            const qint64 id = insert_record(s->db(), r);
            s->commit();
            qCInfo(lcDiffRecord).noquote()
                << QStringLiteral("AuditPackDiffRecord 保存完了: id=%1 case_id=%2 hash=%3")
                       .arg(id)
                       .arg(case_id, hash.left(12));
            return id;
        } catch (const std::exception& e) {
            s->rollback();
            log_error(QStringLiteral("save_audit_pack_diff_record DB 保存失敗: ") + util::error_text(e));
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("save_audit_pack_diff_record 失敗: ") + util::error_text(e));
        return std::nullopt;
    }
}

// A missing row gives null without a log line, a failure gives null with one. A blob that does not
// parse fails the whole load here, although the history still lists that record.
std::optional<Json> load_audit_pack_diff_record(qint64 record_id) {
    try {
        auto s = open_ready();
        SQLite::Statement st(s->db(), "SELECT * FROM audit_pack_diff_records WHERE id = ?");
        util::bind_all(st, static_cast<long long>(record_id));
        if (!st.executeStep()) return std::nullopt;
        Json out = Json::object();
        out["meta"] = meta_of(st);
        out["diff_result"] = util::json_parse(util::col_text(st, "diff_json_blob"));
        return out;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("load_audit_pack_diff_record 失敗: id=%1 %2").arg(record_id).arg(util::error_text(e)));
        return std::nullopt;
    }
}

std::vector<Json> get_audit_pack_diff_history(const QString& case_id) {
    try {
        auto s = open_ready();
        // The id breaks ties between records with the same saved_at, so the later insert comes
        // first. get_latest_diff_record takes the front entry and needs exactly this order.
        SQLite::Statement st(s->db(),
                             "SELECT * FROM audit_pack_diff_records WHERE case_id = ? ORDER BY "
                             "saved_at DESC, id DESC");
        util::bind_all(st, case_id);
        std::vector<Json> out;
        while (st.executeStep()) out.push_back(history_entry(st));
        return out;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("get_audit_pack_diff_history 失敗: ") + util::error_text(e));
        return {};
    }
}

bool mark_audit_pack_diff_confirmed(qint64 record_id, const QString& confirmed_by,
                                    const std::optional<QString>& confirmation_note) {
    try {
        auto s = open_ready();
        try {
            s->begin();  // the status read and its move under one write lock
            const auto status = util::scalar(
                s->db(), QStringLiteral("SELECT approval_status FROM audit_pack_diff_records WHERE id = ?"),
                static_cast<long long>(record_id));
            // No value means no row. A row whose status is empty gets past this check and is
            // treated as pending below.
            if (!status) {
                s->rollback();
                qCWarning(lcDiffRecord).noquote()
                    << QStringLiteral("mark_audit_pack_diff_confirmed: record not found id=%1").arg(record_id);
                return false;
            }
            const QString before = status->toString();
            // Confirming moves the status forward from pending but does not undo a decision: ""
            // and "pending" become "confirmed", while "approved" and "rejected" stay. The time,
            // name and note are written in either case, so a second confirmation replaces the
            // first one's.
            const QString after =
                before.isEmpty() || before == QLatin1String("pending") ? QStringLiteral("confirmed") : before;
            util::exec(s->db(),
                       QStringLiteral("UPDATE audit_pack_diff_records SET confirmed_at = ?, confirmed_by = ?, "
                                      "confirmation_note = ?, approval_status = ? WHERE id = ?"),
                       to_db_time(audit::utc_now()), audit::evidence_name(confirmed_by),
                       confirmation_note.value_or(QString()), after, static_cast<long long>(record_id));
            s->commit();
            return true;
        } catch (const std::exception& e) {
            s->rollback();
            log_error(QStringLiteral("mark_audit_pack_diff_confirmed DB 失敗: ") + util::error_text(e));
            return false;
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("mark_audit_pack_diff_confirmed 失敗: ") + util::error_text(e));
        return false;
    }
}

bool mark_audit_pack_diff_approved(qint64 record_id, const QString& approved_by,
                                   const std::optional<QString>& approval_note,
                                   const QString& approval_status) {
    // Refused before the database is opened, so this call cannot set a record back to "pending" or
    // "confirmed". A rejection uses the same approved_at, approved_by and approval_note columns as
    // an approval.
    if (approval_status != QLatin1String("approved") && approval_status != QLatin1String("rejected")) {
        qCWarning(lcDiffRecord).noquote() << QStringLiteral("mark_approved: invalid status '%1'").arg(approval_status);
        return false;
    }
    try {
        auto s = open_ready();
        try {
            s->begin();
            // The new status does not depend on the old one, so no read comes first: a pending
            // record can be decided without confirmation, and a later decision overwrites an
            // earlier one. Zero changed rows then means that the id does not exist.
            const int n = util::exec(
                s->db(),
                QStringLiteral("UPDATE audit_pack_diff_records SET approved_at = ?, approved_by = ?, "
                               "approval_note = ?, approval_status = ? WHERE id = ?"),
                to_db_time(audit::utc_now()), audit::evidence_name(approved_by), approval_note.value_or(QString()),
                approval_status, static_cast<long long>(record_id));
            if (n == 0) {
                s->rollback();
                qCWarning(lcDiffRecord).noquote()
                    << QStringLiteral("mark_audit_pack_diff_approved: record not found id=%1").arg(record_id);
                return false;
            }
            s->commit();
            return true;
        } catch (const std::exception& e) {
            s->rollback();
            log_error(QStringLiteral("mark_audit_pack_diff_approved DB 失敗: ") + util::error_text(e));
            return false;
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("mark_audit_pack_diff_approved 失敗: ") + util::error_text(e));
        return false;
    }
}

// Reads the case's whole history and keeps its first entry, so the cost grows with the number of
// saved comparisons.
std::optional<Json> get_latest_diff_record(const QString& case_id) {
    const auto history = get_audit_pack_diff_history(case_id);
    if (history.empty()) return std::nullopt;
    return history.front();
}

// Looks at the newest record alone: with #9 approved and #8 still pending the result is null. A
// rejected or confirmed newest record counts as unapproved and is returned.
std::optional<Json> get_latest_unapproved_diff_record(const QString& case_id) {
    const auto latest = get_latest_diff_record(case_id);
    if (!latest || (*latest)["approval_status"] == "approved") return std::nullopt;
    return latest;
}

// True for "pending" alone; a confirmed, approved or rejected newest record gives false, and so
// does a case without records.
bool has_unconfirmed_diff(const QString& case_id) {
    const auto latest = get_latest_diff_record(case_id);
    return latest && (*latest)["approval_status"] == "pending";
}

std::map<QString, Json> get_diff_summary_bulk(const QStringList& case_ids) {
    std::map<QString, Json> out;
    if (case_ids.isEmpty()) return out;
    try {
        audit::ensure_engine_tables();
        auto s = SessionLocal();
        // The ids travel as one JSON array in a single bound value, which json_each unfolds, so
        // the number of cases does not run into SQLite's limit on bound parameters.
        SQLite::Statement st(s->db(),
                             "SELECT * FROM audit_pack_diff_records WHERE case_id IN (SELECT value "
                             "FROM json_each(?)) ORDER BY saved_at DESC, id DESC");
        util::bind_all(st, util::json_text_list(case_ids));
        while (st.executeStep()) {
            const QString cid = util::col_text(st, "case_id");
            // Rows come newest first over all cases, so the first row seen for a case is its
            // latest. With rows A#9, B#8, A#5 the last one is skipped before its blob is parsed.
            if (out.count(cid)) continue;
            bool readable = false;
            const Json sum = stored_summary(util::col_text(st, "diff_json_blob"), readable);
            Json e = Json::object();
            e["record_id"] = static_cast<qint64>(util::col_int(st, "id"));
            e["approval_status"] = qj(text_or(st, "approval_status", "pending"));
            e["saved_at"] = time_json(st, "saved_at");
            e["approved_by"] = qj(text_or(st, "approved_by"));
            // An unreadable blob gives an empty summary, so it shows here as no difference with
            // zero counts.
            e["has_diff"] = sflag(sum, "has_any_diff");
            e["clause_changed_count"] = scount(sum, "clause_changed");
            e["clause_added_count"] = scount(sum, "clause_added");
            e["clause_removed_count"] = scount(sum, "clause_removed");
            out[cid] = e;
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("get_diff_summary_bulk 失敗: ") + util::error_text(e));
        // A failure halfway drops what was gathered, so the caller does not take a partial map for
        // the full answer.
        out.clear();
    }
    return out;
}

}  // namespace varrow::engine
