#pragma once
// What the audit evidence services share: the name evidence is recorded under, the ISO time
// text of packs and comparisons, the engine table check and the additive column step.
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace varrow::audit {

// With a session, its operator name, whatever the caller passed; without one (capture mode,
// tests), the given name.
QString evidence_name(const QString& given);

// "yyyy-MM-ddTHH:mm:ss" and ".ffffff" unless the fraction is zero; no zone.
QString iso_time_text(const QDateTime& t);
std::optional<QString> iso_time_text(const std::optional<QDateTime>& t);

// Creates every missing engine table; raises what SQLite reports.
void ensure_engine_tables();

struct ColumnAddition {
    QString column;
    QString definition;
};
// Adds each column on one connection, committed one by one; a column that exists already is
// passed over. Logs each added column with `added_message` (column name appended); a failure
// to connect is logged as a warning. Never raises.
void add_columns_quietly(const QString& table, const std::vector<ColumnAddition>& columns,
                         const char* logger, const QString& added_prefix,
                         const QString& added_suffix = QString());

}  // namespace varrow::audit
