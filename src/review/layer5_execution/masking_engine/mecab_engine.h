#pragma once
// Named entities from MeCab with a UTF-8 IPAdic dictionary: person names (人名) become "PERSON",
// organisations (組織) "COMPANY"; places are not reported.
#include <QString>
#include <memory>

#include "review/layer5_execution/masking_engine/text_analyzer.h"

namespace varrow::review {

constexpr double kMecabPersonScore = 0.7;
constexpr double kMecabCompanyScore = 0.6;

// Whether this build has MeCab at all.
bool mecab_available();

// Opens the dictionary in `dicdir` (which must hold dicrc and sys.dic, in UTF-8). Throws
// util::Error when it cannot, or when the build has no MeCab.
std::shared_ptr<NlpEngine> open_mecab_engine(const QString& dicdir);

// One plain parse of the text, for the benchmark: the number of tokens. Throws like the above.
long long mecab_parse_only(const NlpEngine& engine, const QString& text);

}  // namespace varrow::review
