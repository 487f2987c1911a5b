/*
 * Rebuilds an audit view of contract cases from the intake and engine databases and grades each
 * case by flags and warnings. For a single case, read_intake, read_engine and finish work in that
 * order on one AuditResult, and IntakeFacts carries what the second read needs from the first. For
 * the list, ListEvidence gathers the rows of all listed cases table by table and then judges each
 * case in memory, so its rules must stay in step with the single-case ones. Failed evidence reads
 * are logged at debug level and leave partial results. The cross tabs work on the finished list
 * alone.
 */
#include "audit/audit_service.h"

#include <sqlite3.h>

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <array>
#include <set>

#include "audit/audit_clock.h"
#include "engine/core/database.h"
#include "engine/core/gateway_actions.h"
#include "engine/core/tables.h"
#include "engine/decision_memo/service.h"
#include "engine/layer1_intake/apps/approval_summary.h"
#include "intake/repository.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcAuditService, "audit_service")

namespace varrow::audit {

using intake::Status;

namespace {

// Sixteen characters, year first, so comparing the formatted texts orders them by time. The text
// overload of _fmt_ts cuts stored texts to the same length.
const QString MINUTE_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm");

void debug_failure(const char* where, const std::exception& e) {
    qCDebug(lcAuditService).noquote()
        << QStringLiteral("%1: %2").arg(QLatin1String(where), util::error_text(e));
}

// A step back from ready for approval or manager review, to the requester or to review. IN_REVIEW
// to REQUESTER_WAITING is not one, because it does not start from the approval side.
bool is_return_row(const QString& from, const QString& to) {
    return (from == Status::READY_FOR_APPROVAL || from == Status::LEGAL_MANAGER_REVIEW) &&
           (to == Status::REQUESTER_WAITING || to == Status::IN_REVIEW);
}

struct HistoryRow {
    QString old_status;
    QString new_status;
    QString changed_by;
    QString comment;
    QString changed_at;  // stored text
};

// Part A: status history, request row, files, on the intake connection.
struct IntakeFacts {
    // Stays false when the request has no row or the read failed before it; read_engine then skips
    // the check for having proceeded with open warnings.
    bool request_read = false;
    QString status;
    // Set by a move into review, manager review or ready for approval. Either this or legal_file
    // makes the review level "substantive" when no formal review is recorded.
    bool legal_touch = false;
    bool legal_file = false;
    QString last_ready_at;  // changed_at of the last move to READY_FOR_APPROVAL
    bool has_ready_row = false;
};

// Works in two blocks. A failure in the history or request part returns at once, so the files are
// not read either, but entries already added to r stay. A failure in the file part costs only that
// part.
void read_intake(intake::Connection& db, const QString& request_id, AuditResult& r,
                 IntakeFacts& facts) {
    try {
        SQLite::Statement st(db,
                             "SELECT old_status, new_status, changed_by, comment, changed_at "
                             "FROM status_history WHERE request_id = ? ORDER BY changed_at");
        util::bind_value(st, 1, request_id);
        std::vector<HistoryRow> rows;
        while (st.executeStep())
            rows.push_back({util::col_text(st, 0), util::col_text(st, 1), util::col_text(st, 2),
                            util::col_text(st, 3), util::col_text(st, 4)});

        // These point into rows, which is complete by now and must not grow while they are in use.
        std::vector<const HistoryRow*> exceptions;
        std::vector<const HistoryRow*> returns;
        for (const HistoryRow& h : rows) {
            // The two tests are independent: a row that is both an exception and a return goes
            // into both lists and yields two warnings.
            const bool exc = _is_exception_transition(h.old_status, h.new_status);
            r.transition_logs.push_back(
                {h.changed_at, h.changed_by, h.old_status, h.new_status, h.comment, exc});
            QString label = _classify_transition(h.old_status, h.new_status);
            if (exc) label += QStringLiteral("【例外遷移】");
            r.timeline.push_back({_fmt_ts(h.changed_at), label, h.changed_by, h.comment, {}});
            if (h.new_status == Status::IN_REVIEW || h.new_status == Status::LEGAL_MANAGER_REVIEW ||
                h.new_status == Status::READY_FOR_APPROVAL)
                facts.legal_touch = true;
            if (h.new_status == Status::READY_FOR_APPROVAL) {
                facts.has_ready_row = true;
                facts.last_ready_at = h.changed_at;
            }
            if (exc) exceptions.push_back(&h);
            if (!h.old_status.isEmpty() && is_return_row(h.old_status, h.new_status))
                returns.push_back(&h);
        }
        // One warning per row, in history order, under one flag.
        const auto warn_rows = [&](const QString& flag, const QString& prefix,
                                   const std::vector<const HistoryRow*>& found) {
            if (found.empty()) return;
            r.flags << flag;
            for (const HistoryRow* h : found) {
                AuditWarning w;
                w.category = flag;
                w.description = prefix + QStringLiteral("%1 → %2").arg(
                                             Status::label(h->old_status), Status::label(h->new_status));
                w.detected_at = _fmt_ts(h->changed_at);
                w.actor = h->changed_by;
                w.comment = h->comment;
                r.warnings.push_back(w);
            }
        };
        warn_rows(FLAG_EXCEPTION_TRANS, QStringLiteral("許容遷移表にない遷移: "), exceptions);
        warn_rows(FLAG_RETURNED, QStringLiteral("差戻し: "), returns);

        SQLite::Statement req(db, "SELECT status, bottleneck_start FROM requests WHERE request_id = ?");
        util::bind_value(req, 1, request_id);
        if (req.executeStep()) {
            facts.request_read = true;
            facts.status = util::col_text(req, 0);
            const QString start_text = util::col_text(req, 1);
            // A start that cannot be parsed, such as an empty one, raises no long-stay warning.
            if (const auto start = util::parse_db_datetime(start_text)) {
                // Integer division counts full days only: 71 h 59 min is 259140 s and gives 2, so
                // no flag; 72 h is 259200 s and gives 3. stayed_three_days must keep the same
                // threshold for the list.
                const qint64 days = start->secsTo(local_now()) / 86400;
                if (days >= 3) {
                    r.flags << FLAG_LONG_STAY;
                    AuditWarning w;
                    w.category = FLAG_LONG_STAY;
                    w.description = QStringLiteral("ボトルネック状態が %1 日間継続中").arg(days);
                    w.detected_at = start->toString(MINUTE_FORMAT);
                    r.warnings.push_back(w);
                }
            }
        }
    } catch (const std::exception& e) {
        debug_failure("compute_audit_for_case: intake read failed", e);
        return;
    }

    try {
        SQLite::Statement st(db,
                             "SELECT * FROM files WHERE request_id = ? "
                             "ORDER BY kind, version, uploaded_at");
        util::bind_value(st, 1, request_id);
        // Rows are collected locally and merged into r only after the last one, so a failure half
        // way leaves neither part of the file log nor stray timeline events.
        std::vector<AuditFileLog> files;
        std::vector<AuditTimelineEvent> events;
        bool legal_file = false;
        while (st.executeStep()) {
            AuditFileLog f;
            if (const auto v = util::col_opt_int(st, "version")) f.version = *v;
            // The query takes whatever columns the table has, so kind is read only where it
            // exists.
            if (util::has_column(st, "kind")) f.kind = util::col_text(st, "kind");
            f.file_name = util::col_text(st, "original_name");
            f.area = util::col_text(st, "area");
            f.uploaded_at = util::col_text(st, "uploaded_at");
            f.uploaded_by = util::col_text(st, "uploaded_by");
            if (f.kind == QLatin1String("legal_revision") ||
                f.kind == QLatin1String("legal_redline"))
                legal_file = true;
            events.push_back({_fmt_ts(f.uploaded_at),
                              QStringLiteral("ファイル登録(%1)").arg(_kind_label(f.kind)),
                              f.uploaded_by, {}, QStringLiteral("v%1").arg(f.version)});
            files.push_back(f);
        }
        // False here means that the read succeeded and found no file; the handler below resets the
        // value to mean unknown.
        r.checklist.has_contract_file = !files.empty();
        facts.legal_file = legal_file;
        r.file_logs.insert(r.file_logs.end(), files.begin(), files.end());
        r.timeline.insert(r.timeline.end(), events.begin(), events.end());
    } catch (const std::exception& e) {
        debug_failure("compute_audit_for_case: file read failed", e);
        r.checklist.has_contract_file.reset();
    }
}

// Part B: review, memo, decisions, comparison records, on the engine session.
void read_engine(engine::Session* s, const QString& request_id, AuditResult& r,
                 const IntakeFacts& facts) {
    // Used after a failure: fills the level from the intake facts only if the review query has not
    // set it, so a later failure cannot replace "formal". Without a sign of legal work the level
    // is left alone.
    const auto fallback_level = [&] {
        if (!r.checklist.review_level && (facts.legal_touch || facts.legal_file))
            r.checklist.review_level = QStringLiteral("substantive");
    };
    try {
        // A missing session becomes an exception so that it takes the same way out as a failed
        // read, fallback level included.
        if (!s) throw util::Error(QStringLiteral("engine database unavailable"));
        const auto reviews = engine::select_records<engine::ContractReviewLog>(
            s->db(), QStringLiteral("WHERE case_id = ? LIMIT 1"), request_id);
        if (!reviews.empty()) {
            const auto& log = reviews.front();
            r.checklist.review_level = QStringLiteral("formal");
            QString version;
            // A missing version number or 0 leaves the text empty; 3 gives "v3".
            if (log.review_target_version_no && *log.review_target_version_no != 0)
                version = QStringLiteral("v%1").arg(*log.review_target_version_no);
            r.timeline.push_back({_fmt_ts(log.reviewed_at),
                                  QStringLiteral("法務レビュー（正式記録）"), log.actor_name, {},
                                  version});
        } else {
            // "none" is stated only after the review table was read and held no record;
            // fallback_level never writes it.
            r.checklist.review_level = (facts.legal_touch || facts.legal_file)
                                           ? QStringLiteral("substantive")
                                           : QStringLiteral("none");
        }

        const auto memo = engine::get_latest_decision_memo(request_id, s);
        // One time text for the memo and comparison warnings, which have no event time of their
        // own.
        const QString now = local_now().toString(MINUTE_FORMAT);
        if (!memo) {
            r.checklist.has_decision_memo = false;
            r.flags << FLAG_MEMO_MISSING;
            r.warnings.push_back({FLAG_MEMO_MISSING, QStringLiteral("決裁資料が作成されていません"),
                                  now, {}, false, false, {}, {}});
        } else {
            r.checklist.has_decision_memo = true;
            // Assigned only when a memo was found, which keeps "no memo" and "stale memo" apart as
            // findings.
            r.checklist.memo_not_stale = !memo->is_stale;
            if (memo->is_stale) {
                r.flags << FLAG_MEMO_STALE;
                r.warnings.push_back({FLAG_MEMO_STALE,
                                      QStringLiteral("決裁資料がstale: ") + memo->stale_reason, now,
                                      {}, false, false, {}, {}});
            }
        }

        // The id settles decisions with equal timestamps, so back() is a definite last one.
        // ListEvidence::read_engine sorts in the same way and has to agree.
        const auto decisions = engine::select_records<engine::ApprovalDecisionLog>(
            s->db(), QStringLiteral("WHERE case_id = ? ORDER BY \"timestamp\", id"), request_id);
        for (const auto& d : decisions) {
            const QString ts = _fmt_ts(d.timestamp);
            r.approval_logs.push_back({ts, decision_label(d.decision),
                                       d.reason_category.value_or(QString()), d.reason, d.user,
                                       d.target_file_name});
            r.timeline.push_back({ts, QStringLiteral("決裁判断(%1)").arg(decision_label(d.decision)),
                                  d.user, d.reason, {}});
        }
        if (!decisions.empty()) {
            const auto& last = decisions.back();
            r.decision_result =
                last.decision.isEmpty() ? QStringLiteral("—") : decision_label(last.decision);
            // Only the last decision counts: approved followed by rejected gives false.
            r.checklist.has_approval = last.decision == QLatin1String("approved") ||
                                       last.decision == QLatin1String("conditional");
            // Raised for the last decision only, whereas the summary's conditional figure counts
            // cases that had such a decision at any time.
            if (last.decision == QLatin1String("conditional")) {
                r.flags << FLAG_CONDITIONAL;
                AuditWarning w;
                w.category = FLAG_CONDITIONAL;
                w.description = QStringLiteral("条件付承認: ") +
                                (last.reason.isEmpty() ? QStringLiteral("(条件不明)") : last.reason);
                w.detected_at = _fmt_ts(last.timestamp);
                w.actor = last.user;
                r.warnings.push_back(w);
            }
        }

        // With its own handler, a failed comparison read only makes has_diff_check unknown, and
        // the check on proceeding below still runs.
        try {
            const bool has_diff =
                util::scalar(s->db(),
                             QStringLiteral("SELECT 1 FROM audit_pack_diff_records WHERE case_id = "
                                            "? LIMIT 1"),
                             request_id)
                    .has_value();
            r.checklist.has_diff_check = has_diff;
            // At least two file rows of whatever kind are needed. value_or(false) treats an
            // unknown file state as no files, so a failed file read does not lead to this flag.
            if (!has_diff && r.checklist.has_contract_file.value_or(false) &&
                r.file_logs.size() >= 2) {
                r.flags << FLAG_DIFF_UNCHECKED;
                r.warnings.push_back({FLAG_DIFF_UNCHECKED,
                                      QStringLiteral("複数版ファイルがあるが差分確認記録なし"), now,
                                      {}, false, false, {}, {}});
            }
        } catch (const std::exception& e) {
            debug_failure("compute_audit_for_case: comparison read failed", e);
            r.checklist.has_diff_check.reset();
        }

        // The status is used only when the request row was read; otherwise facts.status holds
        // nothing to judge by.
        if (facts.request_read && (facts.status == Status::READY_FOR_APPROVAL ||
                                   facts.status == Status::COMPLETED)) {
            QStringList items;
            if (r.checklist.has_decision_memo != true) items << QStringLiteral("決裁資料未作成");
            if (r.checklist.memo_not_stale == false) items << QStringLiteral("決裁資料stale");
            if (!items.isEmpty()) {
                r.flags << FLAG_WARNING_PROCEED;
                AuditWarning w;
                w.category = FLAG_WARNING_PROCEED;
                w.description = QStringLiteral("warning残置のまま承認フローへ進行（%1）")
                                    .arg(items.join(QStringLiteral(", ")));
                // Dated by the last move to ready for approval. A request in this status without
                // such a history row gets the current time.
                w.detected_at = facts.has_ready_row ? _fmt_ts(facts.last_ready_at) : now;
                w.proceeded = true;
                // The memo warnings already in the list are marked too, since the case went on in
                // spite of them.
                for (AuditWarning& other : r.warnings)
                    if (other.category == FLAG_MEMO_MISSING || other.category == FLAG_MEMO_STALE)
                        other.proceeded = true;
                r.warnings.push_back(w);
            }
        }
    } catch (const std::exception& e) {
        debug_failure("compute_audit_for_case: engine read failed", e);
        fallback_level();
    }
}

// Has to run after both reads, because each of them appends flags and events. The stable sort
// keeps events of the same minute in the order added: history, files, then engine records.
void finish(AuditResult& r) {
    r.flags = _sort_flags(r.flags);
    std::stable_sort(r.timeline.begin(), r.timeline.end(),
                     [](const AuditTimelineEvent& a, const AuditTimelineEvent& b) {
                         return a.timestamp < b.timestamp;
                     });
}

// A deferred read transaction while it lives, when the connection has none open; it ends
// quietly (a read has nothing to commit).
class ReadScope {
  public:
    explicit ReadScope(SQLite::Database* db) : db_(db) {
        // sqlite3_get_autocommit gives 0 inside an open transaction. Clearing db_ then keeps the
        // destructor from committing a transaction that this scope did not begin.
        if (!db_ || sqlite3_get_autocommit(db_->getHandle()) == 0) {
            db_ = nullptr;
            return;
        }
        // A plain BEGIN is deferred, so the snapshot starts with the first read. If it fails, the
        // scope does nothing and each statement reads in its own implicit transaction.
        if (sqlite3_exec(db_->getHandle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            db_ = nullptr;
    }
    explicit ReadScope(SQLite::Database& db) : ReadScope(&db) {}
    ~ReadScope() {
        if (db_) sqlite3_exec(db_->getHandle(), "COMMIT", nullptr, nullptr, nullptr);
    }
    // A copy would send a second COMMIT for the same transaction.
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    SQLite::Database* db_;
};

// Null stands for an engine that cannot be opened; read_engine accepts it, and ReadScope takes a
// null database.
std::unique_ptr<engine::Session> open_engine_quietly() {
    try {
        return engine::SessionLocal();
    } catch (const std::exception& e) {
        debug_failure("engine session", e);
        return nullptr;
    }
}

// The latest draft or final memo of every case that has one, read at once, as
// get_latest_decision_memo picks it: each case's id, as stored, and its stale mark go to `seen`.
// False when the memos cannot be read, which get_latest_decision_memo answers as no memo; `seen`
// may have had some cases by then.
template <class F>
bool for_each_stale_mark(engine::Session& s, F&& seen) {
    try {
        engine::for_each_latest_memo(
            s, nullptr, [&](std::string_view id, const SQLite::Statement& row) {
                // The stale mark is taken by position, so this depends on the column order of the
                // query behind for_each_latest_memo.
                seen(id, row.getColumn(4).getInt() != 0);
            });
        return true;
    } catch (const std::exception& e) {
        debug_failure("latest memos", e);
        return false;
    }
}

// The same as case id -> its stale mark; empty when the memos cannot be read.
QHash<QString, bool> latest_memo_stale(engine::Session& s) {
    QHash<QString, bool> out;
    const bool read = for_each_stale_mark(s, [&](std::string_view id, bool stale) {
        out.insert(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())), stale);
    });
    // A partial map would mix cases judged by their memo with cases wrongly taken to have none.
    // Cleared, it treats them all alike, as without a memo.
    if (!read) out.clear();
    return out;
}

// One listed request's part of the stale, warning and exception counts: whether it has a latest
// memo and that memo's stale mark (as latest_memo_stale gives them), its status, and whether it
// was sent back from ready for approval to the requester.
void count_memo_state(AuditSummaryCounts& c, bool has_memo, bool stale, const QString& status,
                      bool sent_back) {
    // A completed request without a memo adds one to warning and one to exception. A stale memo
    // adds one to stale and one to warning. A request that was sent back and also lacks a memo
    // still counts once as an exception.
    const bool late = status == Status::READY_FOR_APPROVAL || status == Status::COMPLETED;
    if (stale) ++c.stale;
    if (stale || (!has_memo && late)) ++c.warning;
    if (sent_back || (!has_memo && late)) ++c.exception;
}

// The requests, listed or not, waiting on a bottleneck since more than three days ago.
int long_stay_count(intake::Connection& db) {
    // The database's own text comparison: a start stored with "T" on the day exactly three days
    // back is later than that day's "yyyy-MM-dd HH:mm:ss" and not counted.
    const QString threshold = local_now().addDays(-3).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // COUNT(*) gives a row even when nothing matches, so the result can be dereferenced.
    return util::scalar(db,
                        QStringLiteral("SELECT COUNT(*) FROM requests WHERE status IN (?, ?) AND "
                                       "bottleneck_start < ?"),
                        Status::LEGAL_QUESTION, Status::REQUESTER_WAITING, threshold)
        ->toInt();
}

// start->secsTo(now) / 86400 >= 3, as the case's own audit reckons it. The days written settle
// most starts without building the local time: five days apart is more than three days and one
// day apart less, whatever the zone's offsets.
bool stayed_three_days(const util::StoredTime& start, const QDateTime& now) {
    if (const auto day = start.written_date()) {
        // Only two to four written days apart need the exact reckoning below. Monday 23:00 to
        // Thursday 22:00 is three days by date but 71 hours: 255600 / 86400 is 2, so the answer is
        // false.
        const qint64 days = day->daysTo(now.date());
        if (days >= 5) return true;
        if (days <= 1) return false;
    }
    return start->secsTo(now) / 86400 >= 3;
}

// The listed requests found by number without a string of their own per row of evidence: the
// numbers' UTF-8 bytes, sorted, as SQLite compares a stored text with a bound one.
class ListedIndex {
  public:
    explicit ListedIndex(const std::vector<intake::Request>& list) {
        keys_.reserve(list.size());
        // Pairs sort by key, then by position, so for a number listed twice the search lands on
        // its first place in the list.
        for (size_t i = 0; i < list.size(); ++i)
            keys_.push_back({list[i].request_id.toStdString(), i});
        std::sort(keys_.begin(), keys_.end());
    }
    // The position in the list, or none. The rows of one case often come together, so the last
    // one found is tried first.
    std::optional<size_t> find(std::string_view id) {
        if (last_ < keys_.size() && keys_[last_].first == id) return keys_[last_].second;
        // Gives the first key not below id; it is a match only if it is also equal, which the next
        // line tests.
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), id,
                                         [](const std::pair<std::string, size_t>& k,
                                            std::string_view v) { return k.first < v; });
        if (it == keys_.end() || it->first != id) return std::nullopt;
        last_ = static_cast<size_t>(it - keys_.begin());
        return it->second;
    }

