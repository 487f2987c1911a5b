/*
 * Works out answer deadlines by counting business days forward from a start date. Each holiday
 * lookup builds the table of one year from fixed dates, n-th Mondays and an equinox formula, then
 * derives the substitute and citizens' holidays from it. A day counts when it is neither on a
 * weekend, nor in that table, nor among the configured extra holidays. No table is kept between
 * calls, so the functions can be called in any order.
 */
#include "intake/eta_calculator.h"

#include <QLoggingCategory>
#include <cmath>
#include <map>

#include "intake/models.h"

Q_LOGGING_CATEGORY(lcEta, "eta_calculator")

namespace varrow::intake {

namespace {

using HolidayMap = std::map<QDate, QString>;

// The n-th Monday of the month.
QDate nth_monday(int year, int month, int n) {
    // Walks to the first Monday, at most six steps, then jumps whole weeks. January 2024 starts on
    // a Monday, so n = 2 gives the 8th.
    QDate d(year, month, 1);
    while (d.dayOfWeek() != Qt::Monday) d = d.addDays(1);
    return d.addDays(7 * (n - 1));
}

// The equinox days by the usual approximation, valid from 1980 to 2099.
int spring_equinox_day(int year) {
    // The inner floor takes out the leap days since 1980. For 2024: 20.8431 + 10.6565 - 11 =
    // 20.4996, so the 20th of March.
    return static_cast<int>(
        std::floor(20.8431 + 0.242194 * (year - 1980) - std::floor((year - 1980) / 4.0)));
}
int autumn_equinox_day(int year) {
    return static_cast<int>(
        std::floor(23.2488 + 0.242194 * (year - 1980) - std::floor((year - 1980) / 4.0)));
}

// The national holidays proper of the year, as the holiday law has stood since 2000, with the
// one-off dates of 2019 to 2021.
HolidayMap national_holidays(int year) {
    HolidayMap h;
    auto add = [&](int month, int day, const char* name) {
        h[QDate(year, month, day)] = QString::fromUtf8(name);
    };
    auto add_date = [&](const QDate& d, const char* name) { h[d] = QString::fromUtf8(name); };

    add(1, 1, "元日");
    add_date(nth_monday(year, 1, 2), "成人の日");
    add(2, 11, "建国記念の日");
    if (year >= 2020) add(2, 23, "天皇誕生日");
    add(3, spring_equinox_day(year), "春分の日");
    add(4, 29, year >= 2007 ? "昭和の日" : "みどりの日");
    add(5, 3, "憲法記念日");
    if (year >= 2007) add(5, 4, "みどりの日");
    add(5, 5, "こどもの日");

    if (year == 2020)
        add(7, 23, "海の日");
    else if (year == 2021)
        add(7, 22, "海の日");
    else if (year >= 2003)
        add_date(nth_monday(year, 7, 3), "海の日");
    else
        add(7, 20, "海の日");

    if (year == 2020)
        add(8, 10, "山の日");
    else if (year == 2021)
        add(8, 8, "山の日");
    else if (year >= 2016)
        add(8, 11, "山の日");

    if (year >= 2003)
        add_date(nth_monday(year, 9, 3), "敬老の日");
    else
        add(9, 15, "敬老の日");
    add(9, autumn_equinox_day(year), "秋分の日");

    if (year == 2020)
        add(7, 24, "スポーツの日");
    else if (year == 2021)
        add(7, 23, "スポーツの日");
    else
        add_date(nth_monday(year, 10, 2), year >= 2020 ? "スポーツの日" : "体育の日");

    add(11, 3, "文化の日");
    add(11, 23, "勤労感謝の日");
    // Together with the February date from 2020 on, this leaves 2019 without an emperor's
    // birthday.
    if (year <= 2018) add(12, 23, "天皇誕生日");
    // These two dates also shape the days around them: 1 May lies two days after 29 April and two
    // days before 3 May, so all_holidays turns 30 April and 2 May into citizens' holidays.
    if (year == 2019) {
        add(5, 1, "天皇の即位の日");
        add(10, 22, "即位礼正殿の儀");
    }
    return h;
}

// National holidays plus substitute and citizens' holidays.
HolidayMap all_holidays(int year) {
    const HolidayMap national = national_holidays(year);
    HolidayMap out = national;
    // Reads national and writes to out, so an added substitute day cannot give rise to another
    // one.
    for (const auto& [day, name] : national) {
        if (day.dayOfWeek() != Qt::Sunday) continue;
        // In 2020, 3 May is a Sunday and the 4th and 5th are holidays, so the substitute lands on
        // 6 May.
        QDate next = day.addDays(1);
        // Since 2007 the substitute moves past further holidays; before, it was the next day.
        if (year >= 2007)
            while (national.count(next)) next = next.addDays(1);
        if (!national.count(next)) out[next] = QStringLiteral("振替休日");
    }
    for (const auto& [day, name] : national) {
        const QDate between = day.addDays(1);
        // Only a single free day between two national holidays qualifies: in 2015, 22 September
        // lies between Monday the 21st and the equinox on the 23rd.
        if (national.count(between) || !national.count(day.addDays(2))) continue;
        // Before 2007 a Sunday or a substitute day was not also a citizens' holiday.
        if (year < 2007 && (between.dayOfWeek() == Qt::Sunday || out.count(between))) continue;
        if (!out.count(between)) out[between] = QStringLiteral("国民の休日");
    }
    return out;
}

bool is_extra_holiday(const QDate& d, const AppConfig& cfg) {
    for (const QString& entry : cfg.extra_holidays) {
        // Only the first ten characters are parsed, so an entry may carry a note after its date.
        // An entry that is no date is logged and skipped, and the others still apply.
        const QDate x = QDate::fromString(entry.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!x.isValid()) {
            qCWarning(lcEta).noquote() << QStringLiteral("extra_holidays のパースに失敗: ") + entry;
            continue;
        }
        if (x == d) return true;
    }
    return false;
}

}  // namespace

std::optional<QString> japanese_holiday_name(const QDate& d) {
    if (!d.isValid() || d.year() < 2000 || d.year() > 2099) return std::nullopt;
    // One year's table is enough: the last national holiday is 23 December at the latest, so no
    // substitute day runs into the next year.
    const HolidayMap h = all_holidays(d.year());
    const auto it = h.find(d);
    if (it == h.end()) return std::nullopt;
    return it->second;
}

bool is_japanese_holiday(const QDate& d) { return japanese_holiday_name(d).has_value(); }

bool is_business_day(const QDate& d, const AppConfig& cfg) {
    // Qt numbers the days from Monday = 1 to Sunday = 7, so this covers both weekend days.
    if (d.dayOfWeek() >= Qt::Saturday) return false;
    if (is_japanese_holiday(d)) return false;
    if (is_extra_holiday(d, cfg)) return false;
    return true;
}

// From Thursday 2 May 2024 with days = 1: the 3rd is a holiday, the 4th and 5th are the weekend,
// the 6th is a substitute holiday, so the result is 7 May.
QDate add_business_days(const QDate& start, int days, const AppConfig& cfg) {
    if (days <= 0) return start;
    QDate d = start;
    int counted = 0;
    while (counted < days) {
        d = d.addDays(1);
        if (is_business_day(d, cfg)) ++counted;
    }
    return d;
}

QDate calc_initial_eta(const QDate& created_date, const AppConfig& cfg) {
    return add_business_days(created_date, cfg.sla_business_days, cfg);
}

QDate calc_eta_on_unblock(const QDate& unblock_date, const AppConfig& cfg) {
    return add_business_days(unblock_date, cfg.sla_days_after_unblock, cfg);
}

QString format_eta(const QString& eta_mode, const std::optional<QDate>& eta_date,
                   const std::optional<int>& eta_relative_days, const QString& status) {
    // Tested first, so a completed case shows no deadline even when one is still stored. A mode
    // whose own value is absent falls through to the dash.
    if (status == Status::COMPLETED) return QStringLiteral("完了済み");
    if (eta_mode == QLatin1String("fixed") && eta_date) return util::iso_date_text(*eta_date);
    if (eta_mode == QLatin1String("relative") && eta_relative_days)
        return QStringLiteral("解消後 %1 営業日以内").arg(*eta_relative_days);
    return QStringLiteral("—");
}

}  // namespace varrow::intake
