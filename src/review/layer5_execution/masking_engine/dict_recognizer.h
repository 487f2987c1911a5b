#pragma once
// Company and keyword dictionaries for the analyzer, and the reader of every word list.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "review/layer5_execution/masking_engine/text_analyzer.h"

namespace varrow::review {

constexpr int kMaxDictTerms = 50000;

// The file read as UTF-8, line by line, each line trimmed; blank lines and lines beginning with
// "#" skipped; a leading byte-order mark ignored. A missing file gives no terms; a file that
// exists but cannot be read throws util::Error. `max_terms` < 0 reads every term.
QStringList load_list(const QString& path, int max_terms = -1);

// Finds the terms of a dictionary as the alternation of its terms, longest first, would: at each
// position the longest term whose boundaries hold, then on after it. A trie keeps this linear in
// the text however many terms there are.
class DictRecognizer : public EntityRecognizer {
  public:
    DictRecognizer(QString entity_type, QStringList terms, double score, QString name,
                   bool use_boundaries);
    const std::vector<Pattern>& patterns() const override { return patterns_; }
    std::vector<RecognizerResult> analyze(const CodeText& text,
                                          const QSet<QString>& allow_list) const override;
    const QStringList& terms() const { return terms_; }

  private:
    QStringList terms_;  // longest first
    bool use_boundaries_;
    std::vector<Pattern> patterns_;
    QHash<quint64, int> edges_;  // (node << 16 | UTF-16 unit) -> child node
    std::vector<bool> terminal_;
};

// The alternation of the terms as an expression, with or without word boundaries.
QString dict_expression(const QStringList& terms_longest_first, bool use_boundaries);

// A recognizer over the file's terms (at most 50,000), or none when it gives no terms.
std::shared_ptr<DictRecognizer> make_dict_recognizer(const QString& entity_type,
                                                     const QString& path, double score = 0.99,
                                                     const QString& name = {},
                                                     bool use_boundaries = true);

// The company dictionary, then the keyword dictionary, each only when its file gives terms.
std::vector<std::shared_ptr<DictRecognizer>> build_custom_dict_recognizers(const QString& dict_dir);

}  // namespace varrow::review