  private:
    std::vector<std::pair<std::string, size_t>> keys_;
    // SIZE_MAX means nothing found yet: the bounds test in find fails until a search succeeds, and
    // it fails for an empty list as well.
    size_t last_ = SIZE_MAX;
};

// What the audit list shows of a case, gathered for every listed case by one query per table;
// the flags and the warning count come out as compute_audit_for_case gives them.
class ListEvidence {
  public:
    // Keeps a reference to the list, and both the index and facts_ go by position in it, so the
    // list must outlive this object and keep its order. The read methods come first, read_intake
    // before the others, then counts and judge.
    explicit ListEvidence(const std::vector<intake::Request>& list)
        : list_(list), index_(list), facts_(list.size()) {}

    void read_intake(intake::Connection& db) {
        try {
            // Each distinct change is judged once, found by seeking the index of the changes
            // from one to the next; only the requests of the changes that count are read. A
            // change from no status (or the empty one) never counts.
            SQLite::Statement next(db,
                                   "SELECT old_status, new_status FROM status_history WHERE "
                                   "(old_status, new_status) > (?, ?) ORDER BY old_status, "
                                   "new_status LIMIT 1");
            SQLite::Statement rows(db,
                                   "SELECT request_id, COUNT(*) FROM status_history WHERE "
                                   "old_status = ? AND new_status = ? GROUP BY request_id");
            // Both start empty, so the walk begins at the smallest pair above ("", ""). Rows with
            // a null old status are not reached, because the comparison with null is not true.
            std::string from, to;
            // Each round seeks the smallest pair above the last one. With the changes A to B, A to
            // C and D to B the loop makes four seeks, and the fourth finds nothing and ends it.
            for (;;) {
                next.bind(1, from);
                next.bind(2, to);
                if (!next.executeStep()) break;
                // Copied before the reset, since SQLite's column text is valid only until the
                // statement is stepped or reset.
                from = std::string(util::col_utf8(next, 0));
                to = std::string(util::col_utf8(next, 1));
                next.reset();
                // The reference holds until the next call of transition, whose push_back may move
                // the vector, so it is used within this round only.
                const Transition& t = transition(from, to);
                if (!t.exception && !t.returned) continue;
                rows.bind(1, from);
                rows.bind(2, to);
                while (rows.executeStep()) {
                    const auto i = index_.find(util::col_utf8(rows, 0));
                    // The history also has rows of requests that are not listed; these are passed
                    // over.
                    if (!i) continue;
                    Facts& c = facts_[*i];
                    const int n = rows.getColumn(1).getInt();
                    if (t.exception) c.exception_rows += n;
                    if (t.returned) c.return_rows += n;
                    if (t.sent_back_from_ready) c.sent_back_from_ready = true;
                }
                // SQLite refuses to bind parameters to a statement that was stepped and not reset.
                rows.reset();
            }
            // Set only after the whole history was read; judge and counts rely on it to tell
            // "nothing found" from "not read".
            intake_read_ = true;
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: history read failed", e);
            // Partial counts are wiped, so no case is judged on half its history. Returning here
            // also leaves the files and the long-stay figure unread, just as the single-case read
            // skips the files after such a failure.
            for (Facts& c : facts_) {
                c.exception_rows = c.return_rows = 0;
                c.sent_back_from_ready = false;
            }
            return;
        }
        try {
            // Its own handler lets the file read go on without this figure. judge does not need
            // it, but counts gives only the total when it is absent.
            long_stay_ = long_stay_count(db);
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: long-stay count failed", e);
        }
        try {
            // In the order of the index on request_id, so each request's files come together
            // and are counted without an aggregate per row.
            SQLite::Statement st(db, "SELECT request_id FROM files ORDER BY request_id");
            while (st.executeStep())
                if (const auto i = index_.find(util::col_utf8(st, 0))) ++facts_[*i].files;
            // After a failure part way the counts so far remain in facts_, but judge ignores them
            // while this is false.
            files_read_ = true;
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: file read failed", e);
        }
    }

