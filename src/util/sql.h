#pragma once
// QString at the SQLite edge: binding and reading text, nullable values and whole rows.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/stored_time.h"

namespace varrow::util {

// Binds positional values (1-based in order). QString, int, qint64, double, bool,
// std::optional<...> (null when empty) and std::nullptr_t are accepted.
void bind_value(SQLite::Statement& st, int index, const QString& v);
void bind_value(SQLite::Statement& st, int index, const char* v);
void bind_value(SQLite::Statement& st, int index, int v);
void bind_value(SQLite::Statement& st, int index, long long v);
void bind_value(SQLite::Statement& st, int index, long v);
void bind_value(SQLite::Statement& st, int index, double v);
void bind_value(SQLite::Statement& st, int index, bool v);
void bind_value(SQLite::Statement& st, int index, std::nullptr_t);
template <typename T>
void bind_value(SQLite::Statement& st, int index, const std::optional<T>& v) {
    if (v)
        bind_value(st, index, *v);
    else
        st.bind(index);
}

template <typename... Args>
void bind_all(SQLite::Statement& st, const Args&... args) {
    int i = 1;
    (bind_value(st, i++, args), ...);
}

// Prepares, binds and runs a statement that returns no rows; gives the changed row count.
template <typename... Args>
int exec(SQLite::Database& db, const QString& sql, const Args&... args) {
    SQLite::Statement st(db, sql.toStdString());
    bind_all(st, args...);
    return st.exec();
}

// Column readers by name or position; null text reads as "".
QString col_text(const SQLite::Statement& st, const char* name);
QString col_text(const SQLite::Statement& st, int index);
std::optional<QString> col_opt_text(const SQLite::Statement& st, const char* name);
long long col_int(const SQLite::Statement& st, const char* name, long long fallback = 0);
std::optional<long long> col_opt_int(const SQLite::Statement& st, const char* name);
double col_double(const SQLite::Statement& st, const char* name, double fallback = 0.0);
bool col_bool(const SQLite::Statement& st, const char* name);
bool has_column(const SQLite::Statement& st, const char* name);
// A text column's UTF-8 bytes as stored, for loops over many rows; null reads as "". The view
// lasts until the statement steps again.
std::string_view col_utf8(const SQLite::Statement& st, int index);
std::string_view col_utf8(const SQLite::Column& c);
// A text column converted straight from SQLite's buffer; null reads as a null QString.
QString col_qstring(const SQLite::Column& c);
// Readers by position for loops over many rows: null reads as 0 or none; a time or date is
// parsed from the column's bytes (parse_db_wall_time, parse_db_date), none when null.
long long col_int(const SQLite::Statement& st, int index);
std::optional<long long> col_opt_int(const SQLite::Statement& st, int index);
StoredTime col_stored_time(const SQLite::Statement& st, int index);
std::optional<QDate> col_opt_date(const SQLite::Statement& st, int index);

// Texts that repeat across the rows of a list (statuses, modes, types, names, decisions) read
// into one shared QString each, so a long list does not allocate and free a copy per row. Null
// reads as a null QString.
class RepeatedTexts {
  public:
    QString read(const SQLite::Statement& st, int index);

  private:
    // Beyond this many different texts a column is read afresh (a column of many values).
    static constexpr size_t LIMIT = 16;
    struct Seen {
        std::string bytes;
        QString text;
    };
    std::vector<Seen> seen_;
};

// A stored local time ("YYYY-MM-DD HH:MM:SS" or ISO with T, optional fraction); none when the
// text is empty or does not parse.
std::optional<QDateTime> parse_db_datetime(const QString& text);
// A stored date: the first ten characters as "YYYY-MM-DD"; none when they do not parse.
std::optional<QDate> parse_db_date(const QString& text);
// The date and time of day a stored local time writes, read as parse_db_datetime reads it but
// without building the local time (which asks the time zone).
std::optional<WallTime> parse_db_wall_time(const QString& text);
// The same two readers on a column's UTF-8 bytes, without a QString in between.
std::optional<WallTime> parse_db_wall_time_utf8(std::string_view utf8);
std::optional<QDate> parse_db_date_utf8(std::string_view utf8);
// True when SQLite says that a column exists already (another computer added it first).
bool is_duplicate_column_error(const std::exception& e);
// The column parsed as above; none also when the row has no such column.
std::optional<QDateTime> col_opt_datetime(const SQLite::Statement& st, const char* name);

// One value of the first row, or nullopt when there is no row.
template <typename... Args>
std::optional<QVariant> scalar(SQLite::Database& db, const QString& sql, const Args&... args) {
    SQLite::Statement st(db, sql.toStdString());
    bind_all(st, args...);
    if (!st.executeStep()) return std::nullopt;
    const SQLite::Column c = st.getColumn(0);
    if (c.isNull()) return QVariant();
    if (c.isInteger()) return QVariant(static_cast<qlonglong>(c.getInt64()));
    if (c.isFloat()) return QVariant(c.getDouble());
    return QVariant(QString::fromStdString(c.getString()));
}

// Every row of a query, each turned into a record by read(statement).
template <typename T, typename Reader, typename... Args>
std::vector<T> query_all(SQLite::Database& db, const QString& sql, Reader read,
                         const Args&... args) {
    SQLite::Statement st(db, sql.toStdString());
    bind_all(st, args...);
    std::vector<T> out;
    while (st.executeStep()) out.push_back(read(st));
    return out;
}

// The first row of a query as a record, or nullopt when there is no row.
template <typename T, typename Reader, typename... Args>
std::optional<T> query_one(SQLite::Database& db, const QString& sql, Reader read,
                           const Args&... args) {
    SQLite::Statement st(db, sql.toStdString());
    bind_all(st, args...);
    if (!st.executeStep()) return std::nullopt;
    return read(st);
}

}  // namespace varrow::util
