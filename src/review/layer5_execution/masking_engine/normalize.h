#pragma once
// The one text normalisation that the allowlist and the stable labels compare by.
#include <QString>

namespace varrow::review {

// Unicode NFKC: full-width letters and digits become ASCII, the ideographic space a blank.
QString nfkc(const QString& text);
// nfkc, every run of white space made one blank, then trimmed.
QString normalize_term(const QString& text);

}  // namespace varrow::review
