/*
 * Lets callers work in code points while QRegularExpression works in UTF-16 units. CodeText cleans
 * the text and builds the offset tables once; URegex translates and compiles a pattern, matches it
 * against the UTF-16 string and converts every offset back through those tables. A match's offsets
 * therefore hold only for the CodeText it was found in.
 */
#include "review/layer5_execution/masking_engine/uregex.h"

#include <algorithm>

#include "util/errors.h"

namespace varrow::review {

namespace {

// Each lone surrogate is swapped one for one, so UTF-16 offsets into the caller's string stay
// valid in the cleaned copy.
QString sanitized(const QString& text) {
    QString out = text;
    const int n = out.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            // Steps over the low half, which would otherwise be taken for a lone surrogate on the
            // next turn.
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(0xFFFD);
        }
    }
    return out;
}

bool is_hex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

CodeText::CodeText(const QString& text) : text_(sanitized(text)) {
    const int n = text_.size();
    bool pairs = false;
    for (int i = 0; i < n; ++i) {
        if (text_.at(i).isHighSurrogate()) {
            pairs = true;
            break;
        }
    }
    // Empty tables make to_cp and to_u16 return their argument, so text without pairs needs no
    // tables at all.
    if (!pairs) {
        cp_size_ = n;
        return;
    }
    // One extra entry lets the exclusive end offset be converted. For "a", a surrogate pair and
    // "b", cp_of_u16_ becomes 0, 1, 1, 2, 3 and u16_of_cp_ becomes 0, 1, 3, 4.
    cp_of_u16_.resize(n + 1);
    u16_of_cp_.reserve(n + 1);
    int cp = 0;
    for (int i = 0; i < n; ++i) {
        cp_of_u16_[i] = cp;
        u16_of_cp_.push_back(i);
        if (text_.at(i).isHighSurrogate()) {
            cp_of_u16_[i + 1] = cp;  // inside a pair: counts as the pair's start
            ++i;
        }
        ++cp;
    }
    cp_of_u16_[n] = cp;
    u16_of_cp_.push_back(n);
    cp_size_ = cp;
}

QStringView CodeText::view(int start, int end) const {
    start = std::clamp(start, 0, cp_size_);
    // Clamping from start upwards turns a reversed range into an empty view. The view points into
    // this object's text and must not outlive it.
    end = std::clamp(end, start, cp_size_);
    const int a = to_u16(start);
    return QStringView(text_).mid(a, to_u16(end) - a);
}

QString CodeText::mid(int start, int end) const { return view(start, end).toString(); }

char32_t CodeText::at(int cp) const {
    if (cp < 0 || cp >= cp_size_) return 0;
    const int i = to_u16(cp);
    const QChar c = text_.at(i);
    if (c.isHighSurrogate() && i + 1 < text_.size())
        return QChar::surrogateToUcs4(c, text_.at(i + 1));
    return c.unicode();
}

QString URegex::translate(const QString& pattern) {
    QString out;
    out.reserve(pattern.size() + 16);
    const int n = pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != u'\\' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QChar next = pattern.at(i + 1);
        if (next == u'u' && i + 5 < n) {
            const QString hex = pattern.mid(i + 2, 4);
            bool all_hex = hex.size() == 4;
            for (QChar h : hex) all_hex = all_hex && is_hex(h);
            if (all_hex) {
                out.append(QStringLiteral("\\x{")).append(hex).append(u'}');
                // Five here and one from the loop pass the six characters of the escape.
                i += 5;
                continue;
            }
        }
        // Any other escape is kept whole, so "\\u" stays a backslash followed by "u".
        out.append(c).append(next);
        ++i;
    }
    return out;
}

// The Unicode option is what makes \d, \w and \s cover more than ASCII.
URegex::URegex(const QString& pattern)
    : pattern_(pattern),
      re_(translate(pattern), QRegularExpression::UseUnicodePropertiesOption) {
    if (!re_.isValid())
        throw util::Error(QStringLiteral("invalid expression %1: %2 at offset %3")
                              .arg(pattern, re_.errorString())
                              .arg(re_.patternErrorOffset()));
}

int URegex::group_index(const QString& name) const {
    // Qt lists the groups by number, with empty names for unnamed ones, so the position in the
    // list is the group index.
    const QStringList names = re_.namedCaptureGroups();
    return static_cast<int>(names.indexOf(name));
}

UMatch URegex::convert(const QRegularExpressionMatch& m, const CodeText& text, bool groups) const {
    UMatch u;
    u.start = text.to_cp(static_cast<int>(m.capturedStart(0)));
    u.end = text.to_cp(static_cast<int>(m.capturedEnd(0)));
    if (groups) {
        const int n = static_cast<int>(m.lastCapturedIndex());
        u.groups.reserve(re_.captureCount() + 1);
        for (int i = 0; i <= re_.captureCount(); ++i) {
            // Qt leaves trailing groups that took no part out of lastCapturedIndex, and gives
            // earlier ones a start of -1. For (a)|(b), matching "a" meets the first case for group
            // 2 and matching "b" the second for group 1.
            if (i > n || m.capturedStart(i) < 0) {
                u.groups.emplace_back(-1, -1);
            } else {
                u.groups.emplace_back(text.to_cp(static_cast<int>(m.capturedStart(i))),
                                      text.to_cp(static_cast<int>(m.capturedEnd(i))));
            }
        }
    } else {
        // Group 0 is filled even here, so has_group(0) holds for every match.
        u.groups.emplace_back(u.start, u.end);
    }
    return u;
}

std::vector<UMatch> URegex::find_all(const CodeText& text, bool groups) const {
    std::vector<UMatch> out;
    auto it = re_.globalMatch(text.str());
    while (it.hasNext()) out.push_back(convert(it.next(), text, groups));
    return out;
}

std::optional<UMatch> URegex::search(const CodeText& text) const {
    const auto m = re_.match(text.str());
    if (!m.hasMatch()) return std::nullopt;
    return convert(m, text, true);
}

std::optional<UMatch> URegex::match_start(const CodeText& text) const {
    // Only the start is anchored: \d+ on "12ab" matches "12", and on "ab12" nothing.
    const auto m = re_.match(text.str(), 0, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return std::nullopt;
    return convert(m, text, true);
}

// CodeText::at gives 0 outside the text, which is no word character, so the text's edges act as
// word boundaries.
bool is_word_char(char32_t cp) {
    return cp == U'_' || QChar::isLetterOrNumber(cp);
}

}  // namespace varrow::review
