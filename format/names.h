// The constant name tables of the date formatter: day, month and meridiem
// names, indexed by the fields of the broken-down time.
#pragma once

#include <array>

namespace format {

inline constexpr std::array<const char*, 7> SHORT_DAY_NAMES = {"Sun", "Mon", "Tue", "Wed",
                                                               "Thu", "Fri", "Sat"};
inline constexpr std::array<const char*, 7> FULL_DAY_NAMES = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                              "Thursday", "Friday", "Saturday"};

inline constexpr std::array<const char*, 12> SHORT_MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<const char*, 12> FULL_MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Indexed by the hour divided by 12.
inline constexpr std::array<const char*, 2> MERIDIEM_NAMES = {"AM", "PM"};

// What a name conversion gives for an index outside its table; the clock
// never delivers such a field.
inline constexpr const char* UNKNOWN_NAME = "?";

template <std::size_t N>
constexpr const char* name_at(const std::array<const char*, N>& table, long long index)
{
    return index >= 0 && index < static_cast<long long>(N) ? table[static_cast<std::size_t>(index)]
                                                           : UNKNOWN_NAME;
}

}  // namespace format
