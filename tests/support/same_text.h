// Comparison of two texts that stays readable when they are long: a
// mismatch of short texts shows both, one of long texts shows their lengths
// and a few bytes around the first place where they differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

// For EXPECT_PRED_FORMAT2(test_support::same_text, actual, expected).
inline ::testing::AssertionResult same_text(const char* actual_expression, const char* expected_expression,
                                            const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    constexpr std::size_t SHOWN_WHOLE = 200;  // texts up to this length are shown as they are
    constexpr std::size_t AROUND = 16;        // bytes shown on each side of the first difference
    auto failure = ::testing::AssertionFailure();
    failure << actual_expression << " differs from " << expected_expression;
    if (actual.size() <= SHOWN_WHOLE && expected.size() <= SHOWN_WHOLE)
        return failure << "\n  actual:   " << ::testing::PrintToString(actual)
                       << "\n  expected: " << ::testing::PrintToString(expected);
    const std::size_t common = std::min(actual.size(), expected.size());
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common), expected.begin())
            .first -
        actual.begin());
    const std::size_t from = at > AROUND ? at - AROUND : 0;
    auto excerpt = [&](const std::string& text) {
        return ::testing::PrintToString(text.substr(std::min(from, text.size()), 2 * AROUND));
    };
    return failure << "\n  lengths " << actual.size() << " and " << expected.size()
                   << ", first difference at byte " << at << "\n  actual from byte " << from << ":   "
                   << excerpt(actual) << "\n  expected from byte " << from << ": " << excerpt(expected);
}

}  // namespace test_support
