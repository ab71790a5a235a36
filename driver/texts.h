// Every fixed text the program writes, and the constants of its lookup and
// rendering, in one place. The texts are written byte for byte; a % in them
// is an ordinary character.
#pragma once

#include <cstddef>
#include <string_view>

// The release, a string literal such as "1.0": CMakeLists.txt defines it
// from the version its project() names.
#ifndef BRASKEN_VERSION
#error "BRASKEN_VERSION is not defined: build with CMake, which defines it"
#endif

namespace driver {

// First output of every run, on standard error: the name and release, then
// the maker's notice.
inline constexpr std::string_view BANNER = "\nThe Brasken Generator " BRASKEN_VERSION
                                           ", log lines from templates, by the Brasken developers\n";

inline constexpr std::string_view USAGE_TEXT =
    "\n\nUsage: Brasken <Template> [arg1] [arg2] [...] [arg9] [>>Logfile]\n\n"
    "Following macros can be used in template file:\n\n"
    "  &a: Day name, 3 chars   (Mon,Tue,Wed,Thu,Fri,Sat,Sun)\n"
    "  &A: Day name, full\n"
    "  &d: Day number in month (01-31)\n"
    "  &j: Day number in year  (001-366)\n"
    "  &b: Month name, 3 chars (Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec)\n"
    "  &B: Month name, full\n"
    "  &m: Month number        (01-12)\n"
    "  &y: Year, 2 numbers     (00-99)\n"
    "  &Y: Year, 4 numbers     (1900-1999)\n"
    "  &H: Hour 24 hours format\n"
    "  &I: Hour 12 hours format\n"
    "  &p: AM/PM\n"
    "  &M: Minutes             (00-59)\n"
    "  &S: Seconds             (00-59)\n"
    "  &&: the '&' character\n"
    "  &1-&9: first to ninth optional parameter\n"
    "  &%VAR: Environmental variable VAR value\n";

// "        Unable to open NAME, aborting...\n\n", the name in capitals, when
// the template is found nowhere, and "        Unable to read NAME, ..." in
// the same shape when it opened but a read of it failed.
inline constexpr std::string_view UNABLE_TO_OPEN_BEFORE = "        Unable to open ";
inline constexpr std::string_view UNABLE_TO_READ_BEFORE = "        Unable to read ";
inline constexpr std::string_view TEMPLATE_MESSAGE_AFTER = ", aborting...\n\n";

// "        Unable to open NAME: PATH can be changed by other users,
// aborting...\n\n", the name in capitals, when a settings folder, a folder
// above it or a template in one fails the ownership rule (PATH the first
// that fails), and "        Unable to open NAME: PATH is not a regular
// file, aborting...\n\n" when the template there is a FIFO, a device or a
// socket.
inline constexpr std::string_view PATH_BEFORE = ": ";
inline constexpr std::string_view CHANGEABLE_PATH_AFTER = " can be changed by other users";
inline constexpr std::string_view NOT_REGULAR_PATH_AFTER = " is not a regular file";

// What a control character in a name or path of a message shows as.
inline constexpr std::string_view CONTROL_SHOWN_AS = "?";

// "        Unable to read NAME: it is saved as UTF-16; ...", the name in
// capitals, when the template is UTF-16 text.
inline constexpr std::string_view UTF16_DETAIL = ": it is saved as UTF-16; save it as UTF-8 or ANSI";

// Memory ran out while the template was translated (no line end).
inline constexpr std::string_view TRANSLATION_MEMORY_MESSAGE = "Memory Allocation Error, Aborting...";

// Memory ran out for the output buffer.
inline constexpr std::string_view OUTPUT_MEMORY_MESSAGE = "Memory allocation error, aborting...\n";

// Writing or closing standard output failed.
inline constexpr std::string_view WRITE_ERROR_MESSAGE = "Unable to write output, aborting...\n";

// The clock's reading could not be converted to a local date and time.
inline constexpr std::string_view CLOCK_MESSAGE = "Unable to read the clock, aborting...\n";

// Appended to a candidate path that holds no ".".
inline constexpr std::string_view DEFAULT_EXTENSION = ".TPL";

// Characters added to the format text's length to size the output buffer.
inline constexpr std::size_t OUTPUT_MARGIN = 80;

}  // namespace driver
