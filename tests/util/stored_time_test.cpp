// Stored times read from a column's bytes give what the QString reader gives, and the list
// cells written without the toolkit's formatter read as its ISO texts.
#include <gtest/gtest.h>

#include <QDateTime>
#include <string>

#include "util/sql.h"
#include "util/stored_time.h"

using namespace varrow;

namespace {

// One text and the time both readers must make of it; std::nullopt means both must refuse it.
struct StoredForm {
    const char* name;
    const char* text;  // UTF-8, as a column holds it
    std::optional<QDateTime> expected;
};

// Builds a local time, the kind the readers return. The defaults give midnight, which is what a
// text with only a date must read as.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class StoredFormTest : public ::testing::TestWithParam<StoredForm> {};

// Both readers are compared with the expected value and not just with each other, so a mistake
// they share fails as well.
TEST_P(StoredFormTest, BytesParseAsTheTextReaderParses) {
    const StoredForm& f = GetParam();
    const std::string bytes(f.text);
    const QString text = QString::fromUtf8(f.text);

    const std::optional<QDateTime> by_text = util::parse_db_datetime(text);
    const util::StoredTime by_bytes =
        util::StoredTime::from_wall(util::parse_db_wall_time_utf8(bytes));
    EXPECT_EQ(by_text, f.expected);
    EXPECT_EQ(std::optional<QDateTime>(by_bytes), f.expected);
    EXPECT_EQ(by_bytes.has_value(), f.expected.has_value());
    if (f.expected) {
        // QDateTime equality compares instants, so a UTC value for the same moment would pass the
        // checks above. The time spec therefore needs its own check.
        EXPECT_EQ(by_bytes->timeSpec(), Qt::LocalTime);
        // The list's date cell and date search read the written day.
        ASSERT_TRUE(by_bytes.written_date());
        EXPECT_EQ(util::iso_date_text(*by_bytes.written_date()),
                  f.expected->date().toString(Qt::ISODate));
    } else {
        // A refused text yields no day either, even when it starts with a valid date, as
        // "2026-05-01T08:09:10Z" does.
        EXPECT_FALSE(by_bytes.written_date());
    }
    // A date column reads its first ten characters the same way from both.
    EXPECT_EQ(util::parse_db_date_utf8(bytes), util::parse_db_date(text));
}

// Fractions are read to the millisecond and the rest is cut: ".5" is 500 ms and ".123456" is 123
// ms. A zone suffix is refused, not converted. Full-width digits are refused too, yet an
// ideographic space in front is trimmed like an ordinary blank.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredFormTest,
    ::testing::Values(
        StoredForm{"Blank", "2026-05-01 08:09:10", at(2026, 5, 1, 8, 9, 10)},
        StoredForm{"IsoT", "2026-05-01T08:09:10", at(2026, 5, 1, 8, 9, 10)},
        StoredForm{"Minutes", "2026-05-01 08:09", at(2026, 5, 1, 8, 9)},
        StoredForm{"DateOnly", "2026-05-01", at(2026, 5, 1)},
        StoredForm{"Millis", "2026-05-01 08:09:10.5", at(2026, 5, 1, 8, 9, 10, 500)},
        StoredForm{"Micros", "2026-05-01T08:09:10.123456", at(2026, 5, 1, 8, 9, 10, 123)},
        StoredForm{"SurroundingSpace", " \t2026-05-01 08:09:10\r\n", at(2026, 5, 1, 8, 9, 10)},
        StoredForm{"EarlyYear", "0999-01-02 03:04:05", at(999, 1, 2, 3, 4, 5)},
        StoredForm{"OffsetRejected", "2026-05-01 08:09:10+09:00", std::nullopt},
        StoredForm{"ZuluRejected", "2026-05-01T08:09:10Z", std::nullopt},
        StoredForm{"EmptyFraction", "2026-05-01 08:09:10.", std::nullopt},
        StoredForm{"NoSuchDay", "2026-02-30 08:09:10", std::nullopt},
        StoredForm{"NoSuchHour", "2026-05-01 24:00:00", std::nullopt},
        StoredForm{"OtherSeparator", "2026/05/01 08:09:10", std::nullopt},
        StoredForm{"FullWidthDigits", "２０２６-05-01 08:09:10", std::nullopt},
        StoredForm{"FullWidthFraction", "2026-05-01 08:09:10.５", std::nullopt},
        StoredForm{"IdeographicSpace", "　2026-05-01 08:09:10", at(2026, 5, 1, 8, 9, 10)},
        StoredForm{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<StoredForm>& info) { return std::string(info.param.name); });

// StoredTime has to stand in for std::optional<QDateTime>: built from a QDateTime, empty by
// default, compared from either side, and throwing the same exception when an empty one is asked
// for its value.
TEST(StoredTime, ReadsLikeAnOptionalOfTheLocalTime) {
    const QDateTime t = at(2026, 5, 1, 8, 0);
    const util::StoredTime read =
        util::StoredTime::from_wall(util::parse_db_wall_time_utf8("2026-05-01 08:00:00"));
    const util::StoredTime given = t;
    const util::StoredTime none;
    EXPECT_TRUE(read == t);
    EXPECT_TRUE(given == read);
    EXPECT_FALSE(none == read);
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_EQ(read->date(), QDate(2026, 5, 1));
    EXPECT_EQ(none.value_or(t), t);
    EXPECT_THROW((void)none.value(), std::bad_optional_access);
    // A value given in another zone keeps it.
    const QDateTime utc(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    EXPECT_EQ(util::StoredTime(utc)->timeSpec(), Qt::UTC);
}

// The expected texts come from Qt itself, so the edge dates need no hand-written answers: years
// padded to four digits such as 0001, years outside 0 to 9999, and the invalid QDate().
TEST(StoredTime, DateTextsMatchTheToolkitsFormatter) {
    for (const QDate& d : {QDate(2026, 12, 31), QDate(2026, 1, 2), QDate(1, 1, 1),
                           QDate(999, 9, 9), QDate(9999, 12, 31), QDate(10000, 1, 1),
                           QDate(-5, 3, 4), QDate()}) {
        EXPECT_EQ(util::iso_date_text(d), d.toString(Qt::ISODate)) << d.toString().toStdString();
        // 23:59:59.999 must read 23:59:59, because the format cuts milliseconds and does not round
        // them up to the next day.
        for (const QTime& tm : {QTime(0, 0), QTime(23, 59, 59, 999), QTime(9, 5, 7, 1)}) {
            // UTC has no daylight-saving gaps, so each valid pair of date and time exists whatever
            // zone the test machine uses.
            const QDateTime t(d, tm, Qt::UTC);
            EXPECT_EQ(util::date_time_text(t), t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                << t.toString().toStdString();
        }
    }
}

}  // namespace
