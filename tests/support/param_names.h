#pragma once
// Test names made from the text of a parameterised case: letters, digits and underscores only,
// every other character (blanks, punctuation, each byte of a non-ASCII letter) an underscore.
#include <cctype>
#include <string>

namespace varrow::testing {

inline std::string test_name_of(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

}  // namespace varrow::testing
