/*
 * Checks the calendar behind deadlines, from single holidays up to the text shown for a deadline.
 * japanese_holiday_name depends on the date alone, while the business-day functions also take a
 * configuration whose extra_holidays close further days. The deadline functions count forward over
 * those business days, and format_eta turns a finished date or day count into text. Most expected
 * values are fixed dates chosen around law changes, long holiday runs and weekends.
 */
#include "intake/eta_calculator.h"

#include <gtest/gtest.h>

#include "intake/models.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow::intake;

TEST(JapaneseHolidays, NationalSubstituteAndCitizensHolidays) {
    struct Case {
        QDate day;
        const char* name;  // nullptr: a working day as far as the calendar goes
    };
    // Many rows come in pairs around a rule change or a shifted day. For example, 22 September
    // 2024 is a Sunday, so the 23rd is its substitute; 22 September 2026 becomes a holiday because
    // it lies between holidays on the 21st and 23rd.
    const Case cases[] = {
        {{2026, 1, 1}, "元日"},
        {{2026, 1, 12}, "成人の日"},
        {{2026, 3, 20}, "春分の日"},
        {{2024, 3, 20}, "春分の日"},
        {{2024, 9, 22}, "秋分の日"},
        {{2024, 9, 23}, "振替休日"},
        {{2025, 9, 23}, "秋分の日"},
        {{2012, 9, 22}, "秋分の日"},
        {{2026, 5, 6}, "振替休日"},    // for Sunday 3 May, past 4 and 5 May
        {{2008, 5, 6}, "振替休日"},    // for Sunday 4 May
        {{2005, 5, 4}, "国民の休日"},  // before みどりの日 moved to 4 May
        {{2007, 5, 4}, "みどりの日"},
        {{2006, 4, 29}, "みどりの日"},
        {{2006, 1, 2}, "振替休日"},
        {{2009, 9, 22}, "国民の休日"},
        {{2026, 9, 22}, "国民の休日"},
        {{2002, 7, 20}, "海の日"},
        {{2003, 7, 21}, "海の日"},
        {{2002, 9, 15}, "敬老の日"},
        {{2003, 9, 15}, "敬老の日"},
        {{2003, 10, 13}, "体育の日"},
        {{2015, 8, 11}, nullptr},
        {{2016, 8, 11}, "山の日"},
        {{2018, 12, 23}, "天皇誕生日"},
        {{2018, 12, 24}, "振替休日"},
        {{2019, 4, 30}, "国民の休日"},
        {{2019, 5, 1}, "天皇の即位の日"},
        {{2019, 5, 2}, "国民の休日"},
        {{2019, 5, 6}, "振替休日"},
        {{2019, 10, 22}, "即位礼正殿の儀"},
        {{2019, 12, 23}, nullptr},
        {{2019, 2, 23}, nullptr},
        {{2020, 2, 24}, "振替休日"},
        {{2020, 7, 23}, "海の日"},
        {{2020, 7, 24}, "スポーツの日"},
        {{2020, 8, 10}, "山の日"},
        {{2020, 7, 20}, nullptr},
        {{2020, 10, 12}, nullptr},
        {{2020, 8, 11}, nullptr},
        {{2021, 7, 22}, "海の日"},
        {{2021, 7, 23}, "スポーツの日"},
        {{2021, 8, 9}, "振替休日"},
        {{2021, 10, 11}, nullptr},
        {{2022, 10, 10}, "スポーツの日"},
        {{2026, 11, 23}, "勤労感謝の日"},
        {{2026, 12, 28}, nullptr},
        {{1999, 1, 1}, nullptr},  // outside the calendar's years
        {{2100, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        const auto name = japanese_holiday_name(c.day);
        // value_or keeps a missing name from being dereferenced and prints "(none)" in the failure
        // instead.
        if (c.name)
            EXPECT_EQ(name.value_or("(none)"), QString::fromUtf8(c.name))
                << c.day.toString(Qt::ISODate);
        else
            EXPECT_FALSE(name.has_value())
                << c.day.toString(Qt::ISODate) << " " << name.value_or("");
    }
}

TEST(JapaneseHolidays, EveryYearHasItsFixedCountOfNationalHolidays) {
    // 14 until みどりの日 moved to 4 May (2007), 15 until 山の日 (2016), then 16; 2019 had its
    // two one-off days and no 天皇誕生日.
    for (int year : {2001, 2010, 2015, 2016, 2018, 2019, 2020, 2026, 2050, 2099}) {
        int national = 0;
        for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1)) {
            const auto n = japanese_holiday_name(d);
            // Substitute and citizens' holidays depend on how the weekdays fall, so they are left
            // out; the remaining count is fixed by law for a year.
            if (n && *n != QStringLiteral("振替休日") && *n != QStringLiteral("国民の休日"))
                ++national;
        }
        // For 2019 the sum is 16 - 1 + 2 = 17.
        const int expected = year < 2007 ? 14 : year < 2016 ? 15 : year == 2019 ? 17 : 16;
        EXPECT_EQ(national, expected) << year;
    }
}

