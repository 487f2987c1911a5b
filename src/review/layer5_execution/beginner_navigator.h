#pragma once
// Check guides for inexperienced reviewers: the tips of check_guides.yaml for a case's active
// tags, and the keyword score of a contract paragraph against a tip's rule.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "review/layer5_execution/document_inputs.h"

namespace varrow::review {

inline const QStringList DEFAULT_NEGATION_WORDS = {
    QStringLiteral("ただし"),   QStringLiteral("但し"),   QStringLiteral("除く"),
    QStringLiteral("この限りでない"), QStringLiteral("妨げない"), QStringLiteral("負わない"),
    QStringLiteral("しない"),   QStringLiteral("適用しない"), QStringLiteral("例外")};

struct GuideEntry {
    QString tag_key;
    QString title;
    QString description;
    QList<Json> tips;  // the tip mappings, in file order
};

struct TextScore {
    int score = 0;
    QString decision = QStringLiteral("No");  // "Yes", "Review" or "No"
    bool has_negation = false;
    QStringList must_hits;
    QStringList should_hits;
    std::optional<QString> text;  // absent for an empty text or rule
};

class BeginnerNavigator {
  public:
    // Reads the guide file once (check_guides.yaml by default); a missing file gives no guides.
    // Throws util::Error when the file is not valid YAML or its top level is not a mapping.
    explicit BeginnerNavigator(const QString& guide_path = QString());

    // The guides of the active tags, then of "default"; each tip shown once per call. Throws
    // util::Error for a tip without `id`.
    QList<GuideEntry> get_guides_for_tags(const QStringList& tag_keys) const;

    static TextScore score_text(const QString& text, const Json& rule);

  private:
    Json guides_;  // the `check_guides` mapping, null when there is none
};

}  // namespace varrow::review