    // Each read stops where the per-case reads would stop for every case (judge skips what
    // they would not reach); the summary counts' reads go on past an unreadable review table.
    void read_engine(engine::Session* s) {
        if (!s) return;
        try {
            // The contract reviews decide no flag, but the per-case reads go no further when
            // they cannot be read.
            SQLite::Statement reviews(s->db(),
                                      "SELECT * FROM contract_review_logs WHERE case_id = ? LIMIT 1");
            // Reached once the statement above was prepared, which fails if the table does not
            // exist. The query itself is not run.
            engine_read_ = true;
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: engine read failed", e);
        }
        const bool memos_read = for_each_stale_mark(*s, [&](std::string_view id, bool stale) {
            if (const auto i = index_.find(id)) facts_[*i].memo = stale ? Memo::Stale : Memo::Fresh;
        });
        // Marks set before the failure are dropped, so all cases count as without a memo, as with
        // the cleared map in latest_memo_stale.
        if (!memos_read)
            for (Facts& c : facts_) c.memo = Memo::None;
        try {
            SQLite::Statement st(s->db(),
                                 "SELECT case_id, decision FROM approval_decision_logs "
                                 "ORDER BY case_id, \"timestamp\", id");
            util::RepeatedTexts decisions;
            // A case's rows come together, so a case counts as conditional once.
            std::string counted;
            // counted starts empty, so this flag is needed for a case whose id is the empty text
            // to be counted as well. Null ids are left out, as COUNT(DISTINCT case_id) does in
            // compute_audit_summary_counts.
            bool any_counted = false;
            while (st.executeStep()) {
                const std::string_view id = util::col_utf8(st, 0);
                const QString decision = decisions.read(st, 1);
                if (decision == QLatin1String("conditional") && !st.getColumn(0).isNull() &&
                    !(any_counted && counted == id)) {
                    ++ever_conditional_;
                    counted = std::string(id);
                    any_counted = true;
                }
                if (const auto i = index_.find(id)) {
                    // Overwritten row by row; since the rows come in time order, the case's last
                    // decision remains.
                    facts_[*i].last_decision = decision;
                    facts_[*i].decided = true;
                }
            }
            decisions_read_ = true;
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: engine read failed", e);
            // Undoes the partial decisions. The comparison records are then not read, and judge
            // uses them only when the decisions were read.
            for (Facts& c : facts_) {
                c.last_decision = QString();
                c.decided = false;
            }
            ever_conditional_ = 0;
            return;
        }
        try {
            SQLite::Statement st(s->db(), "SELECT DISTINCT case_id FROM audit_pack_diff_records");
            while (st.executeStep())
                if (const auto i = index_.find(util::col_utf8(st, 0))) facts_[*i].compared = true;
            // While this is false judge does not raise the unchecked-comparison flag, so an
            // unreadable table is not mistaken for missing comparisons.
            comparisons_read_ = true;
        } catch (const std::exception& e) {
            debug_failure("list_audit_cases: comparison read failed", e);
        }
    }

