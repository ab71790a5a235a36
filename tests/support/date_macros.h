// The letters of the date macros, each `&x` of which the translator turns
// into the conversion `%x`: written once here for every test that lists
// them, so that a new macro is added to the tests in one place.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

inline constexpr std::string_view DATE_MACRO_LETTERS = "aAbBdHIjmMpSyY";

// Each letter of DATE_MACRO_LETTERS after `introducer`: "&a&A..." or "%a%A...".
inline std::string each_date_macro(char introducer)
{
    std::string text;
    for (char letter : DATE_MACRO_LETTERS)
        text.append(1, introducer).append(1, letter);
    return text;
}

}  // namespace test_support
