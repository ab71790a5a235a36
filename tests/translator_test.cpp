// The template reader's text rules, the format buffer's growth and bound,
// the macro table, and the parameter and environment macros.
#include "translate/translator.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/date_macros.h"
#include "support/memory_template.h"
#include "support/pointers.h"
#include "translate/macros.h"

namespace {

using test_support::MemorySource;

// Feeds template bytes through a stream, or on through a whole translation, and compares what
// comes out with the expected text. A MemorySource hands the bytes over in chunks whose size a
// test may choose, so that one input can be split at different places. translate_bytes builds the
// argument vector and the environment block, runs the translation and copies its outcome into the
// value declared here; translate_text keeps the text alone. The stream tests call get and unget
// themselves to watch the end of the input and read errors, and the last two tests call the
// environment lookup directly.
struct Result {
    bool ok;
    std::string text;  // all `length` characters, NULs included
    unsigned capacity;
};

// Translates `bytes` with the given parameters (arguments 2 on) and
// environment, the source handing over at most `chunk` bytes a read, names
// compared exactly unless told otherwise.
Result translate_bytes(const std::string& bytes, std::vector<std::string> parameters = {},
                       std::vector<std::string> environment = {}, std::size_t chunk = 7,
                       bool names_ignore_case = false)
{
    MemorySource source{bytes, chunk};
    translate::TemplateStream stream(MemorySource::read, &source);
    // Two arguments stand before the parameters, so &1 finds argument 2, the first of
    // `parameters`. The vectors of pointers made below point into these strings, which therefore
    // must not change or move until the translation is over.
    std::vector<std::string> argument_texts = {"/usr/bin/brasken", "LOG"};
    argument_texts.insert(argument_texts.end(), parameters.begin(), parameters.end());
    std::vector<char*> arguments = test_support::pointers(argument_texts);
    std::vector<char*> entries = test_support::pointers(environment);

    // The count leaves out the null pointer at the end: with two parameters it is 4, while the
    // vector holds 5 pointers.
    translate::Translation t(stream, static_cast<int>(argument_texts.size()), arguments.data(),
                             entries.data(), names_ignore_case);
    char* text = translate::translate_template(t);
    if (text == nullptr)
        return {false, "", 0};
    EXPECT_EQ(text[t.buffer.length], '\0');
    // Built from the length and not from the terminator, as the text may hold NULs of its own and
    // would otherwise be cut at the first. The copy must be made before the text is freed.
    Result r{true, std::string(text, t.buffer.length), t.buffer.capacity};
    std::free(text);
    return r;
}

std::string translate_text(const std::string& bytes, std::vector<std::string> parameters = {},
                           std::vector<std::string> environment = {})
{
    // Only the text is kept, so a translation that failed reads as an empty text here; the tests
    // of the bound ask translate_bytes and look at `ok`.
    return translate_bytes(bytes, std::move(parameters), std::move(environment)).text;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Translator, MacroTable)
{
    // An & takes the next character with it even when that names no macro: "one & two" loses the &
    // and the space behind it, and the space before it remains. A line end is the exception and
    // stays, as "a&\nb" shows. In "&&&a" the first two make one &, and only the third starts a
    // macro.
    const Case cases[] = {
        {"plain text", "Backup done 100%\n", "Backup done 100%\n"},
        {"date macros", test_support::each_date_macro('&'), test_support::each_date_macro('%')},
        {"escape", "&&", "&"},
        {"escape then macro", "&&&a", "&%a"},
        {"escaped & starts nothing", "&&a", "&a"},
        {"unknown keys dropped", "<&x&D&h&c&0& &\t&\x01&\x80&\xff>", "<>"},
        {"conversions that are not macros dropped", "<&U&W&w&X&Z&x>", "<>"},
        {"lone & between words", "one & two", "one two"},
        {"& at end of input", "end&", "end"},
        {"only &", "&", ""},
        {"& before line end", "a&\nb", "a\nb"},
        {"% copied", "%d 50%", "%d 50%"},
        {"trailing %", "50%", "50%"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_text(c.input), c.expected) << c.name;
}

TEST(Translator, EveryByteAfterAnAmpersand)
{
    // "<&" + byte + " >" for every byte but NUL: the date macros become
    // their conversion, the keys below do what their row says, and every
    // other byte is dropped together with the &.
    const std::string_view date_macros = test_support::DATE_MACRO_LETTERS;
    struct Key {
        unsigned char byte;
        const char* expected;
        const char* why;
    };
    const Key keys[] = {
        {'&', "<& >", "the escape"},
        {'%', "< >", "a variable with an empty name"},
        {'\n', "<\n >", "the & alone is dropped, the line end stays"},
        {'\r', "<>", "removed as it is read: the & takes the space after it"},
        {0x1a, "<", "the end of the input"},
    };
    // Nine parameters, each different, so that every digit from 1 to 9 has a value and a wrong
    // index shows: byte '3' must give "<p3 >".
    const std::vector<std::string> parameters = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
    for (int b = 1; b <= 255; ++b) {
        // Where char is signed, bytes from 128 up become negative here and so fall outside '1' to
        // '9'. The rows of keys are compared with b itself.
        const char c = static_cast<char>(b);
        std::string expected = "< >";
        const char* why = "no such macro";
        if (date_macros.find(c) != std::string_view::npos) {
            expected = std::string("<%") + c + " >";
            why = "a date macro";
        } else if (c >= '1' && c <= '9') {
            expected = std::string("<p") + c + " >";
            why = "a parameter";
        }
        // Checked last, so that a row of the table overrides what was worked out above.
        for (const Key& k : keys) {
            if (k.byte == b) {
                expected = k.expected;
                why = k.why;
            }
        }
        EXPECT_EQ(translate_text(std::string("<&") + c + " >", parameters), expected)
            << "byte " << b << ", " << why;
    }
}

TEST(Translator, DosTextRules)
{
    // The carriage return goes before macros are looked for, which is why "&\ra" is the same as
    // "&a". The texts with a NUL are given their length of 5, since a string made from the bare
    // literal would end at the NUL.
    const Case cases[] = {
        {"CR LF becomes LF", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR removed", "a\rb", "ab"},
        {"CR between & and key", "&\ra", "%a"},
        {"Ctrl-Z ends the input", "ab\x1a&a never", "ab"},
        {"& before Ctrl-Z dropped", "ab&\x1a", "ab"},
        {"NUL copied", std::string("a\0b&a", 5), std::string("a\0b%a", 5)},
        {"high bytes copied", "\x80\xe9\xff", "\x80\xe9\xff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_text(c.input), c.expected) << c.name;
}

TEST(TemplateStream, ByteOrderMarkOnlyAtTheStartIsDropped)
{
    const std::string mark = "\xef\xbb\xbf";
    // The start is that of the source, not of the delivered text: in "\r" + mark the return is
    // removed, yet the mark behind it stays. Bytes that begin like a mark but do not complete it
    // must come out again as text, in order, even when the chunk of 1 brings them in separate
    // reads.
    const Case cases[] = {
        {"mark, then text", mark + "x&a", "x%a"},
        {"only the mark", mark, ""},
        {"mark, then CR LF", mark + "\r\n", "\n"},
        {"a second mark stays", mark + mark, mark},
        {"after a byte", "x" + mark, "x" + mark},
        {"after a carriage return", "\r" + mark, mark},
        {"two bytes of it", "\xef\xbb", "\xef\xbb"},
        {"two bytes of it, then text", "\xef\xbbx", "\xef\xbbx"},
        {"its last byte other", "\xef\xbb\xbe&a", "\xef\xbb\xbe%a"},
    };
    // Sources that hand over one, two or three bytes a read, or all at once.
    for (std::size_t chunk : {1, 2, 3, 4096})
        for (const Case& c : cases)
            EXPECT_EQ(translate_bytes(c.input, {}, {}, chunk).text, c.expected)
                << c.name << ", chunk " << chunk;
    // One byte of a mark, then a read error. Unlike the clean end after "\xef\xbb" above, which
    // gives the bytes back as text, this yields the end of the input at once.
    MemorySource cut{"\xef", 1, true};
    translate::TemplateStream stream(MemorySource::read, &cut);
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    EXPECT_TRUE(stream.failed()) << "a read error inside the mark is remembered";
}

// Whether the input is UTF-16 text, known where it ends: a UTF-16 mark
// first, and a NUL or nothing else before the end. The same however the
// source hands its bytes over.
TEST(TemplateStream, Utf16TextIsKnownWhereTheInputEnds)
{
    using namespace std::string_literals;
    struct Utf16Case {
        const char* name;
        std::string bytes;
        bool utf16;
        std::string text;  // where it is read as a template
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x1a"
    // and "a" written together would be one escape. The suffix s keeps the NULs that lie inside a
    // literal. In the row with a NUL after the Ctrl-Z that NUL does not count, as the input has
    // ended before it.
    const Utf16Case cases[] = {
        {"FF FE and UTF-16 text", "\xff\xfeH\0i\0\n\0"s, true, ""},
        {"FE FF and UTF-16 text", "\xfe\xff\0H\0i\0\n"s, true, ""},
        {"FF FE 00 00 and UTF-32 text", "\xff\xfe\0\0H\0\0\0"s, true, ""},
        {"FF FE alone", "\xff\xfe", true, ""},
        {"FE FF alone", "\xfe\xff", true, ""},
        {"a euro sign first, a NUL later", "\xff\xfe\xac\x20x\0"s, true, ""},
        {"the input ends at a Ctrl-Z after the mark",
         "\xff\xfe\x1a"
         "a\0b"s,
         true, ""},
        {"FE FF and text without a NUL", "\xfe\xff Ausgabe &1", false, "\xfe\xff Ausgabe "},
        {"FF FE and text, a NUL after the Ctrl-Z",
         "\xff\xfe"
         "ab\x1a\0"s,
         false,
         "\xff\xfe"
         "ab"},
        {"a lone FF, then text", "\xffx&a", false, "\xffx%a"},
        {"a lone FF, then text with a NUL",
         "\xff"
         "a\0b"s,
         false,
         "\xff"
         "a\0b"s},
        {"a lone FE, then text with a NUL",
         "\xfe"
         "a\0b"s,
         false,
         "\xfe"
         "a\0b"s},
        {"FE second, then a NUL", "x\xfe\0y"s, false, "x\xfe\0y"s},
        {"FF second, then a NUL", "x\xff\0y"s, false, "x\xff\0y"s},
        {"FF FE in the middle",
         "ab\xff\xfe"
         "c\0d"s,
         false,
         "ab\xff\xfe"
         "c\0d"s},
        {"UTF-16 without a mark", "H\0i\0"s, false, "H\0i\0"s},
        {"UTF-32 big-endian", "\0\0\xfe\xff\0\0\0H"s, false, "\0\0\xfe\xff\0\0\0H"s},
        {"the UTF-8 mark", "\xef\xbb\xbf&a", false, "%a"},
    };
    for (std::size_t chunk : {1, 2, 3, 4096}) {
        for (const Utf16Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            MemorySource source{c.bytes, chunk};
            // In storage of zeros, so that a byte the stream has not read
            // yet is never by chance one of a mark.
            alignas(translate::TemplateStream) unsigned char storage[sizeof(translate::TemplateStream)] = {};
            auto* stream = new (storage) translate::TemplateStream(MemorySource::read, &source);
            // Read to the end before asking, because a NUL anywhere up to there can still settle
            // the answer.
            while (stream->get() != translate::END_OF_INPUT) {
            }
            EXPECT_EQ(stream->saved_as_utf16(), c.utf16);
            EXPECT_FALSE(stream->failed());
            // An object made by placement new is not destroyed by leaving the scope, and the
            // storage must outlive it.
            stream->~TemplateStream();
            if (!c.utf16) {
                EXPECT_EQ(translate_bytes(c.bytes, {}, {}, chunk).text, c.text);
            }
        }
    }
}

// Reading on after the first bytes of a mark fills the rest of the buffer,
// never more than it holds.
TEST(TemplateStream, ReadingOnAfterAMarksFirstByteStaysInTheBuffer)
{
    constexpr std::size_t BUFFER = translate::TemplateStream::BUFFER_SIZE;
    for (const char* start : {"\xef", "\xff"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(start)));
        const std::string text = std::string(start) + std::string(2 * BUFFER, 't');
        // The chunk of 4 * BUFFER is larger than the whole text of 2 * BUFFER + 1 bytes, so after
        // a first read of one byte only the room the stream asks for limits what it gets.
        MemorySource source{text, 4 * BUFFER};
        source.first_chunk = 1;
        translate::TemplateStream stream(MemorySource::read, &source);
        std::string seen;
        // A character is wider than a byte here, so that the end of the input can be told from the
        // byte 0xff, with which the second text starts.
        for (translate::Character k; (k = stream.get()) != translate::END_OF_INPUT;)
            seen += static_cast<char>(k);
        EXPECT_EQ(seen, text);
        EXPECT_LE(source.largest_room, BUFFER);
    }
}

// The source is asked for no more once it has reported its end, so that a
// template typed at a terminal ends with one Ctrl-D, a mark's first bytes
// typed or not.
TEST(TemplateStream, SourceIsNotAskedAgainAfterItsEnd)
{
    for (const char* bytes : {"", "x", "\xef", "\xef\xbb", "\xff", "\xfe", "xyz"}) {
        for (std::size_t chunk : {1, 2, 4096}) {
            SCOPED_TRACE(testing::PrintToString(std::string(bytes)) + ", chunk " + std::to_string(chunk));
            MemorySource source{bytes, chunk};
            translate::TemplateStream stream(MemorySource::read, &source);
            while (stream.get() != translate::END_OF_INPUT) {
            }
            // The get after the loop gives the stream a chance to ask once more. The count
            // includes the read that first reports the end, so 1 means that no other followed,
            // even where the look for a mark met the end before any byte was delivered.
            EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
            EXPECT_EQ(source.reads_after_end, 1);
        }
    }
}

TEST(TemplateStream, EndOfInputIsFinalAndPushbackOfItDoesNothing)
{
    // With the default chunk of 7, the y comes in the same read as the Ctrl-Z. It must still never
    // be delivered, so the end has to be remembered by the stream and not left to the source.
    MemorySource source{"x\x1ay"};
    translate::TemplateStream stream(MemorySource::read, &source);
    EXPECT_EQ(stream.get(), 'x');
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    stream.unget(translate::END_OF_INPUT);
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    // A real character can be pushed back even after the end. It is delivered once, and then the
    // end is reported again.
    stream.unget('q');
    EXPECT_EQ(stream.get(), 'q');
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    EXPECT_FALSE(stream.failed()) << "Ctrl-Z is an end, not a fault";
    MemorySource whole{"xy"};
    translate::TemplateStream to_the_end(MemorySource::read, &whole);
    while (to_the_end.get() != translate::END_OF_INPUT) {
    }
    EXPECT_FALSE(to_the_end.failed()) << "the end of the source is no fault";
}

TEST(TemplateStream, ReadErrorEndsTheInputAndIsRemembered)
{
    // The reads give 2, 2 and 1 bytes and then the error. The bytes before it are still delivered,
    // and &a comes out as it stands, since the stream knows nothing of macros.
    MemorySource source{"abc&a", 2, true};
    translate::TemplateStream stream(MemorySource::read, &source);
    std::string seen;
    for (translate::Character c; (c = stream.get()) != translate::END_OF_INPUT;)
        seen += static_cast<char>(c);
    EXPECT_EQ(seen, "abc&a");
    EXPECT_EQ(stream.get(), translate::END_OF_INPUT);
    EXPECT_EQ(source.reads_after_end, 1) << "a failed source is not asked again";
    EXPECT_TRUE(stream.failed());
}

TEST(FormatBuffer, GrowsBySixteenAtFifteenAndThirtyOne)
{
    struct Growth {
        std::size_t length;
        unsigned capacity;
    };
    constexpr Growth cases[] = {{0, 16}, {14, 16}, {15, 32}, {30, 32}, {31, 48}, {46, 48}, {47, 64}};
    for (const Growth& g : cases) {
        Result r = translate_bytes(std::string(g.length, 'x'));
        EXPECT_EQ(r.text.size(), g.length);
        EXPECT_EQ(r.capacity, g.capacity) << g.length;
        // The same rule as a formula, in whole numbers: 14 gives 16 * (15 / 16 + 1) = 16, and 15
        // gives 16 * (16 / 16 + 1) = 32. The buffer grows at 15 although 15 characters and the
        // terminator would just fit into 16.
        EXPECT_EQ(r.capacity, 16 * ((g.length + 1) / 16 + 1));
    }
    // A date macro's two appends may grow the buffer between them.
    Result r = translate_bytes(std::string(13, 'x') + "&a");
    EXPECT_EQ(r.text, std::string(13, 'x') + "%a");
    // The 13 x's and the % make 14 characters, which 16 hold; the a is the fifteenth and brings
    // the step to 32.
    EXPECT_EQ(r.capacity, 32u);
}

TEST(FormatBuffer, HoldsAtMost65518Characters)
{
    Result full = translate_bytes(std::string(65518, 'x'));
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.text.size(), 65518u);
    // By the formula of the test above, 65519 / 16 + 1 is 4095 steps of 16. One character more
    // would need 4096 steps, or 65536.
    EXPECT_EQ(full.capacity, 65520u);
    EXPECT_FALSE(translate_bytes(std::string(65519, 'x')).ok);
    // The bound counts translated characters, whatever brought them in.
    EXPECT_FALSE(translate_bytes("&1&1", {std::string(40000, 'p')}).ok);
    // One parameter of 40000 fits, so what fails above is the sum of 80000 and not the size of a
    // single insertion.
    EXPECT_TRUE(translate_bytes("&1", {std::string(40000, 'p')}).ok);
    // A parameter that ends exactly on the bound, and one character past it.
    const std::string before(65503, 'x');
    // 65503 and 15 make 65518, the bound itself; the 16 characters below make 65519.
    Result at_bound = translate_bytes(before + "&1", {std::string(15, 'p')});
    EXPECT_TRUE(at_bound.ok);
    EXPECT_EQ(at_bound.text, before + std::string(15, 'p'));
    EXPECT_FALSE(translate_bytes(before + "&1", {std::string(16, 'p')}).ok);
}

TEST(FormatBuffer, ParameterFillingAGrowthStep)
{
    Result r = translate_bytes("&1", {std::string(15, 'p')});
    EXPECT_EQ(r.text, std::string(15, 'p'));
    // The same capacity as for 15 plain characters, so it follows from the length and not from how
    // the text came in.
    EXPECT_EQ(r.capacity, 32u);
}

TEST(FormatBuffer, NulIsACharacterOfTheText)
{
    const std::string nul(1, '\0');
    constexpr std::size_t READ = translate::TemplateStream::BUFFER_SIZE;
    // After a removed CR, and on either side of a refill of the read buffer.
    EXPECT_EQ(translate_text("a\r" + nul + "b"), "a" + nul + "b");
    // The first NUL is the last byte of one full read and the second the first byte of the next,
    // so neither may be taken for the end of what was read.
    const std::string across = std::string(READ - 1, 'x') + nul + nul + "y";
    EXPECT_EQ(translate_bytes(across, {}, {}, READ).text, across);
    // NULs count toward the bound like any other character.
    std::string crs_and_nuls;
    // The source holds 131036 bytes, twice the bound, but the removed returns do not count. One
    // NUL more, as tried below, is one character too many.
    for (int i = 0; i < 65518; ++i)
        crs_and_nuls += "\r" + nul;
    Result full = translate_bytes(crs_and_nuls, {}, {}, READ);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.text, std::string(65518, '\0'));
    EXPECT_FALSE(translate_bytes(crs_and_nuls + nul, {}, {}, READ).ok);
    EXPECT_FALSE(translate_bytes(std::string(65519, '\0'), {}, {}, READ).ok);
}

TEST(Parameters, InsertedByteForByte)
{
    // Ten values, though only one digit is read: "&10" is &1 followed by a plain 0, which gives
    // "one0", and the tenth is out of reach. &0 finds nothing either, and neither does a number
    // past the last parameter.
    const std::vector<std::string> nine = {"one", "two", "3", "4", "5", "6", "7", "8", "nine", "ten"};
    EXPECT_EQ(translate_text("[&1][&2][&9]", nine), "[one][two][nine]");
    EXPECT_EQ(translate_text("&10", nine), "one0");
    EXPECT_EQ(translate_text("[&1]"), "[]");
    EXPECT_EQ(translate_text("[&9]", {"a", "b"}), "[]");
    EXPECT_EQ(translate_text("[&2]", {"a", "b"}), "[b]");
    EXPECT_EQ(translate_text("[&0]", nine), "[]");
    EXPECT_EQ(translate_text("&1", {"50% &a &&\xe9"}), "50% &a &&\xe9");
    EXPECT_EQ(translate_text("[&1]", {""}), "[]");
}

TEST(Environment, NamesRunToSpaceOrLineEnd)
{
    // COMSPEC stands twice to show that the first entry wins. The entry `lower` cannot be found by
    // an exact comparison, as the name in the template is upper-cased before it is looked up.
    const std::vector<std::string> env = {
        "PATH=/bin", "COMSPEC=C:\\COMMAND.COM", "EMPTY=", "COMSPEC=second", "lower=x", "A\tB=tab", "X=50%&1"};
    // Only a space, a line end or the end of the input closes a name. So a dot, a tab or even "&1"
    // becomes part of it, and "COMSPEC&1" names no entry, whereas in "[&%a\tb c]" the tab is
    // needed to find the entry.
    const Case cases[] = {
        {"found", "&%COMSPEC", "C:\\COMMAND.COM"},
        {"upper-cased", "&%comspec", "C:\\COMMAND.COM"},
        {"space ends and stays", "&%PATH rest", "/bin rest"},
        {"line end ends and stays", "&%PATH\nrest", "/bin\nrest"},
        {"CR LF line end", "&%PATH\r\nx", "/bin\nx"},
        {"CR inside a name removed, ends nothing", "[&%PA\rTH ]", "[/bin ]"},
        {"dot belongs to name", "[&%COMSPEC. ]", "[ ]"},
        {"macro belongs to name", "[&%COMSPEC&1 ]", "[ ]"},
        {"tab belongs to name", "[&%a\tb c]", "[tab c]"},
        {"prefix finds nothing", "[&%COMS ]", "[ ]"},
        {"empty name, space", "[&% x]", "[ x]"},
        {"empty name, end", "[&%", "["},
        {"empty value", "[&%EMPTY ]", "[ ]"},
        {"lower-case variable", "[&%lower ]", "[ ]"},
        {"value not expanded again", "&%X", "50%&1"},
        {"Ctrl-Z ends name", "&%PATH\x1az", "/bin"},
    };
    // The same under either way of comparing names, but for the entry whose
    // name is in lower case.
    for (bool ignore_case : {false, true}) {
        SCOPED_TRACE(ignore_case ? "without regard to case" : "exactly");
        for (const Case& c : cases) {
            const std::string expected = ignore_case && c.input == "[&%lower ]" ? "[x ]" : c.expected;
            // The parameter p1 is there so that a mistake would show: if the value "50%&1" were
            // read as template text again, or the &1 inside a name were expanded, "p1" would turn
            // up in the result.
            EXPECT_EQ(translate_bytes(c.input, {"p1"}, env, 7, ignore_case).text, expected) << c.name;
        }
    }
}

TEST(Environment, TabBelongsToTheNameWhereverItIsRead)
{
    // The stream reads this many bytes at a time: the x's before the text
    // put the refill of its buffer just before or just after the tab.
    constexpr std::size_t READ = translate::TemplateStream::BUFFER_SIZE;
    struct Place {
        const char* why;
        std::size_t filler;
        const char* text;
    };
    // The tab is the byte at index 4 of the text. After READ - 5 x's it lies at READ - 1, the last
    // byte of the first full read; after READ - 4 it lies at READ, the first byte of the second.
    constexpr Place places[] = {
        {"in one piece from the buffer", 0, "[&%A\tB c]"},
        {"tab last before a refill", READ - 5, "[&%A\tB c]"},
        {"tab first after a refill", READ - 4, "[&%A\tB c]"},
        {"tab after a removed CR", 0, "[&%A\r\tB c]"},
    };
    for (const Place& p : places) {
        const std::string text =
            translate_bytes(std::string(p.filler, 'x') + p.text, {}, {"A\tB=tab"}, READ).text;
        EXPECT_EQ(text.find_first_not_of('x'), p.filler) << p.why;
        // The position is held to the length of the text, because substr throws when it starts
        // past the end, as it would after a failed translation.
        EXPECT_EQ(text.substr(std::min(p.filler, text.size())), "[tab c]") << p.why;
    }
}

#ifndef _WIN32
TEST(Environment, CaseIsDistinguishedOnPosix)
{
    // The name is upper-cased as it is read; the entry's letters must then
    // match exactly. (The Windows build compares without regard to case.)
    EXPECT_EQ(translate_text("[&%path ]", {}, {"Path=x"}), "[ ]");
    // An entry that differs only in case is passed over and does not end the search.
    EXPECT_EQ(translate_text("[&%path ]", {}, {"Path=x", "PATH=y"}), "[y ]");
}
#endif

TEST(Environment, TheTranslationSaysHowNamesAreCompared)
{
    // On every build, whatever its own system does: the choice the caller
    // hands the translation is the one the macro applies.
    const std::vector<std::string> env = {"ComSpec=cmd", "Path=first", "PATH=second"};
    struct Choice {
        bool ignore_case;
        const char* expected;
    };
    // Without regard to case, the earlier "Path=first" answers for PATH and ComSpec is found.
    // Compared exactly, COMSPEC has no entry, and PATH goes past "Path" to the second one.
    constexpr Choice choices[] = {{true, "[cmd ][first ]"}, {false, "[ ][second ]"}};
    for (const Choice& c : choices)
        EXPECT_EQ(translate_bytes("[&%comspec ][&%Path ]", {}, env, 7, c.ignore_case).text, c.expected)
            << (c.ignore_case ? "without regard to case" : "exactly");
}

TEST(Environment, NamesOfSeventyNineCharactersAreTheLongestLookedUp)
{
    const std::string name79(79, 'N');
    const std::string name80(80, 'N');
    const std::vector<std::string> env = {name79 + "=found79", name80 + "=found80"};
    EXPECT_EQ(translate_text("[&%" + name79 + " ]", {}, env), "[found79 ]");
    // The environment does hold this name of 80 characters, so the empty result comes from the
    // limit and not from a missing entry.
    EXPECT_EQ(translate_text("[&%" + name80 + " ]", {}, env), "[ ]");
    // A name far past the limit is still read to its end: all 5000 letters go, and the text
    // resumes at the space.
    EXPECT_EQ(translate_text("&%" + std::string(5000, 'n') + " x", {}, env), " x");
    // The same when the whole name comes from the read buffer at once.
    constexpr std::size_t WHOLE = translate::TemplateStream::BUFFER_SIZE;
    EXPECT_EQ(translate_bytes("[&%" + name79 + " ]", {}, env, WHOLE).text, "[found79 ]");
    // Only the name of 79 is in the environment here. A name of 80 that was cut to fit would find
    // it, so the empty result shows that a long name is refused whole.
    EXPECT_EQ(translate_bytes("[&%" + name80 + " ]", {}, {name79 + "=found79"}, WHOLE).text, "[ ]");
    EXPECT_EQ(translate_text("[&%" + name80 + " ]", {}, {name79 + "=found79"}), "[ ]");
}

TEST(Environment, LookupRule)
{
    // "AB=1" stands before "A=2" so that a comparison of the first letters alone would give the
    // wrong value for A. The entry "=4" shows that an empty name finds nothing even where an entry
    // has one.
    std::string entries[] = {"AB=1", "A=2", "A=3", "=4"};
    char* block[] = {entries[0].data(), entries[1].data(), entries[2].data(), entries[3].data(), nullptr};
    for (bool ignore_case : {false, true}) {
        SCOPED_TRACE(ignore_case ? "without regard to case" : "exactly");
        EXPECT_STREQ(translate::lookup_environment(block, "A", ignore_case), "2");
        EXPECT_STREQ(translate::lookup_environment(block, "AB", ignore_case), "1");
        EXPECT_EQ(translate::lookup_environment(block, "ABC", ignore_case), nullptr);
        EXPECT_EQ(translate::lookup_environment(block, "", ignore_case), nullptr);
        EXPECT_EQ(translate::lookup_environment(nullptr, "A", ignore_case), nullptr);
    }
}

TEST(Environment, LookupWithoutRegardToCase)
{
    std::string entries[] = {"ComSpec=C:\\WINDOWS\\cmd.exe", "Path=C:\\WINDOWS", "PATH=second"};
    char* block[] = {entries[0].data(), entries[1].data(), entries[2].data(), nullptr};
    EXPECT_STREQ(translate::lookup_environment(block, "COMSPEC", true), "C:\\WINDOWS\\cmd.exe");
    // The first entry that matches wins, so ignoring case changes which value is found: "Path"
    // comes before "PATH".
    EXPECT_STREQ(translate::lookup_environment(block, "PATH", true), "C:\\WINDOWS");
    EXPECT_EQ(translate::lookup_environment(block, "COMSPEC", false), nullptr);
    EXPECT_STREQ(translate::lookup_environment(block, "PATH", false), "second");
    // Ignoring case does not loosen the length: PAT is only the beginning of Path and must not
    // match.
    EXPECT_EQ(translate::lookup_environment(block, "PAT", true), nullptr);
}

}  // namespace
