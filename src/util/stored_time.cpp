/*
 * Writes dates and times as fixed-width text by placing each digit in a small stack buffer. Years
 * from 1 to 9999 take this path; other years and invalid values go to Qt's own formatter.
 */
#include "util/stored_time.h"

namespace varrow::util {

namespace {

// Fills from the right and pads with zeros: 7 at width 2 gives "07". Digits beyond the width would
// be lost, hence the year check in the callers.
void put_digits(char16_t* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char16_t(u'0' + value % 10);
}

// Years the four-digit forms write as they are.
bool four_digit_year(const QDate& d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; }

void put_date(char16_t* out, const QDate& d) {
    put_digits(out, d.year(), 4);
    out[4] = u'-';
    put_digits(out + 5, d.month(), 2);
    out[7] = u'-';
    put_digits(out + 8, d.day(), 2);
}

}  // namespace

QString day_text(const StoredTime& t) {
    const std::optional<QDate> day = t.written_date();
    return day ? iso_date_text(*day) : QString();
}

QString iso_date_text(const QDate& d) {
    if (!four_digit_year(d)) return d.toString(Qt::ISODate);
    char16_t out[10];
    put_date(out, d);
    // The buffer has no terminator, so the length is passed along.
    return QString(reinterpret_cast<const QChar*>(out), 10);
}

QString date_time_text(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    if (!four_digit_year(d) || !tm.isValid())
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    char16_t out[19];
    put_date(out, d);
    out[10] = u' ';
    put_digits(out + 11, tm.hour(), 2);
    out[13] = u':';
    put_digits(out + 14, tm.minute(), 2);
    out[16] = u':';
    put_digits(out + 17, tm.second(), 2);
    return QString(reinterpret_cast<const QChar*>(out), 19);
}

}  // namespace varrow::util
