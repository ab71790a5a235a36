// Conversion of line feeds to CR LF, whole into one block or piece by
// piece into a fixed buffer.
#include "platform/line_ends.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

void* allocate_from_malloc(std::size_t size)
{
    return std::malloc(size);
}

std::size_t crlf_length(const char* text, std::size_t length)
{
    std::size_t line_feeds = 0;
    for (std::size_t at = 0; at < length; ++at)
        line_feeds += text[at] == '\n' ? 1 : 0;
    return line_feeds >= SIZE_MAX - length ? SIZE_MAX : length + line_feeds;
}

char* with_crlf_line_ends(const char* text, std::size_t length, std::size_t& converted_length,
                          AllocateFunction allocate)
{
    const std::size_t size = crlf_length(text, length);
    if (size == SIZE_MAX)
        return nullptr;
    // At least one byte: a null from an empty request would read as refused.
    char* converted = static_cast<char*>(allocate(size > 0 ? size : 1));
    if (converted == nullptr)
        return nullptr;
    const CrlfPiece whole = crlf_piece(text, length, converted, size);
    converted_length = whole.made;
    return converted;
}

CrlfPiece crlf_piece(const char* text, std::size_t length, char* into, std::size_t room)
{
    CrlfPiece piece{0, 0};
    while (piece.taken < length) {
        // The bytes up to the next line feed are copied as they stand.
        const char* from = text + piece.taken;
        const std::size_t left = length - piece.taken;
        const char* line_feed = static_cast<const char*>(std::memchr(from, '\n', left));
        const std::size_t plain = line_feed != nullptr ? static_cast<std::size_t>(line_feed - from) : left;
        const std::size_t copied = plain < room - piece.made ? plain : room - piece.made;
        std::memcpy(into + piece.made, from, copied);
        piece.taken += copied;
        piece.made += copied;
        if (copied < plain || line_feed == nullptr || room - piece.made < 2)
            break;
        into[piece.made++] = '\r';
        into[piece.made++] = '\n';
        ++piece.taken;
    }
    return piece;
}

}  // namespace platform
