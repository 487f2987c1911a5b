#pragma once
// Test names made from the text of a parameterised case: letters, digits and underscores only,
// every other character (blanks, punctuation, each byte of a non-ASCII letter) an underscore.
#include <cctype>
#include <ostream>
#include <string>

namespace varrow::testing {

inline std::string test_name_of(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

// A case's name in test listings, in place of its bytes (for a PrintTo beside the case).
template <typename Case>
void print_case_name(const Case& c, std::ostream* os) {
    if constexpr (requires { c.name.toStdString(); })
        *os << c.name.toStdString();
    else
        *os << c.name;
}

}  // namespace varrow::testing
