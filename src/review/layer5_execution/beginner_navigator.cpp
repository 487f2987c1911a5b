/*
 * Picks the guide tips that apply to a case's tags and scores contract text against keyword rules.
 * The constructor loads the guide mapping once, and the lookups read it without changing it. The
 * scoring is static and uses only the text and the rule passed in, so it works without any loaded
 * guides.
 */
#include "review/layer5_execution/beginner_navigator.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "util/errors.h"

namespace varrow::review {

namespace {

QStringList words_of(const Json& list) {
    QStringList out;
    for (const Json& w : list_or_empty(list)) out << text_of(w);
    return out;
}

}  // namespace

BeginnerNavigator::BeginnerNavigator(const QString& guide_path) {
    const QString path =
        guide_path.isEmpty() ? layer3_rule_path(QStringLiteral("check_guides.yaml")) : guide_path;
    // Tested first because load_template throws for a missing path, while a missing guide file is
    // allowed here.
    if (!QFileInfo::exists(path)) return;
    const Json document = load_template(path);
    if (!document.is_object())
        throw util::Error(QStringLiteral("チェックガイドファイルがマッピングではありません: %1")
                              .arg(QDir::toNativeSeparators(path)));
    const Json& guides = member(document, "check_guides");
    if (guides.is_object()) guides_ = guides;
}

QList<GuideEntry> BeginnerNavigator::get_guides_for_tags(const QStringList& tag_keys) const {
    QList<GuideEntry> out;
    if (!guides_.is_object()) return out;
    // Shared by all tags of the call: a tip listed under two tags appears under the earlier one,
    // and "default", coming last, adds only what is left.
    QSet<QString> shown;
    QStringList keys = tag_keys;
    keys << QStringLiteral("default");
    for (const QString& key : keys) {
        const Json& block = member(guides_, key.toStdString().c_str());
        if (!block.is_object()) continue;
        GuideEntry entry;
        entry.tag_key = key;
        entry.title = text_of(member(block, "title"));
        entry.description = text_of(member(block, "description"));
        for (const Json& tip : list_or_empty(member(block, "tips"))) {
            if (!tip.is_object() || !tip.contains("id"))
                throw util::Error(QStringLiteral("チェックガイド '%1' に id のないヒントがあります").arg(key));
            const QString id = text_of(member(tip, "id"));
            if (shown.contains(id)) continue;
            shown.insert(id);
            entry.tips.append(tip);
        }
        // A block whose tips were all shown earlier drops out together with its title and
        // description.
        if (!entry.tips.isEmpty()) out.append(entry);
    }
    return out;
}

TextScore BeginnerNavigator::score_text(const QString& text, const Json& rule) {
    TextScore s;
    if (text.isEmpty() || !truthy(rule)) return s;
    s.text = text;
    for (const QString& w : words_of(member(rule, "must")))
        if (text.contains(w)) s.must_hits << w;
    for (const QString& w : words_of(member(rule, "should")))
        if (text.contains(w)) s.should_hits << w;
    // Repeats of a word in the text add nothing. One must and one should word give 3 + 1 = 4, so
    // "Yes", or "Review" with a negation; a lone must word gives 3, "Review"; a lone should word
    // gives 1, "No".
    s.score = 3 * static_cast<int>(s.must_hits.size()) + static_cast<int>(s.should_hits.size());
    if (s.score == 0) return s;
    // A rule's own list replaces the default words instead of adding to them, so an empty list
    // switches the negation test off.
    const QStringList negation =
        rule.contains("negation") ? words_of(member(rule, "negation")) : DEFAULT_NEGATION_WORDS;
    for (const QString& w : negation)
        if (text.contains(w)) {
            s.has_negation = true;
            break;
        }
    if (s.score >= 4)
        s.decision = s.has_negation ? QStringLiteral("Review") : QStringLiteral("Yes");
    else if (s.score >= 2)
        s.decision = QStringLiteral("Review");
    else
        s.decision = QStringLiteral("No");
    return s;
}

}  // namespace varrow::review
