/*
 * Decides whether a span stands near a word about money and whether a term is on an allowlist. The
 * money test searches a widened slice of the text for fixed words, while the allowlist test
 * compares normalised forms through a set.
 */
#include "review/layer5_execution/masking_engine/text_rules.h"

#include "review/layer5_execution/masking_engine/normalize.h"

namespace varrow::review {

const QStringList& money_ctx_words() {
    static const QStringList words{
        QStringLiteral("円"),     QStringLiteral("¥"),     QStringLiteral("￥"),
        QStringLiteral("税込"),   QStringLiteral("税抜"),   QStringLiteral("合計"),
        QStringLiteral("総額"),   QStringLiteral("対価"),   QStringLiteral("報酬"),
        QStringLiteral("単価"),   QStringLiteral("金額"),   QStringLiteral("支払"),
        QStringLiteral("請求"),   QStringLiteral("入金"),   QStringLiteral("振込"),
        QStringLiteral("売買代金"), QStringLiteral("委託料"), QStringLiteral("利用料"),
        QStringLiteral("料金")};
    return words;
}

// With the default window of 12, a span [20, 25) is searched as [8, 37), cut to the text's ends.
// The span itself is included, and a word must lie wholly inside the slice to count.
bool has_money_context(const CodeText& text, int start, int end, int window) {
    const int from = std::max(0, start - window);
    const int to = std::min(text.size(), end + window);
    const QStringView around = text.view(from, to);
    for (const QString& w : money_ctx_words())
        if (around.contains(w)) return true;
    return false;
}

bool has_money_context(const QString& text, int start, int end, int window) {
    return has_money_context(CodeText(text), start, end, window);
}

NormalizedList::NormalizedList(const QStringList& entries) {
    for (const QString& e : entries) entries_.insert(normalize_term(e));
}

bool NormalizedList::contains(const QString& term) const {
    const QString n = normalize_term(term);
    // The empty check comes first because an entry that normalises to nothing may be in the set.
    return !n.isEmpty() && entries_.contains(n);
}

// Normalises the whole list on each call; keep a NormalizedList when testing many terms.
bool in_list(const QString& term, const QStringList& allowlist) {
    return NormalizedList(allowlist).contains(term);
}

}  // namespace varrow::review
