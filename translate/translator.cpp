// Translating the template into the format text, one character at a time
// with one character of look-ahead after an &.
#include "translate/translator.h"

#include <array>
#include <cstdint>

#include "translate/macros.h"

namespace translate {

namespace {

constexpr platform::Character MACRO_START = '&';

// The letters whose date macro &x becomes the conversion %x.
constexpr bool is_date_macro(platform::Character c)
{
    switch (c) {
    case 'a': case 'A': case 'b': case 'B': case 'd': case 'H': case 'I':
    case 'j': case 'm': case 'M': case 'p': case 'S': case 'y': case 'Y':
        return true;
    default:
        return false;
    }
}

// The bytes that are copied as they stand: all but the & that starts a
// macro and the two that the text rules remove or stop at.
constexpr auto ORDINARY = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    table['&'] = table['\r'] = table[0x1a] = false;
    return table;
}();

// Runs shorter than this are appended one by one; a library call pays off
// only for longer ones.
constexpr std::size_t SHORT_RUN = 16;

// Copies the run of ordinary characters that the stream holds buffered,
// exactly as appending them one by one would, up to the first that is not
// ordinary or to the next growth. False when that growth fails.
bool copy_ordinary(Translation& t)
{
    const unsigned char* end;
    const unsigned char* const start = t.stream.buffered(end);
    const unsigned char* p = start;
    while (p != end && ORDINARY[*p])
        ++p;
    const std::size_t count = static_cast<std::size_t>(p - start);
    t.stream.consume_to(p);
    if (count >= SHORT_RUN)
        return append_format_text(t.buffer, reinterpret_cast<const char*>(start), count);
    for (const unsigned char* c = start; c != p; ++c)
        if (!append_format_char(t.buffer, static_cast<char>(*c)))
            return false;
    return true;
}

// Carries out the macro whose key `d` followed an &. False when memory ran out.
bool expand_macro(Translation& t, platform::Character d)
{
    if (d == platform::END_OF_INPUT || d == '\n' || d == '\r') {
        t.stream.unget(d);  // the & alone is dropped; a line end stays
        return true;
    }
    if (d == '%')
        return expand_environment(t);
    if (d == MACRO_START)
        return append_format_char(t.buffer, '&');
    if (d >= '1' && d <= '9')
        return expand_parameter(t, static_cast<char>(d));
    if (is_date_macro(d))
        return append_format_char(t.buffer, '%') &&
               append_format_char(t.buffer, static_cast<char>(d));
    return true;  // no such macro: the & and d are dropped
}

}  // namespace

char* translate_template(Translation& t)
{
    if (!create_format_buffer(t.buffer))
        return nullptr;
    for (;;) {
        bool appended = copy_ordinary(t);
        if (appended) {
            const platform::Character c = t.stream.get();
            if (c == platform::END_OF_INPUT)
                break;
            appended = c == MACRO_START ? expand_macro(t, t.stream.get())
                                        : append_format_char(t.buffer, static_cast<char>(c));
        }
        if (!appended) {
            release_format_buffer(t.buffer);
            return nullptr;
        }
    }
    t.buffer.text[t.buffer.length] = '\0';
    return t.buffer.text;
}

}  // namespace translate
