/*
 * Moves values between Qt types and SQLite statements. The binders turn each value into a form
 * SQLite stores, and the column readers turn a row's columns back, deciding what null becomes.
 * Dates and times are stored as text: the readers trim it and hand it to two templates,
 * parse_date_prefix and parse_wall, which work on QString characters and on raw UTF-8 bytes, so
 * both routes share one grammar. Views into a column's bytes hold only while the statement stays
 * on its row.
 */
#include "util/sql.h"

#include <sqlite3.h>

#include "util/sql_errors.h"

namespace varrow::util {

// A null QString becomes "" here, the same as an empty one; SQL NULL is bound through
// std::nullptr_t or an empty optional.
void bind_value(SQLite::Statement& st, int index, const QString& v) {
    st.bind(index, v.toStdString());
}
// The pointer must not be null, since std::string is built from it.
void bind_value(SQLite::Statement& st, int index, const char* v) { st.bind(index, std::string(v)); }
void bind_value(SQLite::Statement& st, int index, int v) { st.bind(index, v); }
// int64_t is long on some platforms and long long on others, so both overloads cast to reach the
// one 64-bit bind.
void bind_value(SQLite::Statement& st, int index, long long v) {
    st.bind(index, static_cast<int64_t>(v));
}
void bind_value(SQLite::Statement& st, int index, long v) {
    st.bind(index, static_cast<int64_t>(v));
}
void bind_value(SQLite::Statement& st, int index, double v) { st.bind(index, v); }
void bind_value(SQLite::Statement& st, int index, bool v) { st.bind(index, v ? 1 : 0); }
void bind_value(SQLite::Statement& st, int index, std::nullptr_t) { st.bind(index); }

// Compares names exactly, including case.
bool has_column(const SQLite::Statement& st, const char* name) {
    for (int i = 0; i < st.getColumnCount(); ++i)
        if (qstrcmp(st.getColumnName(i), name) == 0) return true;
    return false;
}

QString col_text(const SQLite::Statement& st, const char* name) { return col_qstring(st.getColumn(name)); }
QString col_text(const SQLite::Statement& st, int index) { return col_qstring(st.getColumn(index)); }
// The length comes from SQLite, not from a terminator, so a zero byte inside the text does not cut
// it short.
std::string_view col_utf8(const SQLite::Column& c) {
    const char* text = c.getText("");  // the text first: its length is counted in that form
    return std::string_view(text, static_cast<size_t>(c.getBytes()));
}
std::string_view col_utf8(const SQLite::Statement& st, int index) { return col_utf8(st.getColumn(index)); }
QString col_qstring(const SQLite::Column& c) {
    if (c.isNull()) return QString();
    const std::string_view v = col_utf8(c);
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}
long long col_int(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    return c.isNull() ? 0 : c.getInt64();
}
std::optional<long long> col_opt_int(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return std::nullopt;
    return c.getInt64();
}
// Unlike col_text, this tells null from empty text: null gives none, "" gives a value holding "".
std::optional<QString> col_opt_text(const SQLite::Statement& st, const char* name) {
    const SQLite::Column c = st.getColumn(name);
    if (c.isNull()) return std::nullopt;
    return col_qstring(c);
}
// The fallback stands in for null alone; a stored 0 is returned as 0.
long long col_int(const SQLite::Statement& st, const char* name, long long fallback) {
    const SQLite::Column c = st.getColumn(name);
    return c.isNull() ? fallback : c.getInt64();
}
std::optional<long long> col_opt_int(const SQLite::Statement& st, const char* name) {
    const SQLite::Column c = st.getColumn(name);
    if (c.isNull()) return std::nullopt;
    return c.getInt64();
}
double col_double(const SQLite::Statement& st, const char* name, double fallback) {
    const SQLite::Column c = st.getColumn(name);
    return c.isNull() ? fallback : c.getDouble();
}
// Null reads as false through col_int's default fallback of 0; any other non-zero number is true.
bool col_bool(const SQLite::Statement& st, const char* name) { return col_int(st, name) != 0; }

namespace {

// The parsers below read QString characters and stored UTF-8 bytes alike; only ASCII digits
// count as digits, so bytes and characters of the same ASCII text parse the same.
int unit(QChar c) { return c.unicode(); }
// Without the unsigned step, bytes from 0x80 up could become negative where char is signed.
int unit(char c) { return static_cast<unsigned char>(c); }
bool is_digit(QChar c) { return c.isDigit(); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits, or gives -1 at the first character that is not one; the caller has
// checked that n characters exist. "07" goes 0, then 0 * 10 + 7 = 7.
template <typename Ch>
int digits(const Ch* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const int u = unit(p[i]);
        if (u < '0' || u > '9') return -1;
        v = v * 10 + (u - '0');
    }
    return v;
}

// "YYYY-MM-DD" from the first ten characters.
template <typename Ch>
std::optional<QDate> parse_date_prefix(const Ch* text, qsizetype size) {
    // The size test must come first, because it guards the fixed positions read after it.
    if (size < 10 || unit(text[4]) != '-' || unit(text[7]) != '-') return std::nullopt;
    const int y = digits(text, 4);
    const int m = digits(text + 5, 2);
    const int d = digits(text + 8, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    const QDate date(y, m, d);
    // Digits alone do not make a date: "2024-02-30" gets this far and is refused here.
    if (!date.isValid()) return std::nullopt;
    return date;
}

// "YYYY-MM-DD", then " " or "T", "HH:MM" with optional ":SS" and fraction.
template <typename Ch>
std::optional<WallTime> parse_wall(const Ch* p, qsizetype size) {
    const std::optional<QDate> date = parse_date_prefix(p, size);
    if (!date) return std::nullopt;
    // A bare date counts as midnight of that day.
    if (size == 10) return WallTime{*date, QTime(0, 0)};
    if (size < 16 || (unit(p[10]) != ' ' && unit(p[10]) != 'T') || unit(p[13]) != ':')
        return std::nullopt;
    const int h = digits(p + 11, 2);
    const int mi = digits(p + 14, 2);
    int s = 0;
    int ms = 0;
    qsizetype i = 16;
    if (size > 16) {
        // After the minutes the text must go on with a full ":SS", so lengths 17 and 18 are
        // refused.
        if (unit(p[16]) != ':' || size < 19) return std::nullopt;
        s = digits(p + 17, 2);
        i = 19;
        if (i < size && unit(p[i]) == '.') {
            ++i;
            int scale = 100;
            const qsizetype start = i;
            while (i < size && is_digit(p[i])) {
                // Keeps milliseconds and drops finer digits without rounding: ".1239" adds 100, 20
                // and 3, and the 9 meets a scale of 0, giving 123.
                if (scale > 0) ms += (unit(p[i]) - '0') * scale;
                scale /= 10;
                ++i;
            }
            // A point with no digit after it is refused.
            if (i == start) return std::nullopt;
        }
        // Anything left over refuses the whole text, so a suffix such as "Z" or "+09:00" is not
        // silently ignored.
        if (i != size) return std::nullopt;
    }
    if (h < 0 || mi < 0 || s < 0) return std::nullopt;
    const QTime time(h, mi, s, ms);
    if (!time.isValid()) return std::nullopt;
    return WallTime{*date, time};
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes without the white space QString::trimmed would take off; none when they hold
// anything but ASCII, which the caller then reads as a QString.
std::optional<std::string_view> ascii_trimmed(std::string_view v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    while (!v.empty() && is_ascii_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_ascii_space(v.back())) v.remove_suffix(1);
    return v;
}

}  // namespace

// Trimming comes first because the parser reads fixed positions; text after the tenth character is
// ignored.
std::optional<QDate> parse_db_date(const QString& text) {
    const QString t = text.trimmed();
    return parse_date_prefix(t.constData(), t.size());
}

std::optional<QDateTime> parse_db_datetime(const QString& text) {
    const std::optional<WallTime> w = parse_db_wall_time(text);
    if (!w) return std::nullopt;
    return QDateTime(w->date, w->time);
}

std::optional<WallTime> parse_db_wall_time(const QString& text) {
    const QString t = text.trimmed();
    return parse_wall(t.constData(), t.size());
}

std::optional<WallTime> parse_db_wall_time_utf8(std::string_view utf8) {
    const std::optional<std::string_view> t = ascii_trimmed(utf8);
    // Text with a non-ASCII byte takes the QString route, whose trimming also knows Unicode spaces
    // such as the no-break space.
    if (!t) return parse_db_wall_time(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return parse_wall(t->data(), qsizetype(t->size()));
}

std::optional<QDate> parse_db_date_utf8(std::string_view utf8) {
    const std::optional<std::string_view> t = ascii_trimmed(utf8);
    if (!t) return parse_db_date(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return parse_date_prefix(t->data(), qsizetype(t->size()));
}

// SQLite has no separate code for this error, so the message is searched, in lower case to ignore
// capitals.
bool is_duplicate_column_error(const std::exception& e) {
    return QString::fromUtf8(e.what()).toLower().contains(QLatin1String("duplicate column"));
}

// The extended code is needed: the basic one is the same for every constraint, including NOT NULL
// and foreign keys.
bool is_unique_clash(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE ||
           e.getExtendedErrorCode() == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Null and text that does not parse both end as a StoredTime without a value.
StoredTime col_stored_time(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return {};
    return StoredTime::from_wall(parse_db_wall_time_utf8(col_utf8(c)));
}

// Looks the bytes up among the texts seen so far; a hit returns a QString sharing the stored data,
// with no new conversion.
QString RepeatedTexts::read(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return QString();
    const std::string_view bytes = col_utf8(c);
    for (const Seen& s : seen_)
        if (s.bytes == bytes) return s.text;
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The bytes are copied because the view ends with the row. The first 16 different texts stay
    // for good; later ones are converted at each read.
    if (seen_.size() < LIMIT) seen_.push_back({std::string(bytes), text});
    return text;
}

std::optional<QDate> col_opt_date(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return std::nullopt;
    return parse_db_date_utf8(col_utf8(c));
}

std::optional<QDateTime> col_opt_datetime(const SQLite::Statement& st, const char* name) {
    // Asking SQLiteCpp for an unknown column name throws, so its presence is tested first.
    if (!has_column(st, name)) return std::nullopt;
    return parse_db_datetime(col_text(st, name));
}

}  // namespace varrow::util
