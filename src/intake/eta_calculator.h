#pragma once
// Business days and answer deadlines: weekends, Japanese public holidays from our own calendar
// and the configured company holidays are not business days.
#include <QDate>
#include <QString>
#include <optional>

#include "intake/config.h"

namespace varrow::intake {

// The name of the Japanese public holiday on d: national holidays, substitute holidays
// ("振替休日") and citizens' holidays ("国民の休日"), 2000 to 2099. None on other days and years.
std::optional<QString> japanese_holiday_name(const QDate& d);
bool is_japanese_holiday(const QDate& d);

bool is_business_day(const QDate& d, const AppConfig& cfg);
// The day on which the count of business days after start reaches days; start itself never
// counts. days <= 0 gives start.
QDate add_business_days(const QDate& start, int days, const AppConfig& cfg);
QDate calc_initial_eta(const QDate& created_date, const AppConfig& cfg);
QDate calc_eta_on_unblock(const QDate& unblock_date, const AppConfig& cfg);

// "完了済み", "YYYY-MM-DD", "解消後 N 営業日以内" or "—".
QString format_eta(const QString& eta_mode, const std::optional<QDate>& eta_date,
                   const std::optional<int>& eta_relative_days, const QString& status);

}  // namespace varrow::intake