TEST(BusinessDays, DeadlinesOverGoldenWeekAndTheYearEnd) {
    varrow::intake::AppConfig cfg;
    // 1 May is a Friday. The weekend and the holidays up to 6 May are skipped, then 7, 8, 11, 12
    // and 13 May make five business days.
    EXPECT_EQ(calc_initial_eta(QDate(2026, 5, 1), cfg), QDate(2026, 5, 13));

    cfg.extra_holidays = {"2026-12-29", "2026-12-30", "2026-12-31"};
    // The same five days: 28 December, then 4, 5, 6 and 7 January. The extra holidays, New Year's
    // Day and the weekend fill the gap between.
    EXPECT_EQ(calc_initial_eta(QDate(2026, 12, 25), cfg), QDate(2027, 1, 7));
    EXPECT_EQ(add_business_days(QDate(2026, 12, 25), 1, cfg), QDate(2026, 12, 28));

    cfg.extra_holidays = {};
    EXPECT_EQ(add_business_days(QDate(2026, 6, 6), 1, cfg), QDate(2026, 6, 8));  // Saturday start
    // A count of zero or less returns the start date unchanged, even when it is a holiday, as 5
    // May is.
    EXPECT_EQ(add_business_days(QDate(2026, 5, 5), 0, cfg), QDate(2026, 5, 5));
    EXPECT_EQ(add_business_days(QDate(2026, 5, 5), -2, cfg), QDate(2026, 5, 5));
    // Unblocking gives four business days, not five: from Friday 5 June these are 8, 9, 10 and 11
    // June.
    EXPECT_EQ(calc_eta_on_unblock(QDate(2026, 6, 5), cfg), QDate(2026, 6, 11));
}

TEST(BusinessDays, ExtraHolidaysReadTheirFirstTenCharactersAndSkipBadEntries) {
    varrow::intake::AppConfig cfg;
    cfg.extra_holidays = {"2026-06-08T09:00:00", "June 9th", "2026-06-10"};
    varrow::util::LogCapture log;
    // 8, 9 and 10 June 2026 are Monday to Wednesday, so only the configured entries can close
    // them. The timestamp is cut to "2026-06-08", and the unreadable second entry does not keep
    // the third from counting.
    EXPECT_FALSE(is_business_day(QDate(2026, 6, 8), cfg));
    EXPECT_TRUE(is_business_day(QDate(2026, 6, 9), cfg));
    EXPECT_FALSE(is_business_day(QDate(2026, 6, 10), cfg));
    EXPECT_TRUE(log.contains("[WARNING] eta_calculator: extra_holidays のパースに失敗: June 9th"));
    EXPECT_FALSE(is_business_day(QDate(2026, 6, 13), cfg));
    EXPECT_FALSE(is_business_day(QDate(2026, 7, 20), cfg));  // 海の日
}

// COMPLETED wins over any date or day count. After that the kind decides which value is used:
// "fixed" needs the date, "relative" the day count. If that one is missing the result is a dash,
// even when the other is present.
TEST(FormatEta, FirstMatchWins) {
    const QDate d(2026, 5, 13);
    EXPECT_EQ(format_eta("fixed", d, std::nullopt, Status::IN_REVIEW), "2026-05-13");
    EXPECT_EQ(format_eta("relative", d, 4, Status::LEGAL_QUESTION), "解消後 4 営業日以内");
    EXPECT_EQ(format_eta("fixed", std::nullopt, 4, Status::IN_REVIEW), "—");
    EXPECT_EQ(format_eta("relative", d, std::nullopt, Status::IN_REVIEW), "—");
    EXPECT_EQ(format_eta("relative", d, 4, Status::COMPLETED), "完了済み");
    EXPECT_EQ(format_eta("fixed", d, std::nullopt, Status::COMPLETED), "完了済み");
}
