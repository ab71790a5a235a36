// Expanding the parameter and environment macros into the format buffer.
#include "translate/macros.h"

#include <cstring>

namespace translate {

namespace {

constexpr Character SPACE = ' ';
constexpr Character LINE_FEED = '\n';

bool append_text(format_buffer& buffer, const char* text)
{
    return append_format_text(buffer, text, std::strlen(text));
}

// The stream never gives a carriage return (it removes every one), so a
// CR inside a name is dropped and the name goes on after it.
bool ends_name(Character c)
{
    return c == SPACE || c == LINE_FEED || c == END_OF_INPUT;
}

// A name runs up to a space or a line end.
constexpr auto NAME_STOPS = run_stops({' ', '\n'});

bool same_name_byte(char entry, char name, bool ignore_case)
{
    return entry == name || (ignore_case && upper_case(entry) == upper_case(name));
}

}  // namespace

bool expand_parameter(Translation& translation, char digit)
{
    const int index = digit - '0' + 1;  // parameter n is argument n + 1
    if (index >= translation.argument_count)
        return true;
    return append_text(translation.buffer, translation.arguments[index]);
}

bool expand_environment(Translation& translation)
{
    char* name = translation.work_buffer;
    std::size_t length = 0;
    bool fits = true;  // a name too long for the work buffer finds nothing
    // The name's bytes as the stream holds them buffered, then the rest of
    // it, and the character that ends it, one by one.
    std::size_t count = 0;
    const char* run = translation.stream.run(NAME_STOPS, count);
    if (count > WORK_BUFFER_SIZE - 1)
        count = WORK_BUFFER_SIZE - 1;  // the rest is read below
    for (; length < count; ++length)
        name[length] = upper_case(run[length]);
    translation.stream.skip(count);
    Character c;
    while (!ends_name(c = translation.stream.get())) {
        if (length < WORK_BUFFER_SIZE - 1)
            name[length++] = upper_case(static_cast<char>(c));
        else
            fits = false;
    }
    name[length] = '\0';
    const char* value = fits
        ? lookup_environment(translation.environment, name, translation.environment_names_ignore_case)
        : nullptr;
    translation.stream.unget(c);
    return value == nullptr || append_text(translation.buffer, value);
}

const char* lookup_environment(char* const* environment, const char* name, bool ignore_case)
{
    if (name[0] == '\0' || environment == nullptr)
        return nullptr;
    for (; *environment != nullptr; ++environment) {
        const char* entry = *environment;
        const char* n = name;
        while (*n != '\0' && same_name_byte(*entry, *n, ignore_case)) {
            ++entry;
            ++n;
        }
        if (*n == '\0' && *entry == '=')
            return entry + 1;
    }
    return nullptr;
}

}  // namespace translate
