// Translating the template into the format text in one pass, with one
// character of look-ahead after an &; runs of ordinary characters are taken
// from the stream's buffer at once.
#include "translate/translator.h"

#include "translate/macros.h"

namespace translate {

namespace {

constexpr platform::Character MACRO_START = '&';

// The letters whose date macro &x becomes the conversion %x.
constexpr bool is_date_macro(platform::Character c)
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
constexpr auto MACRO_STOPS = platform::run_stops({'&'});

// Runs shorter than this are appended one by one; a library call pays off
// only for longer ones.
constexpr std::size_t SHORT_RUN = 16;

// Appends the run of ordinary characters that the stream holds buffered,
// exactly as appending them one by one would. False when a growth fails.
bool copy_ordinary(Translation& t)
{
    std::size_t count = 0;
    const char* run = t.stream.run(MACRO_STOPS, count);
    t.stream.skip(count);
    if (count >= SHORT_RUN)
        return append_format_text(t.buffer, run, count);
    for (std::size_t i = 0; i < count; ++i)
        if (!append_format_char(t.buffer, run[i]))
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
