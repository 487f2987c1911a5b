/*
 * Turns word-list files into recognizers that report each dictionary term found in a text. A file
 * is read into terms, the terms are sorted longest first, and the constructor builds both an
 * equivalent expression and a trie from them. Scanning walks the trie alone and takes just the
 * score from the stored pattern, so the matching rules in the expression and in the scan have to
 * be changed together. Scanning works in UTF-16 units, while results carry code point positions.
 */
#include "review/layer5_execution/masking_engine/dict_recognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "util/errors.h"

namespace varrow::review {

QStringList load_list(const QString& path, int max_terms) {
    QStringList out;
    QFile f(path);
    if (!QFileInfo::exists(path)) return out;
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly))
        throw util::Error(QStringLiteral("cannot read word list %1: %2")
                              .arg(path, QFileInfo(path).isDir() ? QStringLiteral("is a folder")
                                                                 : f.errorString()));
    QString content = QString::fromUtf8(f.readAll());
    // Trimming does not remove a byte-order mark, so it would stay glued to the first term and
    // keep it from matching.
    if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
    for (const QStringView line : QStringView(content).split(u'\n')) {
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#')) continue;
        // The limit counts kept terms, not lines, so comments and blanks use none of it; 0 gives
        // an empty list.
        if (max_terms >= 0 && out.size() >= max_terms) break;
        out.append(t.toString());
    }
    return out;
}

QString dict_expression(const QStringList& terms, bool use_boundaries) {
    QStringList escaped;
    escaped.reserve(terms.size());
    for (const QString& t : terms) escaped.append(QRegularExpression::escape(t));
    const QString joined = escaped.join(u'|');
    return use_boundaries ? QStringLiteral("(?<!\\w)(") + joined + QStringLiteral(")(?!\\w)")
                          : QStringLiteral("(") + joined + QStringLiteral(")");
}

namespace {
QStringList longest_first(QStringList terms) {
    // The stable sort leaves terms of equal length in their file order.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return terms;
}
}  // namespace

DictRecognizer::DictRecognizer(QString entity_type, QStringList terms, double score, QString name,
                               bool use_boundaries)
    : EntityRecognizer(entity_type,
                       name.isEmpty() ? QStringLiteral("DICT_") + entity_type : std::move(name),
                       QStringLiteral("ja")),
      terms_(longest_first(std::move(terms))),
      use_boundaries_(use_boundaries) {
    // This single entry must exist before any scan, which reads its score through front().
    patterns_.push_back(Pattern{QStringLiteral("dict_") + entity_type,
                                dict_expression(terms_, use_boundaries_), score});
    // Node 0 is the root, and a node's number is its index in terminal_, so the current size is
    // the next free number. "AB" and "AC" share node 1 for "A", then end at nodes 2 and 3.
    terminal_.push_back(false);
    for (const QString& term : terms_) {
        int node = 0;
        for (QChar c : term) {
            // A UTF-16 unit fills the low 16 bits exactly, so keys of different nodes cannot
            // collide: "B" (0x42) after node 1 gives 0x10042.
            const quint64 key = (static_cast<quint64>(node) << 16) | c.unicode();
            auto it = edges_.constFind(key);
            if (it == edges_.constEnd()) {
                const int child = static_cast<int>(terminal_.size());
                terminal_.push_back(false);
                edges_.insert(key, child);
                node = child;
            } else {
                node = it.value();
            }
        }
        terminal_[node] = true;
    }
}

std::vector<RecognizerResult> DictRecognizer::analyze(const CodeText& text,
                                                      const QSet<QString>& allow_list) const {
    std::vector<RecognizerResult> out;
    const QString& s = text.str();
    const int n = static_cast<int>(s.size());
    const double score = patterns_.front().score;
    std::vector<int> ends;
    auto cp_at = [&](int i) -> char32_t {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < n) return QChar::surrogateToUcs4(c, s.at(i + 1));
        return c.unicode();
    };
    auto cp_before = [&](int i) -> char32_t {
        const QChar c = s.at(i - 1);
        if (c.isLowSurrogate() && i >= 2) return QChar::surrogateToUcs4(s.at(i - 2), c);
        return c.unicode();
    };
    int pos = 0;
    while (pos < n) {
        // A surrogate pair is stepped over whole, so no match starts in its middle.
        const int step = s.at(pos).isHighSurrogate() && pos + 1 < n ? 2 : 1;
        if (use_boundaries_ && pos > 0 && is_word_char(cp_before(pos))) {
            pos += step;
            continue;
        }
        ends.clear();
        int node = 0;
        for (int i = pos; i < n; ++i) {
            auto it = edges_.constFind((static_cast<quint64>(node) << 16) | s.at(i).unicode());
            if (it == edges_.constEnd()) break;
            node = it.value();
            if (terminal_[node]) ends.push_back(i + 1);
        }
        int found = -1;
        // Ends were collected shortest first, so walking back tries the longest term first and
        // falls back when its right boundary fails. With terms "A-B" and "A", the text "A-BC"
        // rejects end 3 before "C" and accepts end 1 before "-".
        for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
            if (!use_boundaries_ || *e >= n || !is_word_char(cp_at(*e))) {
                found = *e;
                break;
            }
        }
        if (found < 0) {
            pos += step;
            continue;
        }
        const int start = text.to_cp(pos);
        const int end = text.to_cp(found);
        if (allow_list.isEmpty() || !allow_list.contains(s.mid(pos, found - pos)))
            out.push_back(RecognizerResult{start, end, entity_type(), score, name()});
        // An allowed term is consumed too, so shorter terms inside it are not reported; matches
        // never overlap.
        pos = found;
    }
    return out;
}

std::shared_ptr<DictRecognizer> make_dict_recognizer(const QString& entity_type,
                                                     const QString& path, double score,
                                                     const QString& name, bool use_boundaries) {
    // The cap applies in file order, before sorting, so terms past it are dropped whatever their
    // length.
    QStringList terms = load_list(path, kMaxDictTerms);
    if (terms.isEmpty()) return nullptr;
    return std::make_shared<DictRecognizer>(entity_type, std::move(terms), score, name,
                                            use_boundaries);
}

std::vector<std::shared_ptr<DictRecognizer>> build_custom_dict_recognizers(
    const QString& dict_dir) {
    std::vector<std::shared_ptr<DictRecognizer>> out;
    if (auto company = make_dict_recognizer(
            QStringLiteral("COMPANY"), dict_dir + QStringLiteral("/custom_companies.txt"), 0.995,
            QStringLiteral("CUSTOM_COMPANY_DICT"), true))
        out.push_back(std::move(company));
    // Keywords are matched without boundaries, so they are also found inside longer words, unlike
    // companies.
    if (auto keyword = make_dict_recognizer(
            QStringLiteral("KEYWORD"), dict_dir + QStringLiteral("/custom_keywords.txt"), 0.99,
            QStringLiteral("CUSTOM_KEYWORD_DICT"), false))
        out.push_back(std::move(keyword));
    return out;
}

}  // namespace varrow::review
