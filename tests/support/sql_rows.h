#pragma once
// Query results as text, for comparing whole rows in one assertion.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>
#include <QStringList>

#include "util/sql.h"

namespace varrow::testing {

// Each row as "a|b|c" (null as ""), in the query's order.
inline QStringList dump_rows(SQLite::Database& db, const QString& query) {
    SQLite::Statement st(db, query.toStdString());
    QStringList out;
    while (st.executeStep()) {
        QStringList cols;
        for (int i = 0; i < st.getColumnCount(); ++i) cols << util::col_text(st, i);
        out << cols.join(u'|');
    }
    return out;
}

}  // namespace varrow::testing
