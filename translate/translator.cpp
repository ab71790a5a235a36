// Translating the template into the format text in one pass, with one
// character of look-ahead after an &; runs of ordinary characters are taken
// from the stream's buffer at once.
#include "translate/translator.h"

#include "translate/macros.h"

namespace translate {

namespace {

constexpr Character MACRO_START = '&';

// The letters whose date macro &x becomes the conversion %x.
constexpr bool is_date_macro(Character c)
{
    switch (c) {
    case 'a':
    case 'A':
    case 'b':
    case 'B':
    case 'd':
    case 'H':
    case 'I':
    case 'j':
    case 'm':
    case 'M':
    case 'p':
    case 'S':
    case 'y':
    case 'Y': return true;
    default: return false;
    }
}

// Ordinary characters run up to the & that starts a macro.
constexpr auto MACRO_STOPS = run_stops({'&'});

// Runs of at least this many characters are appended whole, shorter ones
// one by one. The format buffer never has room for more than GROWTH_STEP
// characters before its next growth, so from this length on every run
// crosses a growth and append_format_text copies it out of line, in pieces
// of up to GROWTH_STEP characters with memcpy between the growths, which
// pays off there. A shorter run crosses at most one growth, and stored
// character by character it makes no call but that growth's.
constexpr std::size_t SHORTEST_WHOLE_APPEND = GROWTH_STEP;

// Appends the run of ordinary characters that the stream holds buffered,
// exactly as appending them one by one would. False when a growth fails.
bool copy_ordinary(Translation& t)
{
    std::size_t count = 0;
    const char* run = t.stream.run(MACRO_STOPS, count);
    t.stream.skip(count);
    if (count >= SHORTEST_WHOLE_APPEND)
        return append_format_text(t.buffer, run, count);
    for (std::size_t i = 0; i < count; ++i)
        if (!append_format_char(t.buffer, run[i]))
            return false;
    return true;
}

// Carries out the macro whose key `d` followed an &. False when memory ran out.
bool expand_macro(Translation& t, Character d)
{
    // No carriage return comes here: the stream removes every one, so the
    // key is the character after it.
    if (d == END_OF_INPUT || d == '\n') {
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
        return append_format_char(t.buffer, '%') && append_format_char(t.buffer, static_cast<char>(d));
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
            const Character c = t.stream.get();
            if (c == END_OF_INPUT)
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
