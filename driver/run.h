// One run of the program, phase by phase: banner, argument test, template
// lookup, translation, clock reading, rendering, the single write, release.
// Everything it takes from outside comes in through a Host, so a run can
// happen in-process with a fixed clock, a made-up environment and captured
// output.
#pragma once

#include <cstddef>
#include <ctime>

#include "driver/lookup.h"
#include "format/format_date.h"
#include "platform/line_ends.h"

namespace driver {

// Where a run writes a standard stream.
class OutputChannel {
public:
    // Writes all of `text` in one piece; false when it does not get through.
    [[nodiscard]] virtual bool write(const char* text, std::size_t length) = 0;
    // Ends the output; false when what was written may not have arrived.
    [[nodiscard]] virtual bool close() = 0;

protected:
    ~OutputChannel() = default;
};

struct Host {
    OutputChannel& output;
    OutputChannel& error;
    char* const* environment;  // NAME=value entries in order, null-ended
    std::time_t (*clock)();    // read once, after the translation
    // The clock's reading as a local date and time; false when it has none.
    bool (*local_time)(std::time_t instant, std::tm& local);
    // The zone abbreviation the conversion applies: daylight or standard.
    const char* (*zone_name)(bool daylight);
    ProgramPathFunction program_path;  // asked only when the first candidate fails
    bool crlf_line_ends = false;       // standard output ends lines with CR LF: the entry is converted
    // Storage of the converted entry: malloc's, or a test's that refuses it.
    platform::AllocateFunction crlf_allocate = platform::allocate_from_malloc;
};

// Carries out one run with the given argument vector; returns its exit status.
int run(int argument_count, char* const* arguments, const Host& host);

// Renders `format_text` against `time` with the zone names `zones` in full,
// in storage from calloc that the caller frees; null when storage is
// refused. `length` receives the length of the rendering.
char* render_whole(const char* format_text, const std::tm& time, const format::ZoneNames& zones,
                   std::size_t& length);

}  // namespace driver
