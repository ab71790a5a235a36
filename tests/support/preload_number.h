// A whole number from a setting of the tests' preload libraries: the
// digits at the start of `text` (none, or no text, gives 0). Read by hand,
// as it is asked from inside the C library's own functions.
#pragma once

inline unsigned long preload_number(const char* text)
{
    unsigned long value = 0;
    for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    return value;
}