    // The action status of every engine case that has one other than "none", read at once, as
    // _bulk_action_status gives it; every case "none" when it cannot be read.
    void read_actions(engine::Session& s) {
        try {
            // A comparison in SQLite gives 0 or 1, so MAX tells whether at least one row of the
            // case matches: one pending and one accepted row give MAX(0, 1) = 1.
            SQLite::Statement st(s.db(),
                                 "SELECT case_id, MAX(legal_status = 'accepted'), "
                                 "MAX(sales_status = 'done_declared') FROM case_gateway_actions "
                                 "WHERE case_id IN (SELECT case_id FROM cases) GROUP BY case_id");
            while (st.executeStep()) {
                const auto i = index_.find(util::col_utf8(st, 0));
                if (!i) continue;
                // Legal acceptance is tested first and wins over a sales declaration, the same
                // precedence as in _bulk_action_status.
                if (st.getColumn(1).getInt() == 1)
                    facts_[*i].action = Action::LegalConfirmed;
                else if (st.getColumn(2).getInt() == 1)
                    facts_[*i].action = Action::SalesDeclared;
            }
        } catch (const std::exception& e) {
            debug_failure("all_action_status", e);
            for (Facts& c : facts_) c.action = Action::None;
        }
    }

    // The listed case's decision result, flags (gravest first), warning count and action status.
    void judge(size_t i, const QDateTime& now, AuditCaseInfo& info) const {
        const intake::Request& req = list_[i];
        const Facts& facts = facts_[i];
        // Gravest first, equal severities in the order raised, as _sort_flags orders them; each
        // flag is raised at most once.
        std::array<std::pair<int, const QString*>, 9> raised;
        // The number of flags held. A case can raise at most seven, since the two memo flags
        // exclude each other, so the nine slots suffice; further flags must still fit.
        size_t n = 0;
        int warnings = 0;
        info.decision_result = QStringLiteral("—");
        // count is the number of warnings behind the flag: three exception rows raise one flag and
        // add three warnings. The flag's address is stored, so it must be a lasting constant and
        // not a temporary.
        const auto raise = [&](const QString& flag, int count = 1) {
            const int severity = flag_severity(flag);
            // Inserts from the back: entries with a higher severity number move one place on, and
            // equal ones stay ahead. With 2 and 5 held, raising 3 moves the 5 and gives 2, 3, 5.
            size_t k = n++;
            for (; k > 0 && raised[k - 1].first > severity; --k) raised[k] = raised[k - 1];
            raised[k] = {severity, &flag};
            warnings += count;
        };
        // Stays unset unless both the history and the files were read, so an unreadable table does
        // not pass for a case without files.
        std::optional<bool> has_file;
        if (intake_read_) {
            if (facts.exception_rows > 0) raise(FLAG_EXCEPTION_TRANS, facts.exception_rows);
            if (facts.return_rows > 0) raise(FLAG_RETURNED, facts.return_rows);
            if (req.bottleneck_start && stayed_three_days(req.bottleneck_start, now))
                raise(FLAG_LONG_STAY);
            if (files_read_) has_file = facts.files > 0;
        }
        // The nesting follows how far read_engine would get for a single case: no memo flag
        // without the review table, no comparison or proceeding flag without the decisions.
        if (engine_read_) {
            const bool has_memo = facts.memo != Memo::None;
            const bool stale = facts.memo == Memo::Stale;
            if (!has_memo)
                raise(FLAG_MEMO_MISSING);
            else if (stale)
                raise(FLAG_MEMO_STALE);
            if (decisions_read_) {
                if (facts.decided) {
                    info.decision_result = facts.last_decision.isEmpty()
                                               ? QStringLiteral("—")
                                               : decision_label(facts.last_decision);
                    if (facts.last_decision == QLatin1String("conditional"))
                        raise(FLAG_CONDITIONAL);
                }
                if (comparisons_read_ && !facts.compared && has_file.value_or(false) &&
                    facts.files >= 2)
                    raise(FLAG_DIFF_UNCHECKED);
                // Needs a missing or stale memo, so it always comes on top of one of the memo
                // flags.
                if (intake_read_ &&
                    (req.status == Status::READY_FOR_APPROVAL || req.status == Status::COMPLETED) &&
                    (!has_memo || stale))
                    raise(FLAG_WARNING_PROCEED);
            }
        }
        info.flags.clear();
        info.flags.reserve(static_cast<qsizetype>(n));
        for (size_t k = 0; k < n; ++k) info.flags << *raised[k].second;
        info.warning_count = warnings;
        // The first entry has the lowest severity number, so testing it alone tells whether a
        // severe flag was raised.
        info.has_exception = n > 0 && raised[0].first <= SEVERE_FLAG_SEVERITY;
        info.audit_status = audit_state(info.has_exception, static_cast<size_t>(warnings));
        info.action_status = action_code(facts.action);
    }

