// The example date of the tests and benchmarks: Tuesday, 14 September 1993,
// 09:05:07, standard time.
#pragma once

#include <ctime>

namespace test_support {

inline std::tm example_date()
{
    std::tm t{};
    t.tm_sec = 7;
    t.tm_min = 5;
    t.tm_hour = 9;
    t.tm_mday = 14;
    t.tm_mon = 8;
    t.tm_year = 93;
    t.tm_wday = 2;
    t.tm_yday = 256;
    t.tm_isdst = 0;
    return t;
}

// The same instant as a calendar time, read as UTC.
inline constexpr std::time_t EXAMPLE_INSTANT = 747997507;

}  // namespace test_support
