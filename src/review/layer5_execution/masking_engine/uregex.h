#pragma once
// Regular expressions with the matching rules the masking detectors are written for: Unicode
// classes (\d, \w, \s cover every script), \uXXXX escapes, offsets counted in code points and
// left-to-right non-overlapping matches. A thin layer over QRegularExpression.
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace varrow::review {

// A text together with its code point offsets, computed once. Lone surrogates are replaced by
// U+FFFD (same length in both counts), so every text can be matched and written out as UTF-8.
class CodeText {
  public:
    CodeText() = default;
    explicit CodeText(const QString& text);

    const QString& str() const { return text_; }
    // Length in code points.
    int size() const { return cp_size_; }
    bool empty() const { return cp_size_ == 0; }
    // Offset conversions; both accept the end offset.
    int to_cp(int u16) const { return cp_of_u16_.empty() ? u16 : cp_of_u16_[u16]; }
    int to_u16(int cp) const { return u16_of_cp_.empty() ? cp : u16_of_cp_[cp]; }
    // The code points [start, end) as text; offsets are clamped to the text.
    QString mid(int start, int end) const;
    QStringView view(int start, int end) const;
    // The code point at `cp` (0 past the end).
    char32_t at(int cp) const;

  private:
    QString text_;
    int cp_size_ = 0;
    // Empty while the text has no surrogate pairs: offsets are then the same in both counts.
    std::vector<int> cp_of_u16_;
    std::vector<int> u16_of_cp_;
};

// One match: the whole match and every group, in code points; a group that took no part is
// (-1, -1).
struct UMatch {
    int start = -1;
    int end = -1;
    std::vector<std::pair<int, int>> groups;  // index 0 is the whole match
    int length() const { return end - start; }
    bool has_group(int i) const {
        return i >= 0 && i < static_cast<int>(groups.size()) && groups[i].first >= 0;
    }
};

class URegex {
  public:
    // Throws util::Error naming the pattern's fault (never a subject text) when it does not
    // compile.
    explicit URegex(const QString& pattern);

    const QString& pattern() const { return pattern_; }
    // Index of a named group, -1 when there is none of that name.
    int group_index(const QString& name) const;

    // Every match from left to right; matches do not overlap and an empty match never repeats
    // at the same place. With `groups` false only the whole match is recorded.
    std::vector<UMatch> find_all(const CodeText& text, bool groups = false) const;
    // The first match anywhere.
    std::optional<UMatch> search(const CodeText& text) const;
    // A match that begins at the start of the text.
    std::optional<UMatch> match_start(const CodeText& text) const;

    // The pattern as handed to the engine: \uXXXX written as \x{XXXX}.
    static QString translate(const QString& pattern);

  private:
    UMatch convert(const QRegularExpressionMatch& m, const CodeText& text, bool groups) const;
    QString pattern_;
    QRegularExpression re_;
};

// The code point is a word character as \w sees it: a letter or digit of any script, or "_".
bool is_word_char(char32_t cp);

}  // namespace varrow::review
