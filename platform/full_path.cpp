// Absolute paths from a current directory and a possibly relative path.
#include "platform/full_path.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Appends one component to the resolved text at `out`, whose length is
// `length`; "." leaves it alone and ".." takes the last component off
// (never past the root).
std::size_t add_component(char* out, std::size_t length, const char* part, std::size_t size, char separator)
{
    if (size == 0 || (size == 1 && part[0] == '.'))
        return length;
    if (size == 2 && part[0] == '.' && part[1] == '.') {
        while (length > 1 && out[length - 1] != separator)
            --length;
        if (length > 1)
            --length;  // the separator before the removed component
        return length;
    }
    if (out[length - 1] != separator)
        out[length++] = separator;
    std::memcpy(out + length, part, size);
    return length + size;
}

std::size_t add_components(char* out, std::size_t length, const char* text, char separator)
{
    while (*text != '\0') {
        const char* end = std::strchr(text, separator);
        std::size_t size = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
        length = add_component(out, length, text, size, separator);
        text += size;
        if (*text == separator)
            ++text;
    }
    return length;
}

}  // namespace

char* resolve_full_path(const char* current_directory, const char* path, char separator)
{
    if (path[0] == '\0' || (path[0] != separator && current_directory[0] != separator))
        return nullptr;
    // The result is never longer than both texts and one separator.
    char* out = static_cast<char*>(std::malloc(std::strlen(current_directory) + std::strlen(path) + 2));
    if (out == nullptr)
        return nullptr;
    out[0] = separator;
    std::size_t length = 1;
    if (path[0] != separator)
        length = add_components(out, length, current_directory, separator);
    length = add_components(out, length, path, separator);
    out[length] = '\0';
    return out;
}

}  // namespace platform
