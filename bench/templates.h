// The templates the benchmarks measure: the road line of a log, and a large
// text that repeats it with a line of prose, to about 62,000 characters of
// format text (a quarter of that for the smaller one).
#pragma once

#include <string>

namespace bench {

inline const std::string ROAD_TEMPLATE = "&a &d-&b-&Y &H:&M &1 &%COMSPEC\n";

inline std::string large_template(std::size_t size)
{
    const std::string block =
        ROAD_TEMPLATE + "Backup of the file server finished; the report lies in the share, as usual.\n";
    std::string text;
    while (text.size() < size)
        text += block;
    text.resize(size);
    return text;
}

// Template sizes whose format texts come to about 62,000 and 15,500 characters.
inline constexpr std::size_t LARGE_SIZE = 59000;
inline constexpr std::size_t QUARTER_SIZE = 14750;

}  // namespace bench
