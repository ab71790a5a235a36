// The fixed texts the program writes, as the tests expect them. They are
// written out here, not taken from the program's own constants, so that a
// slip in either shows; every test compares with these.
#pragma once

#include <string>
#include <string_view>

// The release, a string literal such as "1.0", that the build passes.
#ifndef BRASKEN_VERSION
#error "BRASKEN_VERSION is not defined: build with CMake, which defines it"
#endif

namespace test_support::expected {

// First output of every run, on standard error.
inline constexpr std::string_view BANNER = "\nThe Brasken Generator " BRASKEN_VERSION
                                           ", log lines from templates, by the Brasken developers\n";

// After the banner when no template name is given.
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

// Around the name, in capitals, when the template is found nowhere.
inline constexpr std::string_view UNABLE_TO_OPEN_BEFORE = "        Unable to open ";
inline constexpr std::string_view UNABLE_TO_OPEN_AFTER = ", aborting...\n\n";

// Before the name, in capitals, when a read of the template failed; the
// same end follows.
inline constexpr std::string_view UNABLE_TO_READ_BEFORE = "        Unable to read ";

// Memory ran out while the template was translated: no line end.
inline constexpr std::string_view TRANSLATION_MEMORY_MESSAGE = "Memory Allocation Error, Aborting...";

// Memory ran out for the output.
inline constexpr std::string_view OUTPUT_MEMORY_MESSAGE = "Memory allocation error, aborting...\n";

// Standard output did not take the entry.
inline constexpr std::string_view WRITE_ERROR_MESSAGE = "Unable to write output, aborting...\n";

// The clock's reading has no local date and time.
inline constexpr std::string_view CLOCK_MESSAGE = "Unable to read the clock, aborting...\n";

// A template's name as the messages show it: a to z in capitals.
inline std::string in_capitals(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The message for a template `name` (already in capitals) found nowhere.
inline std::string unable_to_open(std::string_view name)
{
    return std::string(UNABLE_TO_OPEN_BEFORE).append(name).append(UNABLE_TO_OPEN_AFTER);
}

// "Unable to open NAME: PATH WHY, aborting...", `name` already in capitals.
inline std::string unable_to_open_at(std::string_view name, std::string_view path, std::string_view why)
{
    return std::string(UNABLE_TO_OPEN_BEFORE)
        .append(name)
        .append(": ")
        .append(path)
        .append(why)
        .append(UNABLE_TO_OPEN_AFTER);
}

// The message for a template `name` found at `path` of a settings folder,
// or in the folder `path`, that others can change.
inline std::string changeable_by_others(std::string_view name, std::string_view path)
{
    return unable_to_open_at(name, path, " can be changed by other users");
}

// The message for a template `name` found at `path` of a settings folder
// that is no regular file (a FIFO, a device, a socket).
inline std::string not_regular(std::string_view name, std::string_view path)
{
    return unable_to_open_at(name, path, " is not a regular file");
}

// The message for a template `name` (already in capitals) saved as UTF-16.
inline std::string saved_as_utf16(std::string_view name)
{
    return std::string(UNABLE_TO_READ_BEFORE)
        .append(name)
        .append(": it is saved as UTF-16; save it as UTF-8 or ANSI")
        .append(UNABLE_TO_OPEN_AFTER);
}

// The message for a template `name` (already in capitals) that cannot be read.
inline std::string unable_to_read(std::string_view name)
{
    return std::string(UNABLE_TO_READ_BEFORE).append(name).append(UNABLE_TO_OPEN_AFTER);
}

}  // namespace test_support::expected