    // The summary counts over the listed requests, as compute_audit_summary_counts gives
    // them, from the rows read for the list: each part left at zero where its reads failed.
    // session_open: the engine could be reached.
    AuditSummaryCounts counts(bool session_open) const {
        AuditSummaryCounts c;
        c.total = static_cast<int>(list_.size());
        // A failed history read or long-stay count leaves only the total, because
        // compute_audit_summary_counts likewise falls back to the total when its intake part
        // fails.
        if (!intake_read_ || !long_stay_) return c;
        c.long_stay = *long_stay_;
        // Each listed request goes into exactly one of the two, so completed and active add up to
        // total.
        for (const auto& r : list_) (r.status == Status::COMPLETED ? c.completed : c.active)++;
        if (!session_open || !decisions_read_) return c;
        // Taken over all engine cases, so it can be higher than the listed requests alone would
        // give.
        c.conditional = ever_conditional_;
        for (size_t i = 0; i < list_.size(); ++i) {
            const Facts& f = facts_[i];
            count_memo_state(c, f.memo != Memo::None, f.memo == Memo::Stale, list_[i].status,
                             f.sent_back_from_ready);
            if (f.action == Action::SalesDeclared) ++c.legal_unconfirmed;
        }
        return c;
    }

  private:
    enum class Memo : unsigned char { None, Fresh, Stale };
    enum class Action : unsigned char { None, SalesDeclared, LegalConfirmed };
    static const QString& action_code(Action a) {
        switch (a) {
            case Action::LegalConfirmed: return ACTION_LEGAL_CONFIRMED;
            case Action::SalesDeclared: return ACTION_SALES_DECLARED;
            case Action::None: break;
        }
        return ACTION_NONE;
    }
    // One listed case's evidence, at its position in the list.
    struct Facts {
        // Counts history rows, not cases, because each such row is a warning of its own.
        int exception_rows = 0;
        int return_rows = 0;
        int files = 0;
        bool sent_back_from_ready = false;  // a change from ready for approval to waiting
        bool compared = false;              // a comparison record
        bool decided = false;               // a decision; the last one is last_decision
        Memo memo = Memo::None;             // the latest memo
        Action action = Action::None;
        QString last_decision;
    };
    // A status change and what it counts as; the few distinct changes are judged once each.
    struct Transition {
        std::string from, to;
        bool exception = false;
        bool returned = false;
        bool sent_back_from_ready = false;
    };
    // Looks the pair up among those already judged and adds it if it is new. The returned
    // reference points into transitions_ and may dangle after a later call that adds a pair.
    const Transition& transition(std::string_view from, std::string_view to) {
        for (const Transition& t : transitions_)
            if (t.from == from && t.to == to) return t;
        const QString f = QString::fromUtf8(from.data(), static_cast<qsizetype>(from.size()));
        const QString t = QString::fromUtf8(to.data(), static_cast<qsizetype>(to.size()));
        transitions_.push_back({std::string(from), std::string(to), _is_exception_transition(f, t),
                                !f.isEmpty() && is_return_row(f, t),
                                f == Status::READY_FOR_APPROVAL && t == Status::REQUESTER_WAITING});
        return transitions_.back();
    }
    const std::vector<intake::Request>& list_;
    ListedIndex index_;
    std::vector<Facts> facts_;
    std::vector<Transition> transitions_;
    // Empty until the count succeeds, which keeps a true 0 apart from a failed read.
    std::optional<int> long_stay_;
    int ever_conditional_ = 0;  // cases, listed or not, with a conditional decision at any time
    bool intake_read_ = false;
    bool files_read_ = false;
    bool engine_read_ = false;
    bool decisions_read_ = false;
    bool comparisons_read_ = false;
};

