// A template stream over bytes in memory, delivered in chunks of a chosen
// size, optionally ending in a read error instead of the end of the source.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "translate/template_stream.h"

namespace test_support {

struct MemorySource {
    std::string bytes;
    std::size_t chunk = 7;     // small, so that refills fall inside macros
    bool fail_at_end = false;  // report a read error where the bytes end
    std::size_t at = 0;
    int reads_after_end = 0;
    std::size_t first_chunk = 0;   // where not 0, the first read hands over this many
    std::size_t largest_room = 0;  // the most that a read after the first asked for

    static long read(void* source, unsigned char* into, std::size_t room)
    {
        auto& s = *static_cast<MemorySource*>(source);
        if (s.at > 0)
            s.largest_room = std::max(s.largest_room, room);
        if (s.at == s.bytes.size()) {
            ++s.reads_after_end;
            return s.fail_at_end ? -1 : 0;
        }
        const std::size_t chunk = s.at == 0 && s.first_chunk != 0 ? s.first_chunk : s.chunk;
        std::size_t count = std::min({room, chunk, s.bytes.size() - s.at});
        // Bytes, not a string: no terminator is wanted.
        std::memcpy(into, s.bytes.data() + s.at, count);  // NOLINT(bugprone-not-null-terminated-result)
        s.at += count;
        return static_cast<long>(count);
    }
};

}  // namespace test_support
