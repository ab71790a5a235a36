// Local-time conversions of the tests' own, handed to an in-process run in
// place of the system's, so that no test sets the process's TZ: UTC, and a
// made-up zone that is UTC too but marks April to September as daylight
// time, named "AAA" in standard and "BBB" in daylight time.
#pragma once

#include <ctime>

namespace test_support {

// `instant` as UTC; false when it has no date a `tm` holds.
inline bool utc_time(std::time_t instant, std::tm& local)
{
#ifdef _WIN32
    return gmtime_s(&local, &instant) == 0;
#else
    return gmtime_r(&instant, &local) != nullptr;
#endif
}

inline const char* utc_zone_name(bool)
{
    return "UTC";
}

inline bool summer_daylight_time(std::time_t instant, std::tm& local)
{
    if (!utc_time(instant, local))
        return false;
    local.tm_isdst = local.tm_mon >= 3 && local.tm_mon <= 8 ? 1 : 0;
    return true;
}

inline const char* summer_daylight_zone_name(bool daylight)
{
    return daylight ? "BBB" : "AAA";
}

}  // namespace test_support
