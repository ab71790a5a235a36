// The growable text in which the template's translation is built: 16-bit
// length and capacity, a first block of 16 characters and linear growth by
// 16, so that the block never exceeds the text and its terminator by more
// than 16 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace translate {

inline constexpr std::uint16_t INITIAL_CAPACITY = 16;
inline constexpr std::uint16_t GROWTH_STEP = 16;

// The buffer's record.
struct format_buffer {
    char* text = nullptr;        // from malloc; capacity characters long
    std::uint16_t length = 0;    // characters stored, terminator not counted
    std::uint16_t capacity = 0;  // size of the block
};

// Obtains the first block. False when the allocator refuses it.
bool create_format_buffer(format_buffer& buffer);

// Adds GROWTH_STEP characters to the block. False when the allocator
// refuses or the capacity would not fit 16 bits; the old block then stands.
bool grow_format_buffer(format_buffer& buffer);

// Releases the block, if any.
void release_format_buffer(format_buffer& buffer);

// Appends one character and grows the block as soon as the text leaves
// only the terminator's place free, so that the next character always has
// room. False when that growth fails: the text can take no more characters.
inline bool append_format_char(format_buffer& buffer, char c)
{
    // The fields are read before the character is stored: a store through a
    // character pointer could otherwise force them to be read again.
    char* const text = buffer.text;
    const std::uint16_t length = buffer.length;
    const std::uint16_t capacity = buffer.capacity;
    text[length] = c;
    buffer.length = static_cast<std::uint16_t>(length + 1);
    if (length + 1 >= capacity - 1)
        return grow_format_buffer(buffer);
    return true;
}

// The part of append_format_text that crosses a growth.
bool append_format_text_growing(format_buffer& buffer, const char* text, std::size_t count);

// Appends `count` characters with the same growth as appending them one by
// one: the block grows by GROWTH_STEP each time the text leaves only the
// terminator's place free. False when a growth fails.
inline bool append_format_text(format_buffer& buffer, const char* text, std::size_t count)
{
    const std::uint16_t length = buffer.length;
    if (count >= static_cast<std::size_t>(buffer.capacity - 1 - length))
        return append_format_text_growing(buffer, text, count);
    char* const out = buffer.text + length;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = text[i];
    buffer.length = static_cast<std::uint16_t>(length + count);
    return true;
}

}  // namespace translate
