// Obtaining, growing and releasing the format buffer's block.
#include "translate/format_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace translate {

// Manages one malloc block through its record: creation must succeed before appending, and release
// empties the record again. Growth may move the block, so pointers into the text can go stale
// after an append.
bool create_format_buffer(format_buffer& buffer)
{
    buffer.text = static_cast<char*>(std::malloc(INITIAL_CAPACITY));
    buffer.length = 0;
    buffer.capacity = buffer.text != nullptr ? INITIAL_CAPACITY : 0;
    return buffer.text != nullptr;
}

bool grow_format_buffer(format_buffer& buffer)
{
    const unsigned grown = unsigned{buffer.capacity} + GROWTH_STEP;
    // Steps of 16 from 16 stop at 65520, since 65536 no longer fits.
    if (grown > std::numeric_limits<std::uint16_t>::max())
        return false;  // the count would overflow: treated as a refusal
    // Kept apart from buffer.text, because a failed realloc leaves the old block allocated and
    // still to be freed.
    char* text = static_cast<char*>(std::realloc(buffer.text, grown));
    if (text == nullptr)
        return false;
    buffer.text = text;
    buffer.capacity = static_cast<std::uint16_t>(grown);
    return true;
}

bool append_format_text_growing(format_buffer& buffer, const char* text, std::size_t count)
{
    // Twenty characters into an empty 16-character block go as 15, growth to 32, then 5.
    while (count > 0) {
        // Characters that fit before the append that makes the block grow.
        const std::size_t room = static_cast<std::size_t>(buffer.capacity - 1 - buffer.length);
        const std::size_t part = count < room ? count : room;
        std::memcpy(buffer.text + buffer.length, text, part);
        buffer.length = static_cast<std::uint16_t>(buffer.length + part);
        text += part;
        count -= part;
        // Growing even when count is now 0 leaves room for the next append.
        if (buffer.length >= buffer.capacity - 1 && !grow_format_buffer(buffer))
            return false;
    }
    return true;
}

void release_format_buffer(format_buffer& buffer)
{
    std::free(buffer.text);
    // Nulling the pointer makes a second release harmless.
    buffer = format_buffer{};
}

}  // namespace translate