// Falls back to the code at each step: no table of types, an unknown code, an entry that is not an
// object, or a label that is absent or not a string. The tests come before the accesses, which
// would otherwise throw.
QString contract_type_label(const intake::AppConfig& cfg, const QString& code) {
    const std::string key = code.toStdString();
    if (!cfg.contract_types.is_object() || !cfg.contract_types.contains(key)) return code;
    const util::Json& entry = cfg.contract_types.at(key);
    if (!entry.is_object()) return code;
    const auto it = entry.find("label");
    if (it == entry.end() || !it->is_string()) return code;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int flag_severity(const QString& flag) {
    const auto it = FLAG_SEVERITY.find(flag);
    // A lower number is graver, so an unknown flag gets 999 and sorts behind known flags with
    // smaller numbers.
    return it == FLAG_SEVERITY.end() ? 999 : it->second;
}

bool _is_severe_flag(const QString& flag) { return flag_severity(flag) <= SEVERE_FLAG_SEVERITY; }

QStringList _sort_flags(const QStringList& flags) {
    // The first of several equal flags is kept, and the stable sort leaves equal severities in the
    // order raised. The insertion in ListEvidence::judge must produce the same order.
    QStringList unique;
    for (const QString& f : flags)
        if (!unique.contains(f)) unique << f;
    std::stable_sort(unique.begin(), unique.end(), [](const QString& a, const QString& b) {
        return flag_severity(a) < flag_severity(b);
    });
    return unique;
}

QString audit_state(bool has_severe_flag, size_t warning_count) {
    // A severe flag outranks the warning count: with four warnings beside it the case still reads
    // as an exception.
    if (has_severe_flag) return QStringLiteral("例外あり");
    return warning_count > 0 ? QStringLiteral("warningあり") : QStringLiteral("正常");
}

QString audit_state(const QStringList& flags, size_t warning_count) {
    return audit_state(std::any_of(flags.begin(), flags.end(), _is_severe_flag), warning_count);
}

bool _is_exception_transition(const QString& from_status, const QString& to_status) {
    // The first history row has no earlier status, so there is no change to judge.
    if (from_status.isEmpty()) return false;
    if (intake::is_transition_allowed(from_status, to_status)) return false;
    // Moves to ready for approval or back to the requester are accepted from any status but
    // COMPLETED, even when the transition table lacks them. From COMPLETED they are exceptions
    // unless the table allows them.
    if ((to_status == Status::READY_FOR_APPROVAL || to_status == Status::REQUESTER_WAITING) &&
        from_status != Status::COMPLETED)
        return false;
    return true;
}

QString _classify_transition(const QString& old_status, const QString& new_status) {
    if (old_status.isEmpty()) return QStringLiteral("受付");
    static const std::map<QString, QString> labels = {
        {Status::IN_REVIEW, QStringLiteral("レビュー開始")},
        {Status::LEGAL_MANAGER_REVIEW, QStringLiteral("責任者レビュー")},
        {Status::READY_FOR_APPROVAL, QStringLiteral("決裁依頼")},
        {Status::COMPLETED, QStringLiteral("完了")},
        {Status::REQUESTER_WAITING, QStringLiteral("営業差戻し")},
        {Status::LEGAL_QUESTION, QStringLiteral("法務確認中")},
    };
    const auto it = labels.find(new_status);
    // A target status without a label of its own is shown as the bare change, "old→new".
    return it != labels.end() ? it->second : old_status + QStringLiteral("→") + new_status;
}

QString _kind_label(const QString& kind) {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("original"), QStringLiteral("原本")},
        {QStringLiteral("legal_revision"), QStringLiteral("法務修正")},
        {QStringLiteral("counterparty"), QStringLiteral("相手方再提示")},
        {QStringLiteral("formatted"), QStringLiteral("整形")},
    };
    const auto it = labels.find(kind);
    return it != labels.end() ? it->second : kind;
}

