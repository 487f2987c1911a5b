#pragma once
// The table of fast patterns and the regex-only analyzer over it.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

struct FastPattern {
    const QString entity_type;
    const QString name;
    const QString regex;
    const double score = 0.0;
};

// The default patterns, in table order.
const std::vector<FastPattern>& default_patterns();

// The word lists the name, company and address patterns are built from, each kept here once.
// The 47 prefectures, where an address begins.
const QStringList& prefecture_names();
// Words after which a person's name is written in a table row or a signature block.
const QStringList& person_labels();
// Titles, honorifics and words such as 本人 that stand next to a name and are no part of it.
const QStringList& name_titles();
// The words by which a contract calls its parties; a company's name begins after them.
const QStringList& role_words();
// Conjunctions between two names, in kanji and in kana.
const QStringList& conjunctions();
// Words of running text that follow a particle after a company's name ("…のいずれか").
const QStringList& running_text_words();
// Words that say how a company is meant ("…名義", "…御中"); the name ends before them.
const QStringList& how_meant_words();

// A kanji as the name rules read one: the unified ideographs with their extensions and the
// compatibility ideographs (﨑, 𠮷), and 々, 〆 and ヶ.
bool is_name_kanji(char32_t c);
// The default pattern of that name; throws util::Error for an unknown name.
const FastPattern& default_pattern(const QString& name);
// An address written without its prefecture: a municipality of the list (entries with their
// prefecture in front, as the delivered list writes them) and its street part. None for an empty
// list.
std::optional<FastPattern> municipality_address_pattern(const QStringList& municipalities);

struct FastResult {
    int start = 0;
    int end = 0;
    QString entity_type;
    double score = 0.0;
    QString pattern;
    QString source = QStringLiteral("fast_regex");
};

// The matching rule that every pattern-based detector shares: matches from left to right, an
// empty match skipped, a match whose text is exactly an allow-list term skipped.
void for_each_pattern_match(const URegex& re, const CodeText& text,
                            const QSet<QString>& allow_list,
                            const std::function<void(int start, int end)>& on_match);

// Sorts by start, the longer first at equal starts, keeping the order among equals.
template <class T>
void sort_by_start_longest(std::vector<T>& items);

class FastRegexAnalyzer {
  public:
    // The default table when `patterns` is empty. Compiles every pattern here, once.
    explicit FastRegexAnalyzer(std::vector<FastPattern> patterns = {});

    std::vector<FastResult> analyze(const CodeText& text,
                                    const QStringList& allow_list = {}) const;
    std::vector<FastResult> analyze(const QString& text,
                                    const QStringList& allow_list = {}) const;

  private:
    std::vector<FastPattern> patterns_;
    std::vector<URegex> compiled_;
};

template <class T>
void sort_by_start_longest(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
        if (a.start != b.start) return a.start < b.start;
        return (a.end - a.start) > (b.end - b.start);
    });
}

}  // namespace varrow::review
