// The program's exit statuses.
#pragma once

namespace driver {

inline constexpr int EXIT_OK = 0;           // the text was rendered and written
inline constexpr int EXIT_USAGE = 1;        // no template name
inline constexpr int EXIT_NO_TEMPLATE = 3;  // the template opens nowhere, or cannot be read
inline constexpr int EXIT_NO_MEMORY = 4;    // memory ran out translating or rendering
inline constexpr int EXIT_WRITE_ERROR = 5;  // the text did not reach standard output
inline constexpr int EXIT_NO_CLOCK = 6;     // the clock's reading has no local date and time

}  // namespace driver
