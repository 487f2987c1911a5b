#include "util/sql.h"

#include <sqlite3.h>

#include "util/sql_errors.h"

namespace varrow::util {

void bind_value(SQLite::Statement& st, int index, const QString& v) {
    st.bind(index, v.toStdString());
}
void bind_value(SQLite::Statement& st, int index, const char* v) { st.bind(index, std::string(v)); }
void bind_value(SQLite::Statement& st, int index, int v) { st.bind(index, v); }
void bind_value(SQLite::Statement& st, int index, long long v) {
    st.bind(index, static_cast<int64_t>(v));
}
void bind_value(SQLite::Statement& st, int index, long v) {
    st.bind(index, static_cast<int64_t>(v));
}
void bind_value(SQLite::Statement& st, int index, double v) { st.bind(index, v); }
void bind_value(SQLite::Statement& st, int index, bool v) { st.bind(index, v ? 1 : 0); }
void bind_value(SQLite::Statement& st, int index, std::nullptr_t) { st.bind(index); }

bool has_column(const SQLite::Statement& st, const char* name) {
    for (int i = 0; i < st.getColumnCount(); ++i)
        if (qstrcmp(st.getColumnName(i), name) == 0) return true;
    return false;
}

QString col_text(const SQLite::Statement& st, const char* name) { return col_qstring(st.getColumn(name)); }
QString col_text(const SQLite::Statement& st, int index) { return col_qstring(st.getColumn(index)); }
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
std::optional<QString> col_opt_text(const SQLite::Statement& st, const char* name) {
    const SQLite::Column c = st.getColumn(name);
    if (c.isNull()) return std::nullopt;
    return col_qstring(c);
}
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
bool col_bool(const SQLite::Statement& st, const char* name) { return col_int(st, name) != 0; }

namespace {
int digits(const QChar* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (u < u'0' || u > u'9') return -1;
        v = v * 10 + (u - u'0');
    }
    return v;
}

// "YYYY-MM-DD" from the first ten characters.
std::optional<QDate> parse_date_prefix(const QString& text) {
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    const int y = digits(text.constData(), 4);
    const int m = digits(text.constData() + 5, 2);
    const int d = digits(text.constData() + 8, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// "YYYY-MM-DD", then " " or "T", "HH:MM" with optional ":SS" and fraction.
std::optional<QDateTime> parse_datetime_text(const QString& text) {
    const std::optional<QDate> date = parse_date_prefix(text);
    if (!date) return std::nullopt;
    if (text.size() == 10) return QDateTime(*date, QTime(0, 0));
    if (text.size() < 16 || (text[10] != u' ' && text[10] != u'T') || text[13] != u':')
        return std::nullopt;
    const QChar* p = text.constData();
    const int h = digits(p + 11, 2);
    const int mi = digits(p + 14, 2);
    int s = 0;
    int ms = 0;
    qsizetype i = 16;
    if (text.size() > 16) {
        if (text[16] != u':' || text.size() < 19) return std::nullopt;
        s = digits(p + 17, 2);
        i = 19;
        if (i < text.size() && text[i] == u'.') {
            ++i;
            int scale = 100;
            const qsizetype start = i;
            while (i < text.size() && text[i].isDigit()) {
                if (scale > 0) ms += (text[i].unicode() - u'0') * scale;
                scale /= 10;
                ++i;
            }
            if (i == start) return std::nullopt;
        }
        if (i != text.size()) return std::nullopt;
    }
    if (h < 0 || mi < 0 || s < 0) return std::nullopt;
    const QTime time(h, mi, s, ms);
    if (!time.isValid()) return std::nullopt;
    return QDateTime(*date, time);
}

}  // namespace

std::optional<QDate> parse_db_date(const QString& text) {
    return parse_date_prefix(text.trimmed());
}

std::optional<QDateTime> parse_db_datetime(const QString& text) {
    return parse_datetime_text(text.trimmed());
}

bool is_duplicate_column_error(const std::exception& e) {
    return QString::fromUtf8(e.what()).toLower().contains(QLatin1String("duplicate column"));
}

bool is_unique_clash(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE ||
           e.getExtendedErrorCode() == SQLITE_CONSTRAINT_PRIMARYKEY;
}

std::optional<QDateTime> col_opt_datetime(const SQLite::Statement& st, const char* name) {
    if (!has_column(st, name)) return std::nullopt;
    return parse_db_datetime(col_text(st, name));
}

}  // namespace varrow::util