QString _fmt_ts(const std::optional<QDateTime>& value) {
    // A missing or invalid time becomes an empty text, which sorts to the front of the timeline.
    return value && value->isValid() ? value->toString(MINUTE_FORMAT) : QString();
}

// Drops what follows the minutes: "yyyy-MM-dd HH:mm:ss" has 19 characters and keeps 16. Shorter
// texts stay whole.
QString _fmt_ts(const QString& value) { return value.left(16); }

QString decision_label(const QString& decision) { return engine::approval_status_display(decision); }

// For callers that already hold the connections; a null engine_db is handled as a failed engine
// read. The intake scope ends before the engine scope begins, so the two snapshots are not of the
// same moment.
AuditResult compute_audit_for_case(intake::Connection& intake_db, engine::Session* engine_db,
                                   const QString& request_id) {
    AuditResult r;
    IntakeFacts facts;
    {
        // One shared lock per database for the case's reads instead of one per statement.
        ReadScope intake_scope(intake_db);
        read_intake(intake_db, request_id, r, facts);
    }
    {
        ReadScope engine_scope(engine_db ? &engine_db->db() : nullptr);
        read_engine(engine_db, request_id, r, facts);
    }
    finish(r);
    return r;
}

AuditResult compute_audit_for_case(const intake::AppConfig& cfg, const QString& request_id) {
    AuditResult r;
    IntakeFacts facts;
    try {
        // When the connection fails, facts keeps its defaults and the engine part is still read,
        // so a result may hold a memo and decisions but no history.
        intake::readonly(cfg, [&](intake::Connection& db) { read_intake(db, request_id, r, facts); });
    } catch (const std::exception& e) {
        debug_failure("compute_audit_for_case: intake connection failed", e);
    }
    const auto session = open_engine_quietly();
    read_engine(session.get(), request_id, r, facts);
    finish(r);
    return r;
}

std::vector<intake::Request> _list_all_for_audit(intake::Connection& db) {
    // Only what the list shows, searches, groups and judges by: ten thousand whole requests
    // would cost more to read and keep than the rest of the list.
    return intake::RequestRepo::list_columns(
        db, true, {},
        "id, request_id, title, contract_type, counterparty, requester_name, requester_dept, "
        "status, bottleneck_start, created_at, updated_at");
}

std::map<QString, QString> _bulk_action_status(const QStringList& request_ids,
                                               engine::Session* db) {
    std::map<QString, QString> out;
    // Each requested id gets an entry first, so ids without a case or an action row come back as
    // none and are not left out.
    for (const QString& id : request_ids) out[id] = ACTION_NONE;
    if (request_ids.isEmpty()) return out;
    try {
        std::unique_ptr<engine::Session> own;
        // own keeps a session opened here alive until the reads are done; a session passed in is
        // only borrowed.
        if (!db) {
            own = engine::SessionLocal();
            db = own.get();
        }
        QStringList with_case;
        {
            SQLite::Statement st(db->db(),
                                 "SELECT case_id FROM cases WHERE case_id IN "
                                 "(SELECT value FROM json_each(?))");
            // All ids travel as one JSON text, so the statement has a single parameter however
            // long the list is.
            util::bind_value(st, 1, util::json_text_list(request_ids));
            while (st.executeStep()) with_case << util::col_text(st, 0);
        }
        if (with_case.isEmpty()) return out;
        std::map<QString, QString> found;
        SQLite::Statement st(db->db(),
                             "SELECT case_id, sales_status, legal_status FROM case_gateway_actions "
                             "WHERE case_id IN (SELECT value FROM json_each(?))");
        util::bind_value(st, 1, util::json_text_list(with_case));
        // A case can have several action rows, so the two sets gather what holds for at least one
        // of them. A case in both sets ends up as legal confirmed.
        std::set<QString> legal;
        std::set<QString> sales;
        while (st.executeStep()) {
            const QString id = util::col_text(st, 0);
            if (util::col_text(st, 2) == QLatin1String("accepted")) legal.insert(id);
            if (util::col_text(st, 1) == QLatin1String("done_declared")) sales.insert(id);
        }
        for (const QString& id : with_case) {
            if (legal.count(id))
                found[id] = ACTION_LEGAL_CONFIRMED;
            else if (sales.count(id))
                found[id] = ACTION_SALES_DECLARED;
        }
        for (const auto& [id, code] : found) out[id] = code;
    } catch (const std::exception& e) {
        debug_failure("_bulk_action_status", e);
        // After a failure all requested ids read none, the same answer as for a case without
        // actions.
        for (auto& [id, code] : out) code = ACTION_NONE;
    }
    return out;
}

QString get_action_status_for_case(const QString& case_id) {
    try {
        const engine::ActionSummary s = engine::get_action_summary(case_id);
        // One accepted action is enough, and it takes precedence over sales declarations. A failed
        // read falls through to none.
        if (s.legal_accepted > 0) return ACTION_LEGAL_CONFIRMED;
        if (s.sales_declared > 0) return ACTION_SALES_DECLARED;
    } catch (const std::exception& e) {
        debug_failure("get_action_status_for_case", e);
    }
    return ACTION_NONE;
}

