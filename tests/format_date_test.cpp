// The date formatter: each conversion alone and inside text, the week
// numbers, the cut at the limit and the worked example.
#include "format/format_date.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/example_date.h"

namespace {

using test_support::example_date;

// The two values are checked separately because neither gives the other: "abcdef" at limit 4
// leaves "abc" in the buffer but returns 0, and an empty format returns 0 as well.
struct Rendering {
    std::string text;
    std::size_t result;
};

// Zone names of the tests' own, not those of any time-zone setting.
constexpr format::ZoneNames ZONES = {"AAA", "BBB"};

// Formats into a guarded buffer and checks its bounds on each call, so every test using it also
// tests for overruns. The limit counts the terminator, leaving room for limit - 1 characters. It
// must be at least 1: with 0 no terminator is written and the length check fails.
Rendering render(const std::string& format, const std::tm& t, std::size_t limit = 200)
{
    // The spare bytes past the limit keep a small overrun inside the string's own storage, where
    // the changed '#' shows it.
    std::string out(limit + 8, '#');
    std::size_t result = format::format_date(out.data(), limit, format.c_str(), t, ZONES);
    // The end of the text comes from the terminator, since the returned count can be 0 for a cut
    // text.
    std::size_t length = out.find('\0');
    EXPECT_LT(length, limit) << "terminator within the limit";
    EXPECT_EQ(out[limit], '#') << "nothing written past the limit";
    return {out.substr(0, length), result};
}

struct Conversion {
    const char* format;
    const char* expected;
};

// Expected texts for Tuesday, 14 September 1993, 09:05:07. Day of the year is counted from 0 in
// the tm, so a tm_yday of 256 renders as "257".
constexpr Conversion EXAMPLE_CONVERSIONS[] = {
    {"%a", "Tue"},
    {"%A", "Tuesday"},
    {"%b", "Sep"},
    {"%B", "September"},
    {"%c", "Tue Sep 14 09:05:07 1993"},
    {"%d", "14"},
    {"%H", "09"},
    {"%I", "09"},
    {"%j", "257"},
    {"%m", "09"},
    {"%M", "05"},
    {"%p", "AM"},
    {"%S", "07"},
    {"%U", "37"},
    {"%w", "2"},
    {"%W", "37"},
    {"%x", "Tue Sep 14, 1993"},
    {"%X", "09:05:07"},
    {"%y", "93"},
    {"%Y", "1993"},
    {"%%", "%"},
    // Not conversions: the pair renders "00" and both characters are consumed.
    {"% ", "00"},
    {"%5", "00"},
    {"%\n", "00"},
    {"%D", "00"},
    {"%q", "00"},
    {"%\xe9", "00"},
    {"%\xe1", "00"},  // 0xE1 & 0x7F is 'a': only the whole byte is looked up
    {"%", "00"},
};

TEST(FormatDate, EachConversionAloneAndInsideText)
{
    const std::tm t = example_date();
    for (const Conversion& c : EXAMPLE_CONVERSIONS) {
        const std::string expected = c.expected;
        Rendering alone = render(c.format, t);
        EXPECT_EQ(alone.text, expected) << c.format;
        EXPECT_EQ(alone.result, expected.size()) << c.format;
        if (std::string(c.format) == "%")
            continue;  // a lone % ends the text; it cannot stand inside it
        // The '>' right behind the conversion shows that exactly two characters are consumed: "<%
        // >" has to become "<00>", with the bracket intact.
        Rendering inside = render(std::string("<") + c.format + ">", t);
        EXPECT_EQ(inside.text, "<" + expected + ">") << c.format;
    }
}

TEST(FormatDate, ZoneNamesAreTheOnesHandedIn)
{
    struct Zone {
        int isdst;
        std::size_t limit;
        const char* expected;
        std::size_t result;
    };
    // In the last case limit 3 holds '[', 'B' and the terminator. The closing bracket is then
    // still unread in the format, which makes the result 0.
    constexpr Zone zones[] = {
        {0, 200, "[AAA]", 5},
        {1, 200, "[BBB]", 5},
        {-1, 200, "[AAA]", 5},  // not known: the standard name
        {1, 3, "[B", 0},        // cut inside the name
    };
    std::tm t = example_date();
    for (const Zone& z : zones) {
        t.tm_isdst = z.isdst;
        const Rendering r = render("[%Z]", t, z.limit);
        EXPECT_EQ(r.text, z.expected) << z.isdst;
        EXPECT_EQ(r.result, z.result) << z.isdst;
    }
}

TEST(FormatDate, WorkedExample)
{
    // In "50% off" the percent sign and the blank form an unknown pair and become "00", hence
    // "5000off". The limit of 133 is well above the 66 characters produced, so nothing is cut.
    Rendering r = render("%A, %d %B %Y %H:%M:%S (%I %p) day %j %w 50% off 100%%", example_date(), 133);
    EXPECT_EQ(r.text, "Tuesday, 14 September 1993 09:05:07 (09 AM) day 257 2 5000off 100%");
    EXPECT_EQ(r.result, 66u);
}

TEST(FormatDate, PassesOtherBytesThrough)
{
    EXPECT_EQ(render("Disk 95% full", example_date()).text, "Disk 9500full");
    EXPECT_EQ(render("a\tb\n\xff\x80 c", example_date()).text, "a\tb\n\xff\x80 c");
    // The newline is the second character of the pair, so it vanishes and the two lines join.
    EXPECT_EQ(render("line%\nnext", example_date()).text, "line00next");
}

TEST(FormatDate, EveryNameOfTheFourTables)
{
    constexpr const char* days[][2] = {{"Sun", "Sunday"},    {"Mon", "Monday"},   {"Tue", "Tuesday"},
                                       {"Wed", "Wednesday"}, {"Thu", "Thursday"}, {"Fri", "Friday"},
                                       {"Sat", "Saturday"}};
    constexpr const char* months[][2] = {{"Jan", "January"}, {"Feb", "February"}, {"Mar", "March"},
                                         {"Apr", "April"},   {"May", "May"},      {"Jun", "June"},
                                         {"Jul", "July"},    {"Aug", "August"},   {"Sep", "September"},
                                         {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"}};
    std::tm t = example_date();
    for (int day = 0; day < 7; ++day) {
        // Only the weekday changes, so the date no longer agrees with itself. The name must come
        // from tm_wday as given, not be worked out from the date.
        t.tm_wday = day;
        EXPECT_EQ(render("%a|%A", t).text, std::string(days[day][0]) + "|" + days[day][1]) << day;
    }
    for (int month = 0; month < 12; ++month) {
        t.tm_mon = month;
        EXPECT_EQ(render("%b|%B", t).text, std::string(months[month][0]) + "|" + months[month][1]) << month;
    }
}

struct Clock12 {
    int hour;
    const char* expected;
};

TEST(FormatDate, TwelveHourClock)
{
    // Both edges of each half are covered: hours 0 and 12 show as 12, while 21 becomes 09 with its
    // leading zero.
    constexpr Clock12 cases[] = {{0, "12 AM"}, {11, "11 AM"}, {12, "12 PM"}, {21, "09 PM"}, {23, "11 PM"}};
    std::tm t = example_date();
    for (const Clock12& c : cases) {
        t.tm_hour = c.hour;
        EXPECT_EQ(render("%I %p", t).text, c.expected) << c.hour;
    }
}

TEST(FormatDate, DayOfYearYearsAndPadding)
{
    std::tm t = example_date();
    struct DayOfYear {
        int yday;
        const char* expected;
    };
    // Each edge of the three-digit padding.
    constexpr DayOfYear days[] = {{4, "005"},  {8, "009"},  {9, "010"},  {41, "042"},
                                  {98, "099"}, {99, "100"}, {365, "366"}};
    for (const DayOfYear& d : days) {
        t.tm_yday = d.yday;
        EXPECT_EQ(render("%j", t).text, d.expected) << d.yday;
    }
    // tm_year counts from 1900, so 100 is the year 2000 and %y must give "00", not "100".
    t.tm_year = 100;
    EXPECT_EQ(render("%y %Y", t).text, "00 2000");
    t.tm_year = 200;
    EXPECT_EQ(render("%y %Y", t).text, "00 2100");
    t.tm_year = 8100;  // the year 10000: all five digits, and the last two
    EXPECT_EQ(render("%y %Y|%x|%c", t).text, "00 10000|Tue Sep 14, 10000|Tue Sep 14 09:05:07 10000");
    t = example_date();
    t.tm_mday = 1;
    t.tm_wday = 3;
    // A one-digit day separates the two formats: %c pads it to "01", %x leaves it as "1".
    EXPECT_EQ(render("%c|%x", t).text, "Wed Sep 01 09:05:07 1993|Wed Sep 1, 1993");
    // Years of fewer than four digits: %c fills them with blanks to four.
    struct ShortYear {
        int year;
        const char* expected;
    };
    constexpr ShortYear short_years[] = {{5, "   5"}, {99, "  99"}, {999, " 999"}};
    for (const ShortYear& y : short_years) {
        t.tm_year = y.year - 1900;
        // "Wed Sep 01 09:05:07 " takes 20 characters, so the rest is the year field alone.
        EXPECT_EQ(render("%c", t).text.substr(20), y.expected) << y.year;
    }
    // 2147483647 + 1900 is 2147485547, more than a 32-bit int holds, so the sum has to be made in
    // a wider type.
    t.tm_year = INT_MAX;  // the last year a clock reading can hold, in full
    EXPECT_EQ(render("%Y|%y", t).text, "2147485547|47");
}

struct WeekCase {
    const char* day;
    int yday;
    int wday;
    const char* expected;  // "%U %W"
};

TEST(FormatDate, WeekNumbers)
{
    // Years starting on a Friday, a Sunday and a Monday place the first step to 01 differently: in
    // 1996 %U reaches it on Sunday the 7th, %W on Monday the 8th. The C library's strftime cannot
    // supply these values: it gives 01 for %U on 1 January 1995, where 00 is expected here.
    constexpr WeekCase cases[] = {
        {"14 Sep 1993", 256, 2, "37 37"},        {"1 Jan 1995, a Sunday", 0, 0, "00 00"},
        {"7 Jan 1995", 6, 6, "00 00"},           {"8 Jan 1995", 7, 0, "01 00"},
        {"9 Jan 1995", 8, 1, "01 01"},           {"31 Dec 1995, a Sunday", 364, 0, "52 51"},
        {"1 Jan 1996, a Monday", 0, 1, "00 00"}, {"7 Jan 1996", 6, 0, "01 00"},
        {"8 Jan 1996", 7, 1, "01 01"},           {"31 Dec 1996, leap year", 365, 2, "52 52"},
        {"1 Jan 1993, a Friday", 0, 5, "00 00"}, {"3 Jan 1993, Sunday", 2, 0, "01 00"},
        {"4 Jan 1993, Monday", 3, 1, "01 01"},
    };
    std::tm t = example_date();
    for (const WeekCase& c : cases) {
        t.tm_yday = c.yday;
        t.tm_wday = c.wday;
        EXPECT_EQ(render("%U %W", t).text, c.expected) << c.day;
    }
}

struct LimitCase {
    const char* format;
    std::size_t limit;
    const char* text;
    std::size_t result;
};

TEST(FormatDate, CutToTheLimit)
{
    // A result of 0 means that format text was left over when the buffer filled, not simply that
    // text was lost. "%B" at limit 6 stores "Septe" and returns 5, because the format was used up.
    // "%B %d" stores the same text and returns 0.
    constexpr LimitCase cases[] = {
        {"", 10, "", 0},
        {"%A", 1, "", 0},
        {"", 1, "", 0},
        {"%B %d", 6, "Septe", 0},
        {"%B", 6, "Septe", 5},
        {"abcdef", 4, "abc", 0},
        {"abc", 4, "abc", 3},
        {"abc%", 4, "abc", 0},
        {"abc%", 5, "abc0", 4},
        {"abc%", 6, "abc00", 5},
        {"%c", 25, "Tue Sep 14 09:05:07 1993", 24},
        {"%c", 24, "Tue Sep 14 09:05:07 199", 23},
        {"%c%", 25, "Tue Sep 14 09:05:07 1993", 0},
    };
    for (const LimitCase& c : cases) {
        Rendering r = render(c.format, example_date(), c.limit);
        EXPECT_EQ(r.text, c.text) << c.format << " limit " << c.limit;
        EXPECT_EQ(r.result, c.result) << c.format << " limit " << c.limit;
    }
}

TEST(FormatDate, LimitZeroWritesNothing)
{
    // This calls the formatter directly, since render() insists on a terminator and limit 0 leaves
    // no room for one.
    char out = '#';
    EXPECT_EQ(format::format_date(&out, 0, "abc", example_date(), ZONES), 0u);
    EXPECT_EQ(out, '#');
}

TEST(FormatDate, FieldsOutOfRangeStayInBounds)
{
    std::tm t{};
    // The lowest int in the numeric fields tries negation, remainders and padding, while 99 lies
    // beyond both name tables.
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_year = t.tm_yday = INT_MIN;
    t.tm_wday = t.tm_mon = 99;
    Rendering r = render("%a%A%b%B%c%d%H%I%j%m%M%p%S%U%w%W%x%X%y%Y", t, 2000);
    EXPECT_FALSE(r.text.empty());
    // The weekday and month stay at 99. The highest int now tries the additions, such as 1900 to
    // the year.
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_year = t.tm_yday = INT_MAX;
    r = render("%c|%x|%X", t, 2000);
    // %c begins with the weekday's name, so a '?' at position 0 is what stands in for a name
    // outside the table.
    EXPECT_EQ(r.text.find('?'), 0u);
}

}  // namespace
