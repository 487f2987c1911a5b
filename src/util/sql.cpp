#include "util/sql.h"

namespace varrow::util {

void bind_value(SQLite::Statement& st, int index, const QString& v) {
    st.bind(index, v.toStdString());
}
void bind_value(SQLite::Statement& st, int index, const char* v) {
    st.bind(index, std::string(v));
}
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

QString col_text(const SQLite::Statement& st, const char* name) {
    const SQLite::Column c = st.getColumn(name);
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}
QString col_text(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}
std::optional<QString> col_opt_text(const SQLite::Statement& st, const char* name) {
    const SQLite::Column c = st.getColumn(name);
    if (c.isNull()) return std::nullopt;
    return QString::fromStdString(c.getString());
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

std::optional<QDateTime> parse_db_datetime(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

std::optional<QDateTime> col_opt_datetime(const SQLite::Statement& st, const char* name) {
    if (!has_column(st, name)) return std::nullopt;
    return parse_db_datetime(col_text(st, name));
}

}  // namespace varrow::util