// Runs in three stages. If the list fails, all counts stay zero; if the intake part fails, only
// the total is kept; if the engine part fails, the figures reached so far remain.
AuditSummaryCounts compute_audit_summary_counts(const intake::AppConfig& cfg) {
    AuditSummaryCounts c;
    std::vector<intake::Request> list;
    std::set<QString> returned;
    try {
        // The audit list's requests (its filters), with only the number and status read.
        list = intake::RequestRepo::list_keys(cfg, true, {});
        c.total = static_cast<int>(list.size());
    } catch (const std::exception& e) {
        debug_failure("compute_audit_summary_counts: list", e);
        return c;
    }
    try {
        intake::readonly(cfg, [&](intake::Connection& db) {
            c.long_stay = long_stay_count(db);
            SQLite::Statement st(db,
                                 "SELECT DISTINCT request_id FROM status_history WHERE old_status "
                                 "= ? AND new_status = ?");
            util::bind_all(st, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
            while (st.executeStep()) returned.insert(util::col_text(st, 0));
        });
        for (const auto& r : list) (r.status == Status::COMPLETED ? c.completed : c.active)++;
    } catch (const std::exception& e) {
        debug_failure("compute_audit_summary_counts: intake", e);
        // The lambda may have set long_stay before failing, so everything but the total goes back
        // to zero.
        const int total = c.total;
        c = AuditSummaryCounts{};
        c.total = total;
        return c;
    }
    try {
        auto s = engine::SessionLocal();
        c.conditional = util::scalar(s->db(),
                                     QStringLiteral("SELECT COUNT(DISTINCT case_id) FROM "
                                                    "approval_decision_logs WHERE decision = ?"),
                                     QStringLiteral("conditional"))
                            ->toInt();
        const QHash<QString, bool> memos = latest_memo_stale(*s);
        for (const auto& r : list) {
            const auto memo = memos.constFind(r.request_id);
            // A request missing from the map counts as having no memo; the test against cend also
            // guards the dereference of the iterator.
            count_memo_state(c, memo != memos.cend(), memo != memos.cend() && *memo, r.status,
                             returned.count(r.request_id) > 0);
        }
        QStringList ids;
        for (const auto& r : list) ids << r.request_id;
        for (const auto& [id, code] : _bulk_action_status(ids, s.get()))
            if (code == ACTION_SALES_DECLARED) ++c.legal_unconfirmed;
    } catch (const std::exception& e) {
        debug_failure("compute_audit_summary_counts: engine", e);
    }
    return c;
}

std::vector<AuditCaseInfo> list_audit_cases(const intake::AppConfig& cfg) {
    return list_audit_cases_with_counts(cfg).cases;
}

AuditListing list_audit_cases_with_counts(const intake::AppConfig& cfg) {
    AuditListing listing;
    std::vector<AuditCaseInfo>& out = listing.cases;
    // Errors of the connection or of the list query are not caught here and reach the caller; only
    // the evidence reads handle their own.
    intake::readonly(cfg, [&](intake::Connection& db) {
        std::vector<intake::Request> list;
        // Built once the list is filled, because the constructor indexes it and sizes its facts by
        // it.
        std::optional<ListEvidence> evidence;
        {
            // One snapshot of the intake side for the list and its evidence.
            ReadScope intake_scope(db);
            list = _list_all_for_audit(db);
            evidence.emplace(list);
            evidence->read_intake(db);
        }
        // Opened after the intake snapshot has ended, so the intake transaction is not held during
        // the engine reads.
        const auto session = open_engine_quietly();
        {
            // A session that cannot be opened leaves every action status "none" as well.
            ReadScope engine_scope(session ? &session->db() : nullptr);
            evidence->read_engine(session.get());
            if (session) evidence->read_actions(*session);
        }
        // Has to come before the loop below, which moves the requests out of the list while counts
        // still reads their status.
        listing.counts = evidence->counts(session != nullptr);
        // One moment for all cases, so equal starts get the same long-stay verdict.
        const QDateTime now = local_now();
        // Keeps each contract type's label after the first lookup, so the configuration is
        // searched once per type and not once per case.
        QHash<QString, QString> type_labels;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            intake::Request& req = list[i];
            AuditCaseInfo& info = out.emplace_back();
            info.last_updated = util::day_text(req.updated_at);
            auto label = type_labels.constFind(req.contract_type);
            if (label == type_labels.cend())
                label = type_labels.insert(req.contract_type,
                                           contract_type_label(cfg, req.contract_type));
            info.contract_type_label = *label;
            // judge reads list[i] through the reference held by evidence, so it must come before
            // the request is moved out.
            evidence->judge(i, now, info);
            info.request = std::move(req);
        }
    });
    return listing;
}

CrossTabs compute_cross_tabs(const std::vector<AuditCaseInfo>& cases) {
    // Rows stand in order of first appearance, and index maps a key to its row's position.
    // sorted() reorders the rows without updating index, so add must not be called after it.
    struct Grouping {
        std::vector<CrossTabRow> rows;
        std::map<QString, size_t> index;
        void add(QString key, const AuditCaseInfo& c) {
            // Cases without a value share one named row, so the totals of a grouping still add up
            // to the number of cases.
            if (key.isEmpty()) key = QStringLiteral("(未設定)");
            auto it = index.find(key);
            if (it == index.end()) {
                it = index.emplace(key, rows.size()).first;
                rows.push_back(CrossTabRow{key});
            }
            CrossTabRow& row = rows[it->second];
            ++row.total;
            // The columns are not exclusive: a completed case with a warning and the conditional
            // flag adds one to each of the three, but only one to total.
            if (c.warning_count > 0) ++row.warning;
            if (c.has_exception) ++row.exception;
            if (c.flags.contains(FLAG_CONDITIONAL)) ++row.conditional;
            if (c.flags.contains(FLAG_LONG_STAY)) ++row.long_stay;
            if (c.request.status == Status::COMPLETED) ++row.completed;
        }
        std::vector<CrossTabRow> sorted() {
            // Largest total first; rows with equal totals keep the order in which their keys first
            // appeared.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const CrossTabRow& a, const CrossTabRow& b) {
                                 return a.total > b.total;
                             });
            return rows;
        }
    };
    Grouping dept, type, requester;
    for (const AuditCaseInfo& c : cases) {
        dept.add(c.request.requester_dept, c);
        // Groups by the label as shown, so two codes with the same label share a row; an empty
        // label falls back to the code.
        type.add(c.contract_type_label.isEmpty() ? c.request.contract_type : c.contract_type_label,
                 c);
        requester.add(c.request.requester_name, c);
    }
    return {dept.sorted(), type.sorted(), requester.sorted()};
}

}  // namespace varrow::audit
