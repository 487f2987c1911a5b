/*
 * Gives the audit services their shared helpers for evidence names, time texts and table upkeep.
 * An active session overrides the name a caller passes, so evidence carries the logged-in
 * operator. Table creation lets errors through, while adding columns logs or ignores them.
 */
#include "audit/audit_common.h"

#include <QLoggingCategory>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "util/errors.h"

namespace varrow::audit {

QString evidence_name(const QString& given) {
    return access::current_session_ptr() ? access::get_current_user() : given;
}

QString iso_time_text(const QDateTime& t) {
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = t.time().msec();
    // Milliseconds are widened to six digits: 7 ms becomes 7000 and is written as ".007000".
    if (ms != 0) s += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return s;
}

std::optional<QString> iso_time_text(const std::optional<QDateTime>& t) {
    // A missing or invalid time gives no value, not an empty text.
    if (!t || !t->isValid()) return std::nullopt;
    return iso_time_text(*t);
}

void ensure_engine_tables() { engine::init_db(); }

void add_columns_quietly(const QString& table, const std::vector<ColumnAddition>& columns,
                         const char* logger, const QString& added_prefix,
                         const QString& added_suffix) {
    const QLoggingCategory category(logger);
    std::unique_ptr<engine::Session> s;
    try {
        s = engine::SessionLocal();
    } catch (const std::exception& e) {
        qCWarning(category).noquote()
            << QStringLiteral("%1: 接続失敗: %2").arg(table, util::error_text(e));
        return;
    }
    // Each column has its own try, so one that exists already does not keep the later ones from
    // being added.
    for (const ColumnAddition& c : columns) {
        try {
            s->db().exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                             .arg(table, c.column, c.definition)
                             .toStdString());
            qCInfo(category).noquote() << added_prefix + c.column + added_suffix;
        } catch (const std::exception&) {
            // Above all the column exists already; the reads and inserts report anything else.
        }
    }
}

}  // namespace varrow::audit
