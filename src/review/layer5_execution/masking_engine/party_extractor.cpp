/*
 * Scans the head of a contract for the places where it defines a label, and gathers the labels
 * with the names they stand for. Three patterns run one after another and share one set of seen
 * labels, so the first pass to meet a label settles its name and position. Names pass through
 * clean_entity_name before they are stored. The fixed word lists classify the labels, and two of
 * them also fill up the allowlist at the end.
 */
#include "review/layer5_execution/masking_engine/party_extractor.h"

#include <QSet>

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

namespace {

QStringList split_words(const char* words) {
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

const URegex& party_def_pat() {
    // Matches "株式会社青空（以下「甲」という）" with entity 株式会社青空 and label 甲. A name may start after と, which
    // is how the second party of "X社（以下「甲」という）とY社（以下「乙」という）" is found. It holds no blank, comma or
    // opening bracket.
    static const URegex re(QStringLiteral(
        "(?m)(?:^|[。、，,\\n・と])\\s*(?P<entity>(?:[^\\s（(「『。、，,]{2,60}?))\\s*(?:（|\\()\\s*"
        "以下\\s*[「『｢\\\"](?P<label>[^」』｣\\\"]{1,20})[」』｣\\\"]\\s*という\\s*(?:。|）|\\))"));
    return re;
}
const URegex& reverse_party_pat() {
    // The other order, "「甲」（株式会社青空）". The entity is matched lazily, so it ends at the first
    // closing bracket that follows at least two characters.
    static const URegex re(QStringLiteral(
        "(?m)[「『｢\\\"](?P<label>[^」』｣\\\"]{1,10})[」』｣\\\"]\\s*(?:（|\\()\\s*"
        "(?P<entity>.{2,60}?)\\s*(?:）|\\))"));
    return re;
}
const URegex& role_def_pat() {
    // Takes no name, so it also matches inside text the first pattern has taken; the set of seen
    // labels drops those repeats.
    static const URegex re(QStringLiteral(
        "(?m)以下\\s*[「『｢\\\"](?P<label>[^」』｣\\\"]{1,20})[」』｣\\\"]\\s*という"));
    return re;
}
const URegex& role_prefix_re() {
    // The separator is optional: 売主：株式会社青空 and 売主株式会社青空 both leave 株式会社青空.
    static const URegex re(
        QStringLiteral("^(?:委託者|受託者|売主|買主|貸主|借主|甲|乙)[・:：]?\\s*"));
    return re;
}

QString group_text(const CodeText& text, const UMatch& m, int index) {
    // An optional group that took no part in the match gives an empty string. CodeText::mid takes
    // start and end, not start and length as QString::mid does.
    if (!m.has_group(index)) return {};
    return text.mid(m.groups[index].first, m.groups[index].second);
}

// Keeps the first of equal entries and the order of the list, which a QSet alone would lose.
void dedupe(QStringList& list) {
    QSet<QString> seen;
    QStringList out;
    for (const QString& s : list)
        if (!seen.contains(s)) {
            seen.insert(s);
            out.append(s);
        }
    list = out;
}

}  // namespace

const QStringList& traditional_labels() {
    static const QStringList l = split_words("甲 乙 丙 丁 戊 己 庚 辛 壬 癸");
    return l;
}

const QStringList& known_role_names() {
    static const QStringList l = split_words(
        "甲 乙 丙 丁 借主 売主 買主 貸主 出資者 利用者 受任者 受託者 受領者 委任者 委託者 注文者 "
        "請負人 賃借人 賃貸人 運営者 開示者 雇用者 被雇用者 本ベンダー ライセンサー ライセンシー "
        "サービス提供者 本クライアント");
    return l;
}

const QStringList& structural_terms() {
    static const QStringList l = split_words(
        "本件 本書 本条 本項 本協定 本取引 本契約 本業務 本約款 本製品 本規約 本覚書 本合意書 "
        "本誓約書 本サービス 本システム 本ソフトウェア");
    return l;
}

// Takes off one role prefix, then strips both ends until nothing changes. "甲：株式会社青空と" loses 甲： to
// the prefix pattern and と to the particles, leaving 株式会社青空.
QString clean_entity_name(const QString& name) {
    QString s = name.trimmed();
    {
        const CodeText ct(s);
        if (const auto m = role_prefix_re().match_start(ct)) s = ct.mid(m->end, ct.size());
        s = s.trimmed();
    }
    static const QStringList joiners{QStringLiteral("と"),  QStringLiteral("及び"),
                                     QStringLiteral("および"), QStringLiteral("・"),
                                     QStringLiteral("、"),  QStringLiteral("，"),
                                     QStringLiteral("\n"),  QStringLiteral("\r"),
                                     QStringLiteral("）"),  QStringLiteral(")")};
    static const QStringList particles{QStringLiteral("は"), QStringLiteral("が"),
                                       QStringLiteral("の"), QStringLiteral("を"),
                                       QStringLiteral("に"), QStringLiteral("と")};
    // One removal can uncover another: "、と株式会社青空" loses 、 in the first round and と, which was
    // tried before 、, in the second. Each round shortens the string or ends the loop.
    for (;;) {
        const QString before = s;
        // The size check leaves a string that is nothing but a joiner as it is, so this step
        // cannot empty a name.
        for (const QString& j : joiners) {
            while (s.startsWith(j) && s.size() > j.size()) s = s.mid(j.size()).trimmed();
        }
        for (const QString& p : particles) {
            // A string of two characters keeps its ending, since the last one may belong to a
            // short name.
            if (s.endsWith(p) && s.size() > 2) s = s.left(s.size() - p.size()).trimmed();
        }
        if (s == before) break;
    }
    return s;
}

PartyExtractionResult extract_parties_full(const QString& text, int scan_limit) {
    PartyExtractionResult r;
    const CodeText full(text);
    // The limit counts code points, and a negative one gives an empty head. As the head starts at
    // 0, the offsets stored in the definitions hold for the full text too.
    const CodeText head(full.size() > scan_limit ? full.mid(0, std::max(0, scan_limit))
                                                 : full.str());
    QSet<QString> seen;
    // 甲 to 丁 are in the role list as well, so the flag decides: with it 甲 gives "甲", without it
    // "role". 戊 is in no other list and becomes "custom" without the flag.
    auto position_of = [](const QString& label, bool traditional_first) {
        if (traditional_first && traditional_labels().contains(label)) return label;
        if (known_role_names().contains(label)) return QStringLiteral("role");
        if (structural_terms().contains(label)) return QStringLiteral("structural");
        return QStringLiteral("custom");
    };

    {
        const URegex& re = party_def_pat();
        const int ge = re.group_index(QStringLiteral("entity"));
        const int gl = re.group_index(QStringLiteral("label"));
        for (const UMatch& m : re.find_all(head, true)) {
            const QString name = clean_entity_name(group_text(head, m, ge));
            const QString label = group_text(head, m, gl).trimmed();
            if (label.isEmpty() || seen.contains(label)) continue;
            // Marked before the name is checked, so a label whose name proves too short is not
            // given one by a later pass.
            seen.insert(label);
            const QString position = position_of(label, true);
            const bool named = name.size() >= 2;
            r.definitions.push_back(
                PartyDefinition{label, named ? name : QString(), position, m.start, m.end});
            r.allowlist_labels.append(label);
            if (!named) continue;
            r.all_entity_names.append(name);
            // A role label supplies the own side only while that list is empty. With 委託者 defined
            // first and 受託者 second, the first name goes to self_names and the second only to
            // all_entity_names.
            if (label == u"甲" || (position == u"role" && r.self_names.isEmpty()))
                r.self_names.append(name);
            else if (label == u"乙")
                r.counter_names.append(name);
        }
    }
    {
        // This pass assigns no sides, and a role label such as 委託者 is filed as "custom" here.
        const URegex& re = reverse_party_pat();
        const int ge = re.group_index(QStringLiteral("entity"));
        const int gl = re.group_index(QStringLiteral("label"));
        for (const UMatch& m : re.find_all(head, true)) {
            const QString label = group_text(head, m, gl).trimmed();
            const QString name = clean_entity_name(group_text(head, m, ge));
            if (label.isEmpty() || seen.contains(label)) continue;
            seen.insert(label);
            const QString position =
                traditional_labels().contains(label) ? label : QStringLiteral("custom");
            const bool named = name.size() >= 2;
            r.definitions.push_back(
                PartyDefinition{label, named ? name : QString(), position, m.start, m.end});
            r.allowlist_labels.append(label);
            if (named) r.all_entity_names.append(name);
        }
    }
    {
        // Picks up labels whose name the first pattern could not take, for example one with a
        // blank in it; the definition then has an empty entity_name.
        const URegex& re = role_def_pat();
        const int gl = re.group_index(QStringLiteral("label"));
        for (const UMatch& m : re.find_all(head, true)) {
            const QString label = group_text(head, m, gl).trimmed();
            if (label.isEmpty() || seen.contains(label)) continue;
            seen.insert(label);
            r.definitions.push_back(
                PartyDefinition{label, QString(), position_of(label, false), m.start, m.end});
            r.allowlist_labels.append(label);
        }
    }
    // These labels are allowed even if the text never defines them. Role names are not added here,
    // so they are listed only when a pass found them.
    for (const QString& l : traditional_labels())
        if (!r.allowlist_labels.contains(l)) r.allowlist_labels.append(l);
    for (const QString& l : structural_terms())
        if (!r.allowlist_labels.contains(l)) r.allowlist_labels.append(l);
    dedupe(r.allowlist_labels);
    dedupe(r.self_names);
    dedupe(r.counter_names);
    // One name may be defined under two labels, so it can be in the list twice.
    dedupe(r.all_entity_names);
    return r;
}

}  // namespace varrow::review
