#include "review/layer5_execution/masking_engine/date_rules.h"

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

namespace {
// An era year before 年, or before the month and day parted by dots in either width ("R7.4.28",
// "令和９．３．３１").
const URegex& wareki_re() {
    static const URegex re(QStringLiteral(
        "(令和|平成|昭和|R|H|S)\\s*(\\d{1,2}|元)(?:\\s*年|[.．]\\d{1,2}[.．]\\d{1,2}(?!\\d))"));
    return re;
}
// The full-width hyphen, the minus sign and the Unicode hyphen separate a date as "-" does.
const URegex& ymd_re() {
    static const URegex re(
        QStringLiteral("(\\d{4})[\\/\\.\\-\\uFF0D\\u2212\\u2010年]\\s*(\\d{1,2})"
                       "[\\/\\.\\-\\uFF0D\\u2212\\u2010月]\\s*(\\d{1,2})\\s*(日)?"));
    return re;
}
}  // namespace

QString date_granular(const QString& date_text, const QString& mode) {
    const CodeText text(date_text.trimmed());
    if (mode == u"FULL_MASK") return QStringLiteral("[DATE]");
    if (const auto m = wareki_re().search(text)) {
        return text.mid(m->groups[1].first, m->groups[1].second) +
               text.mid(m->groups[2].first, m->groups[2].second) + QStringLiteral("年");
    }
    if (const auto m = ymd_re().search(text)) {
        const QString year = text.mid(m->groups[1].first, m->groups[1].second);
        if (mode == u"YEAR") return year + QStringLiteral("年");
        if (mode == u"YM") {
            // Full-width or other script digits count too: \d took them.
            const QString month = text.mid(m->groups[2].first, m->groups[2].second);
            int value = 0;
            for (QChar c : month) value = value * 10 + c.digitValue();
            return year + QStringLiteral("年") + QString::number(value) + QStringLiteral("月");
        }
    }
    return QStringLiteral("[DATE]");
}

}  // namespace varrow::review
