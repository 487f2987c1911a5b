/*
 * Reads and writes one whole number per name in repair_marks; the get that takes the configuration
 * opens a read connection and hands over to the other.
 */
#include "intake/repair_marks.h"

#include "util/sql.h"

namespace varrow::intake {

qint64 RepairMarkRepo::get(Connection& db, const QString& name) {
    const std::optional<QVariant> v =
        util::scalar(db, QStringLiteral("SELECT value FROM repair_marks WHERE name = ?"), name);
    return v ? v->toLongLong() : 0;
}

qint64 RepairMarkRepo::get(const AppConfig& cfg, const QString& name) {
    return readonly(cfg, [&](Connection& db) { return get(db, name); });
}

void RepairMarkRepo::set(Connection& db, const QString& name, qint64 value) {
    // SQLite accepts this ON CONFLICT only with a unique key on name.
    util::exec(db,
               QStringLiteral("INSERT INTO repair_marks (name, value) VALUES (?, ?) "
                              "ON CONFLICT(name) DO UPDATE SET value = excluded.value"),
               name, value);
}

}  // namespace varrow::intake
