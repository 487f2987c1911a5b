#pragma once
// The fast patterns packed as pattern recognizers for the optional analyzer.
#include <QStringList>
#include <memory>
#include <vector>

#include "review/layer5_execution/masking_engine/text_analyzer.h"

namespace varrow::review {

std::shared_ptr<PatternRecognizer> make_email_recognizer();
std::shared_ptr<PatternRecognizer> make_phone_recognizer();
std::shared_ptr<PatternRecognizer> make_postal_code_recognizer();
std::shared_ptr<PatternRecognizer> make_id_recognizer();
std::shared_ptr<PatternRecognizer> make_person_name_recognizer();
std::shared_ptr<PatternRecognizer> make_age_recognizer();
std::shared_ptr<PatternRecognizer> make_money_recognizer();
std::shared_ptr<PatternRecognizer> make_date_recognizer();
std::shared_ptr<PatternRecognizer> make_address_recognizer();
std::shared_ptr<PatternRecognizer> make_company_recognizer();
std::shared_ptr<PatternRecognizer> make_parties_recognizer();

// Addresses written without their prefecture, from the municipality list; none for an empty list.
std::shared_ptr<PatternRecognizer> make_municipality_address_recognizer(
    const QStringList& municipalities);

// The eleven, in the order the analyzer set-up registers them.
std::vector<std::shared_ptr<PatternRecognizer>> make_pattern_recognizers();

}  // namespace varrow::review
