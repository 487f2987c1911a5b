/*
 * Suggests registering a case as sensitive by comparing its contract type and texts with the
 * configured lists, ignoring case; the result carries the matches that reason() turns into a
 * sentence.
 */
#include "intake/sensitivity.h"

namespace varrow::intake {

QString SuggestResult::reason() const {
    QStringList parts;
    if (matched_by_type)
        parts << QStringLiteral("契約類型「") + contract_type + QStringLiteral("」");
    if (!matched_keywords.isEmpty())
        parts << QStringLiteral("キーワード: ") + matched_keywords.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("、"));
}

SuggestResult check_sensitivity(const AppConfig& cfg, const QString& contract_type,
                                const QString& title, const QString& counterparty,
                                const QString& note) {
    SuggestResult r;
    const QString type = contract_type.toLower();
    // The type has to match whole, unlike the keywords below, and one hit is enough.
    for (const QString& t : cfg.sensitivity_types) {
        if (t.toLower() == type) {
            r.matched_by_type = true;
            r.contract_type = contract_type;
            break;
        }
    }
    // The spaces stop a keyword from matching across two fields: a title ending in "a" before a
    // counterparty starting with "b" does not contain "ab".
    const QString text = (title + u' ' + counterparty + u' ' + note).toLower();
    for (const QString& kw : cfg.sensitivity_keywords)
        if (text.contains(kw.toLower())) r.matched_keywords << kw;
    r.is_suggested = r.matched_by_type || !r.matched_keywords.isEmpty();
    return r;
}

}  // namespace varrow::intake
