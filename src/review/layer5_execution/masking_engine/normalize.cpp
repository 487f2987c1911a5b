/*
 * Folds compatibility characters before collapsing blanks, so an ideographic space is collapsed
 * and trimmed too.
 */
#include "review/layer5_execution/masking_engine/normalize.h"

namespace varrow::review {

QString nfkc(const QString& text) { return text.normalized(QString::NormalizationForm_KC); }

QString normalize_term(const QString& text) { return nfkc(text).simplified(); }

}  // namespace varrow::review
