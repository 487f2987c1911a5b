/*
 * Builds the pattern recognizers that the analyzer runs, each pairing one entity type with the
 * expressions that find it. The factories hand a type and a list of pattern names to one helper,
 * which copies name, expression and score out of the shared pattern table into a new recognizer.
 * The municipality recognizer is built from a list given at run time instead, so it is kept out of
 * the fixed set and has to be added separately.
 */
#include "review/layer5_execution/masking_engine/recognizers.h"

#include "review/layer5_execution/masking_engine/fast_regex.h"

namespace varrow::review {

namespace {
std::shared_ptr<PatternRecognizer> from_table(const QString& entity_type,
                                              std::initializer_list<const char*> names) {
    std::vector<Pattern> patterns;
    for (const char* name : names) {
        // The names are keys into the fast patterns' table, so a pattern renamed there has to be
        // renamed in the lists below too.
        const FastPattern& p = default_pattern(QString::fromLatin1(name));
        patterns.push_back(Pattern{p.name, p.regex, p.score});
    }
    // The recognizer compiles every expression here, so one that does not compile throws
    // util::Error from the factory call.
    return std::make_shared<PatternRecognizer>(entity_type, std::move(patterns));
}
}  // namespace

std::shared_ptr<PatternRecognizer> make_email_recognizer() {
    return from_table(QStringLiteral("EMAIL"), {"email_regex"});
}
std::shared_ptr<PatternRecognizer> make_phone_recognizer() {
    return from_table(QStringLiteral("PHONE"), {"phone_regex"});
}
// Postal codes share the type ID with the identifiers and ages below, so a finding does not tell
// these three apart by type.
std::shared_ptr<PatternRecognizer> make_postal_code_recognizer() {
    return from_table(QStringLiteral("ID"), {"jp_postal"});
}
std::shared_ptr<PatternRecognizer> make_id_recognizer() {
    return from_table(QStringLiteral("ID"),
                      {"compact_id", "hyphenated_id", "twelve_digit_id", "insurance_number"});
}
// The analyzer looks for further places of every PERSON finding of two or more code points, so one
// match here can mark the same name throughout the text.
std::shared_ptr<PatternRecognizer> make_person_name_recognizer() {
    return from_table(QStringLiteral("PERSON"),
                      {"jp_name_line_with_space", "person_after_label", "tanto_single_surname",
                       "tanto_single_surname_paren", "tanto_single_surname_fwparen"});
}
std::shared_ptr<PatternRecognizer> make_age_recognizer() {
    return from_table(QStringLiteral("ID"),
                      {"age_after_colon", "age_standalone_line_before_gender"});
}
std::shared_ptr<PatternRecognizer> make_money_recognizer() {
    return from_table(QStringLiteral("MONEY"), {"money_amount"});
}
std::shared_ptr<PatternRecognizer> make_date_recognizer() {
    return from_table(QStringLiteral("DATE"), {"ymd", "wareki"});
}
std::shared_ptr<PatternRecognizer> make_address_recognizer() {
    return from_table(QStringLiteral("ADDRESS"), {"addr_hint"});
}
std::shared_ptr<PatternRecognizer> make_company_recognizer() {
    return from_table(QStringLiteral("COMPANY"), {"kabushiki_1", "kabushiki_2", "abbr"});
}
std::shared_ptr<PatternRecognizer> make_parties_recognizer() {
    return from_table(QStringLiteral("PARTIES"), {"parties"});
}

std::shared_ptr<PatternRecognizer> make_municipality_address_recognizer(
    const QStringList& municipalities) {
    const auto p = municipality_address_pattern(municipalities);
    // Callers must test for null before registering the result, since
    // RecognizerRegistry::add_recognizer throws on it.
    if (!p) return nullptr;
    return std::make_shared<PatternRecognizer>(p->entity_type,
                                               std::vector<Pattern>{{p->name, p->regex, p->score}});
}

// The order carries through to the findings, and between equal scores for the same name the
// analyzer keeps the earlier one. Each call builds and compiles a new set.
std::vector<std::shared_ptr<PatternRecognizer>> make_pattern_recognizers() {
    return {make_email_recognizer(),   make_phone_recognizer(),       make_postal_code_recognizer(),
            make_id_recognizer(),      make_person_name_recognizer(), make_age_recognizer(),
            make_money_recognizer(),   make_date_recognizer(),        make_address_recognizer(),
            make_company_recognizer(), make_parties_recognizer()};
}

}  // namespace varrow::review
