// The date formatter: renders a format text of % conversions against one
// broken-down time into an output region of limited size.
#pragma once

#include <cstddef>
#include <ctime>

namespace format {

// The zone abbreviations that %Z renders: `daylight` where the time's
// tm_isdst is positive, else `standard`. Neither is null.
struct ZoneNames {
    const char* standard;
    const char* daylight;
};

// Renders `format` (zero-terminated) against `time` into `output`, writing
// at most limit - 1 characters and then a terminator. Returns 0 when the room
// ran out while format characters were left unrendered, else the number of
// characters written. A limit of 0 writes nothing and returns 0.
std::size_t format_date(char* output, std::size_t limit, const char* format, const std::tm& time,
                        const ZoneNames& zones);

}  // namespace format
