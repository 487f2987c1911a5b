/*
 * Reads and writes the intake tables: requests with their items, files, notes, status history and
 * audit log, plus the counts drawn from them. Most operations come in two forms: one takes an open
 * Connection and joins the caller's transaction, the other takes the configuration and wraps the
 * first in readonly or with_retry. SQL is assembled from fixed text with "?" marks, and the values
 * are gathered in a SqlFilter in the same order, then bound by position. Lists and most counts
 * append request_visibility_filter for the current session, so both follow the same rule on who
 * sees what.
 */
#include "intake/repository.h"

#include <QHash>
#include <QLoggingCategory>

#include "access/auth_service.h"
#include "engine/core/database.h"
#include "util/json_text.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcRepo, "repository")

namespace varrow::intake {

namespace {

using access::RoleCode;

// This is an SQL expression, so it is spliced into the statement text; bound as a value it would
// be stored as these very characters. It yields local time in whole seconds.
const char* const LOCAL_NOW = "datetime('now','localtime')";

// SQLite text straight into QString, without a std::string in between.
QString text_at(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return QString();
    // The byte count is passed along, so a text containing a NUL character is not cut short there.
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

std::optional<QDateTime> opt_datetime(const QString& text) { return util::parse_db_datetime(text); }

// ISO form with "T"; microseconds only when the time has a fraction.
QString iso_datetime(const QDateTime& t) {
    QString out = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = t.time().msec();
    // Milliseconds are scaled to microseconds and padded to six digits: 45 ms becomes 45000 and is
    // written as ".045000". Without the padding it would read as ".45000", which is 450 ms.
    if (ms != 0) out += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return out;
}

std::optional<QString> iso_date(const std::optional<QDate>& d) {
    if (!d) return std::nullopt;
    return d->toString(Qt::ISODate);
}

std::optional<QString> iso_opt_datetime(const std::optional<QDateTime>& t) {
    if (!t) return std::nullopt;
    return iso_datetime(*t);
}

// Column positions of one result set, looked up once for all its rows.
class Columns {
  public:
    explicit Columns(const SQLite::Statement& st) {
        // If a result set has two columns of one name, the later one wins, because insert replaces
        // the earlier position.
        for (int i = 0; i < st.getColumnCount(); ++i)
            index_.insert(QString::fromUtf8(st.getColumnName(i)), i);
    }
    // Gives -1 for a column the statement does not have; callers test for that before they use the
    // position.
    int at(const char* name) const { return index_.value(QString::fromLatin1(name), -1); }

  private:
    QHash<QString, int> index_;
};

// Reads the rows of one statement of `requests`: the column positions are looked up once, and
// the texts that repeat from row to row are shared.
class RequestReader {
  public:
    // Only the column names are needed, and those are known once the statement is prepared. A
    // reader can therefore be built before the first step, as list_columns does, or after it, as
    // get_by_request_id does. Its positions fit only statements with the same column list.
    explicit RequestReader(const SQLite::Statement& st) {
        const Columns c(st);
        id_ = c.at("id");
        request_id_ = c.at("request_id");
        title_ = c.at("title");
        contract_type_ = c.at("contract_type");
        counterparty_ = c.at("counterparty");
        requester_name_ = c.at("requester_name");
        requester_dept_ = c.at("requester_dept");
        status_ = c.at("status");
        eta_mode_ = c.at("eta_mode");
        eta_date_ = c.at("eta_date");
        eta_relative_days_ = c.at("eta_relative_days");
        bottleneck_start_ = c.at("bottleneck_start");
        external_deadline_ = c.at("external_deadline");
        is_sensitive_ = c.at("is_sensitive");
        has_dpa_ = c.at("has_dpa");
        has_unread_upload_ = c.at("has_unread_upload");
        unread_cleared_at_ = c.at("unread_cleared_at");
        folder_path_ = c.at("folder_path");
        note_ = c.at("note");
        ringi_background_ = c.at("ringi_background");
        created_at_ = c.at("created_at");
        updated_at_ = c.at("updated_at");
    }

    // A column the statement does not select keeps the record's default.
    Request read(const SQLite::Statement& st) {
        Request r;
        if (id_ >= 0) r.id = st.getColumn(id_).getInt64();
        if (request_id_ >= 0) r.request_id = text_at(st, request_id_);
        if (title_ >= 0) r.title = text_at(st, title_);
        if (contract_type_ >= 0) r.contract_type = contract_types_.read(st, contract_type_);
        if (counterparty_ >= 0) r.counterparty = counterparties_.read(st, counterparty_);
        if (requester_name_ >= 0) r.requester_name = requester_names_.read(st, requester_name_);
        if (requester_dept_ >= 0) r.requester_dept = requester_depts_.read(st, requester_dept_);
        if (status_ >= 0) r.status = statuses_.read(st, status_);
        if (eta_mode_ >= 0) r.eta_mode = eta_modes_.read(st, eta_mode_);
        if (eta_date_ >= 0) r.eta_date = util::col_opt_date(st, eta_date_);
        if (eta_relative_days_ >= 0) {
            const SQLite::Column rel = st.getColumn(eta_relative_days_);
            // SQLite reads NULL as the integer 0, which would look like a real number of days, so
            // NULL leaves the field unset.
            if (!rel.isNull()) r.eta_relative_days = rel.getInt();
        }
        if (bottleneck_start_ >= 0)
            r.bottleneck_start = util::col_stored_time(st, bottleneck_start_);
        if (external_deadline_ >= 0)
            r.external_deadline = util::col_opt_date(st, external_deadline_);
        if (is_sensitive_ >= 0) r.is_sensitive = st.getColumn(is_sensitive_).getInt() != 0;
        if (has_dpa_ >= 0) r.has_dpa = st.getColumn(has_dpa_).getInt() != 0;
        if (has_unread_upload_ >= 0)
            r.has_unread_upload = st.getColumn(has_unread_upload_).getInt() != 0;
        if (unread_cleared_at_ >= 0)
            r.unread_cleared_at = util::col_stored_time(st, unread_cleared_at_);
        if (folder_path_ >= 0) r.folder_path = text_at(st, folder_path_);
        if (note_ >= 0) r.note = notes_.read(st, note_);
        if (ringi_background_ >= 0) r.ringi_background = backgrounds_.read(st, ringi_background_);
        if (created_at_ >= 0) r.created_at = util::col_stored_time(st, created_at_);
        if (updated_at_ >= 0) r.updated_at = util::col_stored_time(st, updated_at_);
        return r;
    }

  private:
    // The constructor sets every position, with -1 for a column that is not in the result.
    int id_, request_id_, title_, contract_type_, counterparty_, requester_name_, requester_dept_,
        status_, eta_mode_, eta_date_, eta_relative_days_, bottleneck_start_, external_deadline_,
        is_sensitive_, has_dpa_, has_unread_upload_, unread_cleared_at_, folder_path_, note_,
        ringi_background_, created_at_, updated_at_;
    util::RepeatedTexts contract_types_, counterparties_, requester_names_, requester_depts_,
        statuses_, eta_modes_, notes_, backgrounds_;
};

FileRecord read_file(const SQLite::Statement& st) {
    FileRecord f;
    f.id = util::col_int(st, "id");
    f.request_id = util::col_text(st, "request_id");
    f.original_name = util::col_text(st, "original_name");
    f.stored_name = util::col_text(st, "stored_name");
    f.stored_path = util::col_text(st, "stored_path");
    f.area = util::col_text(st, "area");
    f.kind = util::has_column(st, "kind") ? util::col_text(st, "kind") : FileKind::ORIGINAL;
    f.version =
        util::has_column(st, "version") ? static_cast<int>(util::col_int(st, "version", 1)) : 1;
    f.sha256 = util::col_text(st, "sha256");
    f.file_size = util::col_int(st, "file_size");
    f.uploaded_by = util::col_text(st, "uploaded_by");
    if (util::has_column(st, "uploaded_by_user_id"))
        f.uploaded_by_user_id = util::col_opt_int(st, "uploaded_by_user_id");
    f.uploaded_at = opt_datetime(util::col_text(st, "uploaded_at"));
    return f;
}

// Whether one database holds a number: one indexed look-up per candidate, on a statement
// prepared once. A source that cannot be read is logged once at WARNING with its message and
// from then on holds nothing, so a failure never stops numbering.
class TakenLookup {
  public:
    TakenLookup(SQLite::Database* db, const char* sql, QString failure)
        : failure_(std::move(failure)) {
        // A null database takes the same path as a failed prepare: one warning, then a look-up
        // that finds nothing.
        if (!db) {
            fail();
            return;
        }
        try {
            // Preparing already fails when the table or column is missing, so such a source is
            // found out here and not in the middle of numbering.
            st_ = std::make_unique<SQLite::Statement>(*db, sql);
        } catch (const std::exception&) {
            fail();
        }
    }

    bool holds(const QString& number) {
        if (!st_) return false;
        try {
            // A hit leaves the statement standing on its row, and SQLite refuses to bind a value
            // to a statement that has been stepped and not reset.
            st_->reset();
            util::bind_value(*st_, 1, number);
            return st_->executeStep();
        } catch (const std::exception&) {
            fail();
            return false;
        }
    }

  private:
    void fail() {
        // Dropping the statement makes each later holds() return false at its first line, which is
        // what keeps the warning to a single one.
        st_.reset();
        qCWarning(lcRepo).noquote() << failure_;
    }

    QString failure_;
    std::unique_ptr<SQLite::Statement> st_;
};

// The engine's own short-lived access for the look-ups; none when it cannot be opened.
std::unique_ptr<engine::Session> engine_session_quietly() {
    try {
        // The failure is not logged here: next_id passes a null database on to TakenLookup, which
        // writes the warning.
        return engine::SessionLocal();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A read of its own that yields an empty result on any error, the connection's included.
template <typename F>
auto empty_on_error(const AppConfig& cfg, F&& read) -> std::invoke_result_t<F, Connection&> {
    try {
        return readonly(cfg, std::forward<F>(read));
    } catch (const std::exception&) {
        // The empty braces build a default value of whatever type the read returns, so that type
        // must have one. A caller cannot tell a failed read from one that found no rows.
        return {};
    }
}

// Request number -> the value column of its last row (by the time column) where that is not
// empty; the query leaves the empty values out itself, so only the rows that count are read.
// With request numbers given, only their rows are read. Empty on a database error (a column or
// table missing).
QMap<QString, QString> latest_per_request(Connection& db, const char* table, const char* value,
                                          const char* time,
                                          const std::optional<QStringList>& request_ids) {
    // Table and column names cannot be bound as values, so they go into the text; the callers pass
    // fixed literals. Only the request numbers are bound.
    QString sql = QStringLiteral("SELECT request_id, %2 FROM %1 WHERE %2 IS NOT NULL AND %2 <> ''")
                      .arg(QLatin1String(table), QLatin1String(value));
    QString ids_json;
    if (request_ids) {
        // An empty list means no requests and ends here, while a missing list means all requests.
        if (request_ids->isEmpty()) return {};
        // The numbers travel as one JSON array in a single parameter, so the statement text stays
        // the same for one number or thousands and SQLite's limit on parameters does not matter.
        sql += QStringLiteral(" AND request_id IN (SELECT value FROM json_each(?))");
        ids_json = util::json_text_list(*request_ids);
    }
    // Rows come oldest first and each one overwrites its predecessor in the map, so the newest
    // remains. If row 4 with "a" and row 7 with "b" of one request carry the same time, the id
    // decides and "b" is kept.
    sql += QStringLiteral(" ORDER BY %1, id").arg(QLatin1String(time));
    QMap<QString, QString> out;
    try {
        SQLite::Statement st(db, sql.toStdString());
        if (request_ids) util::bind_value(st, 1, ids_json);
        while (st.executeStep()) {
            const QString v = text_at(st, 1);
            if (!v.isEmpty()) out[text_at(st, 0)] = v;
        }
    } catch (const SQLite::Exception&) {
        // Rows read before the error are dropped too, so the caller gets either the full map or an
        // empty one.
        return {};
    }
    return out;
}

bool may_edit_ringi_background() {
    const access::UserSession* s = access::current_session_ptr();
    // Without a session the edit is allowed. With one, the requester role is required, and no
    // other role replaces it, not even a legal one.
    if (!s || s->has_role(RoleCode::REQUESTER)) return true;
    qCWarning(lcRepo).noquote() << QStringLiteral(
                                       "update_ringi_background: 権限不足 user=%1 role=%2")
                                       .arg(s->login_id, s->primary_role);
    return false;
}

RingiBackgroundResult save_ringi_background(Connection& db, const QString& request_id,
                                            const QString& text) {
    // The status is read on the connection that then updates, so within one write transaction no
    // other writer can complete the request between the two steps.
    const auto status = util::scalar(
        db, QStringLiteral("SELECT status FROM requests WHERE request_id = ?"), request_id);
    if (!status) return RingiBackgroundResult::NOT_FOUND;
    // A completed request keeps its text and its updated_at; the caller learns this from the
    // result, not from an exception.
    if (status->toString() == Status::COMPLETED) {
        qCDebug(lcRepo).noquote() << QStringLiteral(
            "update_ringi_background: 完了案件のため更新スキップ");
        return RingiBackgroundResult::COMPLETED;
    }
    util::exec(db,
               QStringLiteral("UPDATE requests SET ringi_background = ?, updated_at = %1 "
                              "WHERE request_id = ?")
                   .arg(QLatin1String(LOCAL_NOW)),
               text, request_id);
    return RingiBackgroundResult::UPDATED;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void bind_filter(SQLite::Statement& st, int first_index, const SqlFilter& f) {
    // SQLite counts parameters from 1. The values must stand in the order of their "?" marks in
    // the SQL, because nothing but the position links them; a filter without values binds nothing.
    int i = first_index;
    for (const auto& a : f.args) {
        if (const QString* s = std::get_if<QString>(&a))
            util::bind_value(st, i++, *s);
        else
            util::bind_value(st, i++, static_cast<long long>(std::get<qint64>(a)));
    }
}

SqlFilter request_visibility_filter(bool is_legal, const access::UserSession* session) {
    // The result is a run of conditions that each start with " AND", so the query must already
    // have a WHERE with something in it. For requester 7 in departments 3 and 5 without legal
    // access, it holds the sensitivity condition and the ownership condition, with the values 7,
    // 7, 3, 5.
    SqlFilter f;
    if (!is_legal) {
        if (session && session->has_role(RoleCode::REQUESTER)) {
            // A requester still sees a sensitive request that is their own. A row without an owner
            // does not pass the second half, since NULL equals nothing.
            f.sql += QStringLiteral(" AND (is_sensitive = 0 OR requester_user_id = ?)");
            f.args.emplace_back(session->user_id);
        } else {
            f.sql += QStringLiteral(" AND is_sensitive = 0");
        }
    }
    // Without a session there is no owner to compare with, so only the sensitivity condition, if
    // there is one, remains.
    if (!session) return f;
    static const QStringList unrestricted = {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER,
                                             RoleCode::AUDITOR, RoleCode::APPROVER,
                                             RoleCode::SYSTEM_ADMIN};
    // These roles skip the ownership condition only. The sensitivity condition added above stays,
    // so an auditor with is_legal false still does not get sensitive requests.
    if (session->has_any_role(unrestricted) || session->is_system_admin) return f;
    if (!session->has_role(RoleCode::REQUESTER)) {
        // A logged-in user without a role sees nothing; only capture mode lists everything.
        f.sql += QStringLiteral(" AND 0");
        return f;
    }
    // A request without an owner passes this condition for each requester; the sensitivity
    // condition still applies to it.
    QString cond = QStringLiteral("requester_user_id IS NULL OR requester_user_id = ?");
    f.args.emplace_back(session->user_id);
    if (!session->department_ids.isEmpty()) {
        QStringList marks;
        // Marks and values grow together, and the department ids follow the user id just as their
        // marks do in the text.
        for (qint64 d : session->department_ids) {
            marks << QStringLiteral("?");
            f.args.emplace_back(d);
        }
        cond +=
            QStringLiteral(" OR owner_department_id IN (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    // AND binds tighter than OR in SQL. Without the brackets, a row of the user's department would
    // be returned even when it fails the sensitivity condition or the caller's own filters.
    f.sql += QStringLiteral(" AND (%1)").arg(cond);
    return f;
}

// --- SequenceRepo -----------------------------------------------------------------------------

QString SequenceRepo::next_id(Connection& db, int year, const QString& prefix) {
    // For the prefix "AB", the year 2025 and the sequence 42 the number becomes "AB-2025-000042".
    const QString base = prefix + u'-' + QString::number(year) + u'-';
    // A number is taken when either database holds exactly it; each is asked only about the
    // candidates tried, by its unique index.
    TakenLookup in_requests(&db, TAKEN_IN_REQUESTS_SQL,
                            QStringLiteral("SequenceRepo: Tamblin requests 読込失敗"));
    // Declared before in_cases on purpose: locals are destroyed in reverse order, so the statement
    // is finalized before the session that owns its database closes.
    const std::unique_ptr<engine::Session> engine_db = engine_session_quietly();
    TakenLookup in_cases(engine_db ? &engine_db->db() : nullptr, TAKEN_IN_CASES_SQL,
                         QStringLiteral("SequenceRepo: Varrow cases 読込失敗（Varrow "
                                        "側との衝突回避が効かない可能性あり）"));

    const auto last = util::scalar(
        db, QStringLiteral("SELECT last_seq FROM request_sequences WHERE year = ?"), year);
    // A year without a row starts at 0, so its first candidate is number 1.
    qint64 seq = last ? last->toLongLong() : 0;
    QString candidate;
    for (int skipped = 0;; ++skipped) {
        // Ends the search after MAX_PROBES taken candidates. The throw comes before the counter is
        // written, so last_seq keeps its value.
        if (skipped >= MAX_PROBES)
            throw util::Error(QStringLiteral("SequenceRepo.next_id: 年 %1 で未使用の受付番号を %2 "
                                             "回の探索で見つけられませんでした")
                                  .arg(year)
                                  .arg(MAX_PROBES));
        ++seq;
        // Six digits is a minimum width: sequence 1000000 is written with all its seven digits.
        candidate = base + QStringLiteral("%1").arg(seq, 6, 10, QLatin1Char('0'));
        // With last_seq at 41 and number 42 already taken in either database, 42 is logged and
        // skipped, 43 is returned, and 43 is stored, so 42 is not tried again.
        if (!in_requests.holds(candidate) && !in_cases.holds(candidate)) break;
        qCInfo(lcRepo).noquote() << QStringLiteral(
                                        "SequenceRepo: 採番候補 %1 は既に使用中のためスキップ")
                                        .arg(candidate);
    }
    // The counter moves in the caller's transaction, so a rollback gives the number back. Reading
    // last_seq and writing it must share one write transaction, or two callers could be handed the
    // same number.
    if (last)
        util::exec(db, QStringLiteral("UPDATE request_sequences SET last_seq = ? WHERE year = ?"),
                   static_cast<long long>(seq), year);
    else
        util::exec(db,
                   QStringLiteral("INSERT INTO request_sequences (year, last_seq) VALUES (?, ?)"),
                   year, static_cast<long long>(seq));
    return candidate;
}

// --- RequestRepo ------------------------------------------------------------------------------

void RequestRepo::insert(Connection& db, const Request& r) {
    // The values follow the column list by position, so a new column has to be added at the same
    // place in both. The owner columns are not among them and are written by set_owner;
    // ringi_background has its own update.
    util::exec(db,
               QStringLiteral(
                   "INSERT INTO requests (request_id, title, contract_type, counterparty, "
                   "requester_name, requester_dept, status, eta_mode, eta_date, eta_relative_days, "
                   "bottleneck_start, external_deadline, is_sensitive, has_dpa, has_unread_upload, "
                   "unread_cleared_at, folder_path, note) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               r.request_id, r.title, r.contract_type, r.counterparty, r.requester_name,
               r.requester_dept, r.status, r.eta_mode, iso_date(r.eta_date), r.eta_relative_days,
               iso_opt_datetime(r.bottleneck_start), iso_date(r.external_deadline), r.is_sensitive,
               r.has_dpa, r.has_unread_upload, iso_opt_datetime(r.unread_cleared_at), r.folder_path,
               r.note);
}

void RequestRepo::insert(const AppConfig& cfg, const Request& req) {
    with_retry(cfg, [&](Connection& db) { insert(db, req); });
}

void RequestRepo::set_owner(Connection& db, const QString& request_id,
                            std::optional<qint64> user_id, std::optional<qint64> department_id) {
    std::optional<long long> uid, dept;
    if (user_id) uid = *user_id;
    if (department_id) dept = *department_id;
    // Both columns are written on each call, so giving only one of the two ids also overwrites the
    // other. updated_at is left alone, which keeps the request's place in the lists.
    util::exec(db,
               QStringLiteral("UPDATE requests SET requester_user_id = ?, owner_department_id = ? "
                              "WHERE request_id = ?"),
               uid, dept, request_id);
}

std::optional<Request> RequestRepo::get_by_request_id(const AppConfig& cfg,
                                                      const QString& request_id) {
    return readonly(cfg, [&](Connection& db) { return get_by_request_id(db, request_id); });
}

std::optional<Request> RequestRepo::get_by_request_id(Connection& db, const QString& request_id) {
    SQLite::Statement st(db, "SELECT * FROM requests WHERE request_id = ?");
    util::bind_value(st, 1, request_id);
    // No match is an ordinary result here, not an error.
    if (!st.executeStep()) return std::nullopt;
    return RequestReader(st).read(st);
}

std::optional<qint64> RequestRepo::get_row_id(Connection& db, const QString& request_id) {
    // This is the integer key of the row, not the request number that the other tables refer to.
    const auto v = util::scalar(db, QStringLiteral("SELECT id FROM requests WHERE request_id = ?"),
                                request_id);
    if (!v) return std::nullopt;
    return v->toLongLong();
}

std::vector<Request> RequestRepo::list_all(const AppConfig& cfg, bool is_legal,
                                           const std::optional<QString>& status_filter,
                                           const std::optional<QString>& requester_filter) {
    return readonly(cfg, [&](Connection& db) {
        return list_all(db, is_legal, status_filter, requester_filter);
    });
}

std::vector<Request> RequestRepo::list_all(Connection& db, bool is_legal,
                                           const std::optional<QString>& status_filter,
                                           const std::optional<QString>& requester_filter) {
    // The two separate filters are turned into a RequestListFilter, so this form and the newer one
    // end in the same query.
    RequestListFilter f;
    f.status = status_filter;
    f.requester = requester_filter;
    return list_all(db, is_legal, f);
}

std::vector<Request> RequestRepo::list_all(const AppConfig& cfg, bool is_legal,
                                           const RequestListFilter& filter) {
    return readonly(cfg, [&](Connection& db) { return list_all(db, is_legal, filter); });
}

namespace {

// The statement of a request list with the given columns, its values bound.
std::unique_ptr<SQLite::Statement> request_list_statement(Connection& db, bool is_legal,
                                                          const RequestListFilter& filter,
                                                          const char* columns) {
    // "WHERE 1 = 1" lets each condition below start with " AND" whether or not another came before
    // it. The column list is inserted as text; the callers pass fixed literals.
    QString sql = QStringLiteral("SELECT %1 FROM requests WHERE 1 = 1").arg(QLatin1String(columns));
    SqlFilter head;
    // ACTIVE_FILTER is no stored status: it asks for each request that is not completed, and is
    // therefore tested before the plain comparison.
    if (filter.status && *filter.status == RequestRepo::ACTIVE_FILTER) {
        sql += QStringLiteral(" AND status <> ?");
        head.args.emplace_back(Status::COMPLETED);
    } else if (filter.status) {
        sql += QStringLiteral(" AND status = ?");
        head.args.emplace_back(*filter.status);
    }
    if (filter.requester) {
        sql += QStringLiteral(" AND requester_name = ?");
        head.args.emplace_back(*filter.requester);
    }
    if (!filter.title_contains.isEmpty()) {
        // The function is not part of SQLite and must be registered on the connection, or
        // preparing the statement fails. The search text is folded once here, not again for each
        // row.
        sql += QStringLiteral(" AND varrow_contains_folded(title, ?)");
        head.args.emplace_back(search_fold(filter.title_contains));
    }
    if (!filter.counterparty_contains.isEmpty()) {
        sql += QStringLiteral(" AND varrow_contains_folded(counterparty, ?)");
        head.args.emplace_back(search_fold(filter.counterparty_contains));
    }
    // The caller's extra condition is appended as it is, so it must bring its own leading " AND",
    // and its values must come after those gathered so far.
    sql += filter.where.sql;
    for (const auto& a : filter.where.args) head.args.push_back(a);
    // Taken from the current session and not from a parameter, so a caller of the lists cannot
    // leave it out.
    const SqlFilter vis = request_visibility_filter(is_legal, access::current_session_ptr());
    // updated_at has whole seconds, so equal times are common; the id gives those rows a fixed
    // order.
    sql += vis.sql + QStringLiteral(" ORDER BY updated_at DESC, id DESC");

    auto st = std::make_unique<SQLite::Statement>(db, sql.toStdString());
    bind_filter(*st, 1, head);
    // The visibility marks come last in the text. With three values in head they start at position
    // 4.
    bind_filter(*st, static_cast<int>(head.args.size()) + 1, vis);
    return st;
}

}  // namespace

std::vector<Request> RequestRepo::list_all(Connection& db, bool is_legal,
                                           const RequestListFilter& filter) {
    return list_columns(db, is_legal, filter, "*");
}

std::vector<Request> RequestRepo::list_columns(Connection& db, bool is_legal,
                                               const RequestListFilter& filter,
                                               const char* columns) {
    const auto st = request_list_statement(db, is_legal, filter, columns);
    std::vector<Request> out;
    // One reader serves the whole result, so the names are looked up once and its shared texts
    // carry over from row to row.
    RequestReader reader(*st);
    while (st->executeStep()) out.push_back(reader.read(*st));
    return out;
}

std::vector<Request> RequestRepo::list_keys(const AppConfig& cfg, bool is_legal,
                                            const RequestListFilter& filter) {
    return readonly(cfg, [&](Connection& db) { return list_keys(db, is_legal, filter); });
}

std::vector<Request> RequestRepo::list_keys(Connection& db, bool is_legal,
                                            const RequestListFilter& filter) {
    // The returned records carry only these three fields; the others hold their defaults and must
    // not be taken for stored values or written back.
    return list_columns(db, is_legal, filter, "id, request_id, status");
}

void RequestRepo::update_status(Connection& db, const QString& request_id,
                                const QString& new_status, const EtaUpdate& eta) {
    // The SET list grows with what the caller supplies, and a value is added only together with a
    // "?" mark. A status change with a fixed date gives "status = ?, updated_at = ..., eta_mode =
    // ?, eta_date = ?", with the values in that order. Settings written as NULL add no value.
    QStringList sets = {QStringLiteral("status = ?"),
                        QStringLiteral("updated_at = %1").arg(QLatin1String(LOCAL_NOW))};
    SqlFilter values;
    values.args.emplace_back(new_status);
    if (eta.eta_mode) {
        sets << QStringLiteral("eta_mode = ?");
        values.args.emplace_back(*eta.eta_mode);
    }
    // A given date is stored whatever the mode. Without one, a change to the relative mode clears
    // the old date, which would otherwise stay beside the day count; in other cases the stored
    // date is kept.
    if (eta.eta_date) {
        sets << QStringLiteral("eta_date = ?");
        values.args.emplace_back(eta.eta_date->toString(Qt::ISODate));
    } else if (eta.eta_mode && *eta.eta_mode == QLatin1String("relative")) {
        sets << QStringLiteral("eta_date = NULL");
    }
    if (eta.eta_relative_days) {
        sets << QStringLiteral("eta_relative_days = ?");
        values.args.emplace_back(static_cast<qint64>(*eta.eta_relative_days));
    }
    // A given start is stored. Without one, moving to a status outside Status::BOTTLENECK clears
    // the stored start, while moving between two statuses inside it keeps the time at which the
    // wait began.
    if (eta.bottleneck_start) {
        sets << QStringLiteral("bottleneck_start = ?");
        values.args.emplace_back(iso_datetime(*eta.bottleneck_start));
    } else if (!Status::BOTTLENECK.contains(new_status)) {
        sets << QStringLiteral("bottleneck_start = NULL");
    }
    // Added last because the mark in the WHERE clause comes after all those of the SET list.
    values.args.emplace_back(request_id);
    SQLite::Statement st(db, QStringLiteral("UPDATE requests SET %1 WHERE request_id = ?")
                                 .arg(sets.join(QStringLiteral(", ")))
                                 .toStdString());
    bind_filter(st, 1, values);
    // An unknown request number changes no row and raises no error.
    st.exec();
}

void RequestRepo::update_status(const AppConfig& cfg, const QString& request_id,
                                const QString& new_status, const EtaUpdate& eta) {
    with_retry(cfg, [&](Connection& db) { update_status(db, request_id, new_status, eta); });
}

void RequestRepo::set_unread_upload(Connection& db, const QString& request_id, bool flag) {
    // The flag and the cleared time change together: raising the flag erases the time, lowering it
    // stamps the present one. Both also move updated_at, which brings the request to the top of
    // the lists.
    if (flag)
        util::exec(db,
                   QStringLiteral("UPDATE requests SET has_unread_upload = 1, unread_cleared_at = "
                                  "NULL, updated_at = %1 WHERE request_id = ?")
                       .arg(QLatin1String(LOCAL_NOW)),
                   request_id);
    else
        util::exec(db,
                   QStringLiteral("UPDATE requests SET has_unread_upload = 0, unread_cleared_at = "
                                  "%1, updated_at = %1 WHERE request_id = ?")
                       .arg(QLatin1String(LOCAL_NOW)),
                   request_id);
}

void RequestRepo::set_unread_upload(const AppConfig& cfg, const QString& request_id, bool flag) {
    with_retry(cfg, [&](Connection& db) { set_unread_upload(db, request_id, flag); });
}

void RequestRepo::mark_completed_eta(Connection& db, const QString& request_id) {
    // Leaves the status itself to update_status. With the date NULL the request cannot meet the
    // overdue condition, although its mode is 'fixed'.
    util::exec(db,
               QStringLiteral("UPDATE requests SET eta_mode = 'fixed', eta_date = NULL, "
                              "eta_relative_days = NULL, bottleneck_start = NULL, updated_at = %1 "
                              "WHERE request_id = ?")
                   .arg(QLatin1String(LOCAL_NOW)),
               request_id);
}

void RequestRepo::mark_completed_eta(const AppConfig& cfg, const QString& request_id) {
    with_retry(cfg, [&](Connection& db) { mark_completed_eta(db, request_id); });
}

RingiBackgroundResult RequestRepo::update_ringi_background(const AppConfig& cfg,
                                                           const QString& request_id,
                                                           const QString& text) {
    // Checked before with_retry, so a refused user does not open a write transaction at all.
    if (!may_edit_ringi_background()) return RingiBackgroundResult::REFUSED;
    return with_retry(cfg,
                      [&](Connection& db) { return save_ringi_background(db, request_id, text); });
}

RingiBackgroundResult RequestRepo::update_ringi_background(Connection& db,
                                                           const QString& request_id,
                                                           const QString& text) {
    // Repeated here because this form is called directly, without passing through the one above.
    if (!may_edit_ringi_background()) return RingiBackgroundResult::REFUSED;
    return save_ringi_background(db, request_id, text);
}

// --- RequestItemRepo --------------------------------------------------------------------------

void RequestItemRepo::bulk_insert(Connection& db, const std::vector<RequestItem>& items) {
    if (items.empty()) return;
    // Prepared once and run again for each item, which saves parsing the SQL for every row.
    SQLite::Statement st(
        db,
        "INSERT INTO request_items (request_id, item_key, item_label, is_required, "
        "is_submitted, help_text, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const RequestItem& it : items) {
        util::bind_all(st, it.request_id, it.item_key, it.item_label, it.is_required,
                       it.is_submitted, it.help_text, it.sort_order);
        st.exec();
        // A statement must be reset before it takes new values and runs again. If an item fails,
        // the exception leaves the earlier rows in the caller's transaction, which has to be
        // rolled back to undo them.
        st.reset();
        st.clearBindings();
    }
}

void RequestItemRepo::bulk_insert(const AppConfig& cfg, const std::vector<RequestItem>& items) {
    with_retry(cfg, [&](Connection& db) { bulk_insert(db, items); });
}

std::vector<RequestItem> RequestItemRepo::list_by_request(const AppConfig& cfg,
                                                          const QString& request_id) {
    return readonly(cfg, [&](Connection& db) { return list_by_request(db, request_id); });
}

std::vector<RequestItem> RequestItemRepo::list_by_request(Connection& db,
                                                          const QString& request_id) {
    // Items that share a sort_order appear in the order in which they were inserted.
    SQLite::Statement st(
        db, "SELECT * FROM request_items WHERE request_id = ? ORDER BY sort_order, id");
    util::bind_value(st, 1, request_id);
    std::vector<RequestItem> out;
    while (st.executeStep()) {
        RequestItem it;
        it.id = util::col_int(st, "id");
        it.request_id = util::col_text(st, "request_id");
        it.item_key = util::col_text(st, "item_key");
        it.item_label = util::col_text(st, "item_label");
        it.is_required = util::col_bool(st, "is_required");
        it.is_submitted = util::col_bool(st, "is_submitted");
        it.help_text = util::col_text(st, "help_text");
        it.sort_order = static_cast<int>(util::col_int(st, "sort_order"));
        out.push_back(it);
    }
    return out;
}

// --- FileRepo ---------------------------------------------------------------------------------

qint64 FileRepo::insert(Connection& db, const FileRecord& rec) {
    long long version = rec.version;
    // Version 0 asks for the next free one, counted per request and kind: with versions 1 and 2
    // stored the file becomes 3, and the first of its kind becomes 1. The aggregate returns a row
    // even for an empty set, so the result can be dereferenced. Reading and inserting need one
    // write transaction, or two uploads could get the same version.
    if (version == 0) {
        version = util::scalar(db,
                               QStringLiteral("SELECT COALESCE(MAX(version), 0) + 1 FROM files "
                                              "WHERE request_id = ? AND kind = ?"),
                               rec.request_id, rec.kind)
                      ->toLongLong();
    }
    std::optional<long long> uploader_id;
    // The id in the record goes first, then that of the logged-in user. A session whose user id is
    // 0 or less does not count, and the column then gets no id.
    if (rec.uploaded_by_user_id) {
        uploader_id = *rec.uploaded_by_user_id;
    } else if (const access::UserSession* s = access::current_session_ptr(); s && s->user_id > 0) {
        uploader_id = s->user_id;
    }
    // The computed version is written, not rec.version. The caller's record is not changed, so a
    // caller that needs the assigned version has to read the row again.
    util::exec(db,
               QStringLiteral("INSERT INTO files (request_id, original_name, stored_name, "
                              "stored_path, area, kind, version, sha256, file_size, uploaded_by, "
                              "uploaded_by_user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               rec.request_id, rec.original_name, rec.stored_name, rec.stored_path, rec.area,
               rec.kind, version, rec.sha256, static_cast<long long>(rec.file_size),
               rec.uploaded_by, uploader_id);
    // SQLite keeps this id per connection, so it has to be read before another insert runs on the
    // same one.
    return db.getLastInsertRowid();
}

qint64 FileRepo::insert(const AppConfig& cfg, const FileRecord& rec) {
    return with_retry(cfg, [&](Connection& db) { return insert(db, rec); });
}

std::vector<FileRecord> FileRepo::list_by_request(const AppConfig& cfg, const QString& request_id) {
    return readonly(cfg, [&](Connection& db) { return list_by_request(db, request_id); });
}

std::vector<FileRecord> FileRepo::list_by_request(Connection& db, const QString& request_id) {
    // Naming a missing column in ORDER BY would make the prepare fail, so the table is examined
    // first. Without kind and version the files are ordered by upload time alone.
    const QStringList cols = table_columns(db, QStringLiteral("files"));
    const bool versioned =
        cols.contains(QStringLiteral("kind")) && cols.contains(QStringLiteral("version"));
    SQLite::Statement st(db, versioned ? "SELECT * FROM files WHERE request_id = ? "
                                         "ORDER BY kind, version, uploaded_at, id"
                                       : "SELECT * FROM files WHERE request_id = ? "
                                         "ORDER BY uploaded_at, id");
    util::bind_value(st, 1, request_id);
    std::vector<FileRecord> out;
    while (st.executeStep()) out.push_back(read_file(st));
    return out;
}

// --- FileReadStateRepo ------------------------------------------------------------------------

std::vector<FileRecord> FileReadStateRepo::list_unread_for_request(
    const AppConfig& cfg, const QString& request_id, const QString& login_id,
    const std::optional<QString>& uploader_name) {
    // Tested here as well, so that an empty login does not open a connection.
    if (login_id.isEmpty()) return {};
    return readonly(cfg, [&](Connection& db) {
        return list_unread_for_request(db, request_id, login_id, uploader_name);
    });
}

std::vector<FileRecord> FileReadStateRepo::list_unread_for_request(
    Connection& db, const QString& request_id, const QString& login_id,
    const std::optional<QString>& uploader_name) {
    if (login_id.isEmpty()) return {};
    // The user's own uploads are left out by comparing the stored name, not the user id. Without a
    // name the condition and its third mark are dropped together.
    const bool skip_own = uploader_name && !uploader_name->isEmpty();
    try {
        // A file is unread as long as no read row joins it to this user. The user_id column of
        // that table is compared with the login id, a text, and not with the numeric id of the
        // session.
        SQLite::Statement st(
            db, QStringLiteral("SELECT f.* FROM files f WHERE f.request_id = ? AND NOT EXISTS "
                               "(SELECT 1 FROM user_file_read_states r WHERE r.file_id = f.id "
                               "AND r.user_id = ?)%1 ORDER BY f.uploaded_at DESC, f.id DESC")
                    .arg(skip_own ? QStringLiteral(" AND f.uploaded_by <> ?") : QString())
                    .toStdString());
        util::bind_value(st, 1, request_id);
        util::bind_value(st, 2, login_id);
        if (skip_own) util::bind_value(st, 3, *uploader_name);
        std::vector<FileRecord> out;
        while (st.executeStep()) out.push_back(read_file(st));
        return out;
    } catch (const SQLite::Exception&) {
        // Every SQLite error while preparing or reading ends here, not just a missing table, and
        // shows only as a debug line and an empty list.
        qCDebug(lcRepo).noquote() << QStringLiteral(
            "user_file_read_states 未作成のため空リストを返す");
        return {};
    }
}

void FileReadStateRepo::mark_read(Connection& db, qint64 file_id, const QString& login_id) {
    if (file_id == 0 || login_id.isEmpty()) return;
    // OR IGNORE turns a repeated mark for the same pair into no change where the pair is unique,
    // so callers need not ask first whether the file was read.
    util::exec(db,
               QStringLiteral("INSERT OR IGNORE INTO user_file_read_states (user_id, file_id) "
                              "VALUES (?, ?)"),
               login_id, static_cast<long long>(file_id));
}

void FileReadStateRepo::mark_read(const AppConfig& cfg, qint64 file_id, const QString& login_id) {
    // The same test as in the other form, made early so that a call with nothing to write takes no
    // write lock.
    if (file_id == 0 || login_id.isEmpty()) return;
    with_retry(cfg, [&](Connection& db) { mark_read(db, file_id, login_id); });
}

// --- ReturnNoteRepo ---------------------------------------------------------------------------

qint64 ReturnNoteRepo::insert(Connection& db, const ReturnNote& note) {
    const QString& exp = note.revision_expectation_type;
    // Empty means that the note sets no expectation and is allowed. Other values must be in the
    // known list, and the throw comes before anything is written.
    if (!exp.isEmpty() && !RevisionExpectation::ALL.contains(exp))
        throw InvalidArgument(QStringLiteral("Invalid revision_expectation_type: ") + exp);
    std::optional<long long> target;
    if (note.target_file_id) target = *note.target_file_id;
    util::exec(db,
               QStringLiteral("INSERT INTO return_notes (request_id, body, author, target_file_id, "
                              "revision_expectation_type) VALUES (?, ?, ?, ?, ?)"),
               note.request_id, note.body, note.author, target, exp);
    return db.getLastInsertRowid();
}

qint64 ReturnNoteRepo::insert(const AppConfig& cfg, const ReturnNote& note) {
    return with_retry(cfg, [&](Connection& db) { return insert(db, note); });
}

std::vector<ReturnNote> ReturnNoteRepo::list_by_request(const AppConfig& cfg,
                                                        const QString& request_id) {
    // The inner function handles SQLite errors by itself; this wrapper adds failures to connect
    // and other standard exceptions.
    return empty_on_error(cfg, [&](Connection& db) { return list_by_request(db, request_id); });
}

std::vector<ReturnNote> ReturnNoteRepo::list_by_request(Connection& db, const QString& request_id) {
    try {
        // Newest note first, the reverse of the status history; among equal times the later insert
        // leads.
        SQLite::Statement st(db,
                             "SELECT * FROM return_notes WHERE request_id = ? "
                             "ORDER BY created_at DESC, id DESC");
        util::bind_value(st, 1, request_id);
        std::vector<ReturnNote> out;
        while (st.executeStep()) {
            ReturnNote n;
            n.id = util::col_int(st, "id");
            n.request_id = util::col_text(st, "request_id");
            n.body = util::col_text(st, "body");
            n.author = util::col_text(st, "author");
            // These two columns may be missing from the table, and the fields then keep their
            // defaults.
            if (util::has_column(st, "target_file_id"))
                n.target_file_id = util::col_opt_int(st, "target_file_id");
            if (util::has_column(st, "revision_expectation_type"))
                n.revision_expectation_type = util::col_text(st, "revision_expectation_type");
            n.created_at = opt_datetime(util::col_text(st, "created_at"));
            out.push_back(n);
        }
        return out;
    } catch (const SQLite::Exception&) {
        return {};
    }
}

QMap<QString, QString> ReturnNoteRepo::latest_expectation_map(const AppConfig& cfg) {
    return empty_on_error(cfg, [](Connection& db) { return latest_expectation_map(db); });
}

QMap<QString, QString> ReturnNoteRepo::latest_expectation_map(
    Connection& db, const std::optional<QStringList>& request_ids) {
    // Notes without an expectation are skipped, so the latest note need not be the one that
    // counts: after a note with a value, a newer note with an empty one leaves the earlier value
    // in the map.
    return latest_per_request(db, "return_notes", "revision_expectation_type", "created_at",
                              request_ids);
}

// --- StatusRepo -------------------------------------------------------------------------------

void StatusRepo::insert(Connection& db, const StatusEntry& e) {
    // Holds the resubmission comment to be stored. It is filled only when a type is given, so a
    // comment that comes without a type is not saved. It is separate from e.comment, which is
    // stored in each case.
    QString comment;
    if (e.resubmission_type) {
        const QString& type = *e.resubmission_type;
        if (type != ResubmissionType::REVISED_FILE && type != ResubmissionType::EXPLANATION_ONLY)
            throw InvalidArgument(QStringLiteral("Invalid resubmission_type: ") + type);
        // An explanation without a file has to say something, so blanks alone are refused.
        // Trimming serves only this test; the text is stored with its blanks.
        if (type == ResubmissionType::EXPLANATION_ONLY &&
            e.resubmission_comment.trimmed().isEmpty())
            throw InvalidArgument(QStringLiteral(
                "resubmission_comment is required when resubmission_type is 'explanation_only'"));
        comment = e.resubmission_comment;
    }
    util::exec(db,
               QStringLiteral("INSERT INTO status_history (request_id, old_status, new_status, "
                              "changed_by, comment, resubmission_type, resubmission_comment) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"),
               e.request_id, e.old_status, e.new_status, e.changed_by, e.comment,
               e.resubmission_type, comment);
}

void StatusRepo::insert(const AppConfig& cfg, const StatusEntry& entry) {
    with_retry(cfg, [&](Connection& db) { insert(db, entry); });
}

std::vector<StatusEntry> StatusRepo::list_by_request(const AppConfig& cfg,
                                                     const QString& request_id) {
    return readonly(cfg, [&](Connection& db) { return list_by_request(db, request_id); });
}

std::vector<StatusEntry> StatusRepo::list_by_request(Connection& db, const QString& request_id) {
    // Oldest change first, so the entries read as the course of the request; the id orders changes
    // made within the same second.
    SQLite::Statement st(
        db, "SELECT * FROM status_history WHERE request_id = ? ORDER BY changed_at, id");
    util::bind_value(st, 1, request_id);
    std::vector<StatusEntry> out;
    while (st.executeStep()) {
        StatusEntry e;
        e.id = util::col_int(st, "id");
        e.request_id = util::col_text(st, "request_id");
        // Read as optional, so an entry without a previous status stays distinct from one with an
        // empty text.
        e.old_status = util::col_opt_text(st, "old_status");
        e.new_status = util::col_text(st, "new_status");
        e.changed_by = util::col_text(st, "changed_by");
        e.comment = util::col_text(st, "comment");
        if (util::has_column(st, "resubmission_type"))
            e.resubmission_type = util::col_opt_text(st, "resubmission_type");
        if (util::has_column(st, "resubmission_comment"))
            e.resubmission_comment = util::col_text(st, "resubmission_comment");
        e.changed_at = opt_datetime(util::col_text(st, "changed_at"));
        out.push_back(e);
    }
    return out;
}

QMap<QString, QString> StatusRepo::latest_resubmission_map(const AppConfig& cfg) {
    return empty_on_error(cfg, [](Connection& db) { return latest_resubmission_map(db); });
}

QMap<QString, QString> StatusRepo::latest_resubmission_map(
    Connection& db, const std::optional<QStringList>& request_ids) {
    // Status changes without a resubmission type do not count, so the map keeps a request's last
    // type even after later changes that have none.
    return latest_per_request(db, "status_history", "resubmission_type", "changed_at", request_ids);
}

// --- AuditRepo --------------------------------------------------------------------------------

void AuditRepo::log(Connection& db, const std::optional<QString>& request_id, const QString& action,
                    const QString& actor, const QString& detail) {
    // On the caller's connection the entry commits or rolls back together with the action it
    // describes. The request number is optional, for actions that belong to no single request.
    util::exec(db,
               QStringLiteral("INSERT INTO audit_log (request_id, action, actor, detail) "
                              "VALUES (?, ?, ?, ?)"),
               request_id, action, actor, detail);
}

void AuditRepo::log(const AppConfig& cfg, const std::optional<QString>& request_id,
                    const QString& action, const QString& actor, const QString& detail) {
    // Runs in a write of its own, so the entry does not depend on another transaction of the
    // caller.
    with_retry(cfg, [&](Connection& db) { log(db, request_id, action, actor, detail); });
}

// --- SummaryRepo ------------------------------------------------------------------------------

std::vector<std::pair<QString, int>> SummaryRepo::count_by_status(const AppConfig& cfg,
                                                                  bool is_legal) {
    return readonly(cfg, [&](Connection& db) { return count_by_status(db, is_legal); });
}

std::vector<std::pair<QString, int>> SummaryRepo::count_by_status(Connection& db, bool is_legal) {
    // The same filter as in the lists, so that a count agrees with the rows the user can open.
    const SqlFilter vis = request_visibility_filter(is_legal, access::current_session_ptr());
    SQLite::Statement st(db, (QStringLiteral("SELECT status, COUNT(*) FROM requests WHERE 1 = 1") +
                              vis.sql + QStringLiteral(" GROUP BY status ORDER BY status"))
                                 .toStdString());
    bind_filter(st, 1, vis);
    QMap<QString, int> found;
    while (st.executeStep()) found[text_at(st, 0)] = st.getColumn(1).getInt();
    std::vector<std::pair<QString, int>> out;
    // take() returns 0 for a status without rows and removes those it finds. If ALL were A, B and
    // the table held A three times and X twice, the result would be A 3, B 0, X 2: known statuses
    // in their fixed order, then the rest in order of their text.
    for (const QString& code : Status::ALL) out.emplace_back(code, found.take(code));
    for (auto it = found.cbegin(); it != found.cend(); ++it) out.emplace_back(it.key(), it.value());
    return out;
}

int SummaryRepo::count_overdue(const AppConfig& cfg, bool is_legal) {
    return readonly(cfg, [&](Connection& db) { return count_overdue(db, is_legal); });
}

namespace {

// The conditions of the overdue and the sent-back counts, with their values in binding order.
const QString OVERDUE_CONDITION =
    QStringLiteral("eta_mode = 'fixed' AND eta_date IS NOT NULL AND eta_date < ? AND status <> ?");
// ISO dates sort as text in the order of time, so "2025-03-09" is less than "2025-03-10". The
// comparison is strict, so a request due today is not overdue yet. The date comes before the
// status because their marks stand in that order.
SqlFilter overdue_values(const QDate& today) {
    return {{}, {today.toString(Qt::ISODate), Status::COMPLETED}};
}
// Looks in the history for a step from READY_FOR_APPROVAL to REQUESTER_WAITING at some time. A
// request therefore goes on counting after it has moved on, until it is completed, and counts once
// however often it was sent back.
const QString RETURNED_CONDITION = QStringLiteral(
    "status <> ? AND request_id IN (SELECT h.request_id FROM status_history h WHERE "
    "h.old_status = ? AND h.new_status = ?)");
SqlFilter returned_values() {
    return {{}, {Status::COMPLETED, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING}};
}

}  // namespace

int SummaryRepo::count_overdue(Connection& db, bool is_legal, const QDate& today) {
    const SqlFilter vis = request_visibility_filter(is_legal, access::current_session_ptr());
    // The overdue condition stands directly after WHERE, and the leading " AND" of the visibility
    // filter joins the two.
    SQLite::Statement st(
        db, (QStringLiteral("SELECT COUNT(*) FROM requests WHERE ") + OVERDUE_CONDITION + vis.sql)
                .toStdString());
    const SqlFilter values = overdue_values(today);
    bind_filter(st, 1, values);
    // The overdue condition uses positions 1 and 2, so the visibility values start at 3.
    bind_filter(st, static_cast<int>(values.args.size()) + 1, vis);
    // A COUNT without GROUP BY returns exactly one row even for an empty table, so the column can
    // be read without testing the step.
    st.executeStep();
    return st.getColumn(0).getInt();
}

int SummaryRepo::count_unread_uploads(const AppConfig& cfg) {
    return readonly(cfg, [&](Connection& db) { return count_unread_uploads(db); });
}

int SummaryRepo::count_unread_uploads(Connection& db) {
    // Counts over the whole table: neither the visibility filter nor the session plays a part.
    return static_cast<int>(
        util::scalar(db,
                     QStringLiteral("SELECT COUNT(*) FROM requests WHERE has_unread_upload = 1"))
            ->toLongLong());
}

SummaryRepo::ApproverCounts SummaryRepo::count_approver_cards(Connection& db, bool is_legal,
                                                              const QDate& today) {
    const SqlFilter vis = request_visibility_filter(is_legal, access::current_session_ptr());
    // Each condition is worth 1 or 0 per row, so SUM counts the rows that meet it, and a single
    // pass over the table yields all three numbers. SUM gives NULL when no row is visible, which
    // IFNULL turns into 0.
    SQLite::Statement st(db,
                         QStringLiteral("SELECT IFNULL(SUM(status = ?), 0), IFNULL(SUM(%1), 0), "
                                        "IFNULL(SUM(%2), 0) FROM requests WHERE 1 = 1%3")
                             .arg(OVERDUE_CONDITION, RETURNED_CONDITION, vis.sql)
                             .toStdString());
    // The values follow the marks from left to right: the completed status at 1, the overdue pair
    // at 2 and 3, the three sent-back values at 4 to 6, and the visibility values from 7 on. A
    // change to one of the conditions needs the same change in its values.
    SqlFilter values{{}, {Status::COMPLETED}};
    for (const SqlFilter& f : {overdue_values(today), returned_values(), vis})
        values.args.insert(values.args.end(), f.args.begin(), f.args.end());
    bind_filter(st, 1, values);
    st.executeStep();
    return {st.getColumn(0).getInt(), st.getColumn(1).getInt(), st.getColumn(2).getInt()};
}

}  // namespace varrow::intake
