/*
 * Cuts an address down to its prefecture or municipality, trying the supplied place lists first
 * and character patterns second. Text in which no prefecture can be found is replaced whole by
 * "[ADDRESS]", so the unrecognised address is not passed through.
 */
#include "review/layer5_execution/masking_engine/address_rules.h"

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

namespace {
const URegex& address_split_re() {
    // Both quantifiers before the suffix are short and lazy, so the earliest suffix character ends
    // the prefecture: 東京都港区 splits into 東京都 and 港区.
    static const URegex re(QStringLiteral("(?P<pref>..??[都道府県])(?P<rest>.*)"));
    return re;
}
const URegex& city_re() {
    // Lazy, so it stops at the first suffix: 横浜市西区 gives 横浜市.
    static const URegex re(QStringLiteral("^(.{1,10}?[市区町村])"));
    return re;
}
}  // namespace

// List order decides, so longer entries must precede their own prefixes.
QString longest_prefix_match(const QString& text, const QStringList& entries) {
    for (const QString& e : entries)
        if (!e.isEmpty() && text.startsWith(e)) return e;
    return {};
}

QString mask_address_granular(const QString& address_text, const QString& granularity,
                              const QStringList& prefectures, const QStringList& municipalities) {
    const QString text = address_text.trimmed();
    if (text.isEmpty()) return text;
    if (granularity == u"FULL_MASK") return QStringLiteral("[ADDRESS]");

    QString pref;
    QString rest;
    if (!prefectures.isEmpty()) {
        pref = longest_prefix_match(text, prefectures);
        rest = text.mid(pref.size());
    }
    if (pref.isEmpty()) {
        const CodeText ct(text);
        const auto m = address_split_re().match_start(ct);
        if (!m) return QStringLiteral("[ADDRESS]");
        const int p = address_split_re().group_index(QStringLiteral("pref"));
        const int r = address_split_re().group_index(QStringLiteral("rest"));
        pref = ct.mid(m->groups[p].first, m->groups[p].second);
        rest = ct.mid(m->groups[r].first, m->groups[r].second);
    }
    if (granularity == u"UNTIL_PREF") return pref;

    if (!municipalities.isEmpty()) {
        // Entries must include the prefecture, as in 東京都港区, to match here.
        const QString found = longest_prefix_match(pref + rest, municipalities);
        if (!found.isEmpty() && found.startsWith(pref)) return found;
    }
    const CodeText rest_text(rest);
    if (const auto m = city_re().match_start(rest_text))
        return pref + rest_text.mid(m->groups[1].first, m->groups[1].second);
    // No municipality found: the coarser prefecture is returned, never the remaining text.
    return pref;
}

}  // namespace varrow::review
