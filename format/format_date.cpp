// The date formatter's one pass over the format text: literal characters
// are copied, each % and the character after it become a conversion's text,
// and everything is cut to the room the caller gave.
#include "format/format_date.h"

#include <array>
#include <cstring>

#include "format/names.h"

namespace format {

namespace {

// Every text built for in-range fields fits 26 characters (the longest, %c,
// has 24); the larger size keeps fields outside their ranges, whose numbers
// run to ten digits, inside the scratch as well.
constexpr std::size_t SCRATCH_SIZE = 64;

// Literal runs of at least this many characters are copied to the output
// with memcpy, shorter ones by a loop of stores in place. Most literal runs
// of a log line are the separators between its conversions, a character or
// two (" ", "-", ":"), for which the call would cost more than the copy;
// at 16 characters, one vector register's width, memcpy's fixed cost is
// about repaid.
constexpr std::size_t SHORTEST_MEMCPY_RUN = 16;

// The characters that end a run of literal characters.
constexpr auto ENDS_LITERALS = [] {
    std::array<bool, 256> table{};
    table['%'] = table['\0'] = true;
    return table;
}();

// Writes the decimal digits of `value` (no sign, no leading zeros) and a
// terminator at `at`; returns the place of the terminator.
char* put_decimal(char* at, long long value)
{
    if (value >= 1000 && value < 10000) {  // the years of the clock
        const unsigned v = static_cast<unsigned>(value);
        at[0] = static_cast<char>('0' + v / 1000);
        at[1] = static_cast<char>('0' + v / 100 % 10);
        at[2] = static_cast<char>('0' + v / 10 % 10);
        at[3] = static_cast<char>('0' + v % 10);
        at[4] = '\0';
        return at + 4;
    }
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *at++ = digits[--count];
    *at = '\0';
    return at;
}

// The two-digit rule: a value below 10 gains one leading zero (7 gives 07),
// 10 to 99 keep their two digits; values outside the clock's ranges are
// written as they are.
char* put_two_digits(char* at, long long value)
{
    if (value >= 0 && value < 100) {
        const unsigned v = static_cast<unsigned>(value);
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
        at[2] = '\0';
        return at + 2;
    }
    return put_decimal(at, value);
}

// The three-digit rule of %j: one or two preset zeros before small values.
char* put_three_digits(char* at, long long value)
{
    int offset = value >= 0 && value < 10 ? 2 : value >= 0 && value < 100 ? 1 : 0;
    return put_decimal(at + offset, value);
}

char* put_text(char* at, const char* text)
{
    while (*text != '\0')
        *at++ = *text++;
    *at = '\0';
    return at;
}

// Builds "hh:mm:ss" and returns the end.
char* put_clock(char* at, const std::tm& t)
{
    at = put_two_digits(at, t.tm_hour);
    *at++ = ':';
    at = put_two_digits(at, t.tm_min);
    *at++ = ':';
    return put_two_digits(at, t.tm_sec);
}

long long full_year(const std::tm& t)
{
    return static_cast<long long>(t.tm_year) + 1900;
}

// The day of the week (Sunday 0) on which 1 January of the year fell.
long long first_weekday(const std::tm& t)
{
    long long r = t.tm_wday - t.tm_yday % 7;
    return r < 0 ? r + 7 : r;
}

// "Tue Sep 14 09:05:07 1993": the fields of %c, the year blank-filled to four.
void put_date_and_time(char* at, const std::tm& t)
{
    at = put_text(at, name_at(SHORT_DAY_NAMES, t.tm_wday));
    *at++ = ' ';
    at = put_text(at, name_at(SHORT_MONTH_NAMES, t.tm_mon));
    *at++ = ' ';
    at = put_two_digits(at, t.tm_mday);
    *at++ = ' ';
    at = put_clock(at, t);
    *at++ = ' ';
    const long long year = full_year(t);
    for (long long width = 1000; width > 1 && year >= 0 && year < width; width /= 10)
        *at++ = ' ';
    put_decimal(at, year);
}

// "Tue Sep 14, 1993": the fields of %x, day and year without padding.
void put_date(char* at, const std::tm& t)
{
    at = put_text(at, name_at(SHORT_DAY_NAMES, t.tm_wday));
    *at++ = ' ';
    at = put_text(at, name_at(SHORT_MONTH_NAMES, t.tm_mon));
    *at++ = ' ';
    at = put_decimal(at, t.tm_mday);
    *at++ = ',';
    *at++ = ' ';
    put_decimal(at, full_year(t));
}

}  // namespace

std::size_t format_date(char* output, std::size_t limit, const char* format, const std::tm& t,
                        const ZoneNames& zones)
{
    if (limit == 0)
        return 0;
    char* out = output;
    char* const end = output + (limit - 1);  // the last character is the terminator's
    const char* f = format;
    while (out < end) {
        // Literal characters: everything up to the next % or the end, as
        // much of it as there is room for.
        if (!ENDS_LITERALS[static_cast<unsigned char>(*f)]) {
            const char* stop = f + 1;
            while (!ENDS_LITERALS[static_cast<unsigned char>(*stop)])
                ++stop;
            const std::size_t run = static_cast<std::size_t>(stop - f);
            const std::size_t room = static_cast<std::size_t>(end - out);
            const std::size_t count = run < room ? run : room;
            if (count < SHORTEST_MEMCPY_RUN) {
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = f[i];
            } else {
                std::memcpy(out, f, count);
            }
            out += count;
            f += count;
            continue;
        }
        if (*f == '\0')
            break;
        char scratch[SCRATCH_SIZE];
        scratch[0] = scratch[1] = '0';
        scratch[2] = '\0';
        const char* text = scratch;
        switch (f[1]) {
        case 'a': text = name_at(SHORT_DAY_NAMES, t.tm_wday); break;
        case 'A': text = name_at(FULL_DAY_NAMES, t.tm_wday); break;
        case 'b': text = name_at(SHORT_MONTH_NAMES, t.tm_mon); break;
        case 'B': text = name_at(FULL_MONTH_NAMES, t.tm_mon); break;
        case 'c': put_date_and_time(scratch, t); break;
        case 'd': put_two_digits(scratch, t.tm_mday); break;
        case 'H': put_two_digits(scratch, t.tm_hour); break;
        case 'I': put_two_digits(scratch, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12); break;
        case 'j': put_three_digits(scratch, t.tm_yday + 1LL); break;
        case 'm': put_two_digits(scratch, t.tm_mon + 1LL); break;
        case 'M': put_two_digits(scratch, t.tm_min); break;
        case 'p': text = name_at(MERIDIEM_NAMES, t.tm_hour / 12); break;
        case 'S': put_two_digits(scratch, t.tm_sec); break;
        case 'U': put_two_digits(scratch, (t.tm_yday + first_weekday(t)) / 7); break;
        case 'w': put_decimal(scratch, t.tm_wday); break;
        case 'W': put_two_digits(scratch, (t.tm_yday + first_weekday(t) - 1) / 7); break;
        case 'x': put_date(scratch, t); break;
        case 'X': put_clock(scratch, t); break;
        case 'y': put_two_digits(scratch, t.tm_year % 100); break;
        case 'Y': put_decimal(scratch, full_year(t)); break;
        case 'Z': text = t.tm_isdst > 0 ? zones.daylight : zones.standard; break;
        case '%': text = "%"; break;
        default: break;  // not a conversion: the preset "00" stands
        }
        while (*text != '\0' && out < end)
            *out++ = *text++;
        if (f[1] == '\0') {
            ++f;  // a percent sign ended the format text
            break;
        }
        f += 2;
    }
    *out = '\0';
    return *f != '\0' ? 0 : static_cast<std::size_t>(out - output);
}

}  // namespace format
