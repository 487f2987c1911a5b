#pragma once
// Money-context and allowlist rules of the masking engine.
#include <QSet>
#include <QString>
#include <QStringList>

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

// Words that make a nearby number an amount of money, in order.
const QStringList& money_ctx_words();

// Whether a money context word occurs within `window` code points around [start, end).
bool has_money_context(const CodeText& text, int start, int end, int window = 12);
bool has_money_context(const QString& text, int start, int end, int window = 12);

// The term, normalised, equals a normalised entry of the list; an empty term never does.
bool in_list(const QString& term, const QStringList& allowlist);

// The same test against a list normalised once (normalize_term of every entry).
class NormalizedList {
  public:
    explicit NormalizedList(const QStringList& entries);
    bool contains(const QString& term) const;

  private:
    QSet<QString> entries_;
};

}  // namespace varrow::review
