// Obtaining, growing and releasing the format buffer's block.
#include "translate/format_buffer.h"

#include <cstdlib>
#include <limits>

namespace translate {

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
    if (grown > std::numeric_limits<std::uint16_t>::max())
        return false;  // the count would overflow: treated as a refusal
    char* text = static_cast<char*>(std::realloc(buffer.text, grown));
    if (text == nullptr)
        return false;
    buffer.text = text;
    buffer.capacity = static_cast<std::uint16_t>(grown);
    return true;
}

void release_format_buffer(format_buffer& buffer)
{
    std::free(buffer.text);
    buffer = format_buffer{};
}

}  // namespace translate
