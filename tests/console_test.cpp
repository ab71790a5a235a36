// Windows: the texts a console window is given, as UTF-16 converted from
// the program's code page, with the CRs of standard error's texts; a
// refused conversion leaves the bytes to the caller.
#include "platform/console.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// These are Windows code page numbers: 65001 is UTF-8 and 1252 is the Western European ANSI page.
constexpr unsigned UTF8 = 65001;
constexpr unsigned WESTERN = 1252;

// What a console was handed, piece by piece.
struct Console {
    // Units of successive calls are joined here, so piece boundaries show only in the count of
    // calls.
    std::wstring units;
    int calls = 0;
    bool refuse = false;
};

// The context pointer must be a Console. The units are recorded before the answer is given, so a
// refused call is counted and its text kept too.
bool capture(void* console, const wchar_t* units, std::size_t count)
{
    auto& seen = *static_cast<Console*>(console);
    ++seen.calls;
    seen.units.append(units, count);
    return !seen.refuse;
}

// An allocator gets a size and no context pointer, so the request is passed to the test through
// this global.
std::size_t asked = 0;
void* refuse_storage(std::size_t size)
{
    asked = size;
    return nullptr;
}

// A block with guard bytes after the size asked for, which the console's
// write finds untouched while the block is still in use.
constexpr std::size_t GUARD = 64;
constexpr unsigned char GUARD_BYTE = 0xAB;
unsigned char* guarded_block = nullptr;
std::size_t guarded_size = 0;

// The guard starts right after the bytes asked for, at offset guarded_size, so a write past the
// end of the request lands in memory the test owns and changes a guard byte.
void* allocate_with_guard(std::size_t size)
{
    guarded_block = static_cast<unsigned char*>(std::malloc(size + GUARD));
    guarded_size = size;
    if (guarded_block != nullptr)
        std::memset(guarded_block + size, GUARD_BYTE, GUARD);
    return guarded_block;
}

bool guard_intact = false;
// The check runs inside the console call because the block may be gone once write_console_text
// returns. Each call starts the verdict afresh, so guard_intact tells of the latest call.
bool capture_checking_guard(void* console, const wchar_t* units, std::size_t count)
{
    guard_intact = true;
    for (std::size_t i = 0; i < GUARD; ++i)
        guard_intact = guard_intact && guarded_block[guarded_size + i] == GUARD_BYTE;
    return capture(console, units, count);
}

struct Row {
    const char* what;
    std::string_view bytes;
    unsigned code_page;
    bool crlf;
    std::wstring_view shown;
};

TEST(Console, TextsConvertedFromTheirCodePage)
{
    // The d of the first row is spelled \x64 because a plain d after \xb3 would be read as another
    // hex digit of that escape. With 16-bit wchar_t, U+1F4DC becomes the two units D83D DCDC.
    const Row rows[] = {
        {"UTF-8 letters outside 1252", "\xc5\x81\xc3\xb3\x64\xc5\xba", UTF8, false, L"\u0141\u00f3d\u017a"},
        {"a character outside the BMP keeps its two units", "\xf0\x9f\x93\x9c|", UTF8, false, L"\U0001f4dc|"},
        {"an ANSI byte under UTF-8: a replacement", "caf\xe9 ok", UTF8, false, L"caf\ufffd ok"},
        {"the same byte under 1252", "caf\xe9", WESTERN, false, L"caf\u00e9"},
        {"an entry's CR LF kept as it is", "a\r\nb\n", UTF8, false, L"a\r\nb\n"},
        {"a message's line feeds get their CR", "\xc5\x81\n\n", UTF8, true, L"\u0141\r\n\r\n"},
        {"a CR before a message's line feed kept", "a\r\n", UTF8, true, L"a\r\r\n"},
        {"one character", "x", UTF8, false, L"x"},
    };
    for (const Row& row : rows) {
        Console console;
        EXPECT_EQ(platform::write_console_text(row.bytes.data(), row.bytes.size(), row.code_page, row.crlf,
                                               capture, &console),
                  platform::ConsoleOutcome::written)
            << row.what;
        EXPECT_EQ(console.units, row.shown) << row.what;
        // Each of these short texts must arrive in a single call, not unit by unit or line by
        // line.
        EXPECT_EQ(console.calls, 1) << row.what;
    }
}

TEST(Console, EveryLineFeedOfALongMessage)
{
    // With a CR added to each line feed, 40,000 bytes become 80,000 units. The number of calls is
    // left open; only the joined text counts.
    const std::string text(40000, '\n');
    Console console;
    ASSERT_EQ(platform::write_console_text(text.data(), text.size(), UTF8, true, capture, &console),
              platform::ConsoleOutcome::written);
    std::wstring expected;
    for (int i = 0; i < 40000; ++i)
        expected += L"\r\n";
    EXPECT_EQ(console.units, expected);
}

TEST(Console, PiecesNeverSplitACharactersTwoUnits)
{
    constexpr std::size_t piece = platform::CONSOLE_PIECE;
    // One unit more than a full piece, so that a cut has to be made.
    std::wstring units(piece + 1, L'a');
    EXPECT_EQ(platform::console_piece(units.data(), piece), piece);
    EXPECT_EQ(platform::console_piece(units.data(), piece + 1), piece);
    EXPECT_EQ(platform::console_piece(units.data(), 1), 1u);
    // The last unit of a full piece: the first of two units ends the piece
    // before it, the second or a lone character does not.
    const struct {
        wchar_t last;
        std::size_t taken;
    } rows[] = {{0xD7FF, piece}, {0xD800, piece - 1}, {0xDBFF, piece - 1}, {0xDC00, piece}, {0xDFFF, piece}};
    for (const auto& row : rows) {
        // The unit after the cut stays an 'a', so the result depends on this last unit alone: D800
        // to DBFF are first halves and move to the next piece.
        units[piece - 1] = row.last;
        EXPECT_EQ(platform::console_piece(units.data(), piece + 1), row.taken)
            << std::hex << unsigned(row.last);
        // With nothing after it, even a first half is taken, so the caller's count still reaches
        // zero.
        EXPECT_EQ(platform::console_piece(units.data(), piece), piece) << "all that is left goes whole";
    }
}

TEST(Console, ConversionStaysInsideItsBlock)
{
    for (const bool crlf : {false, true}) {
        Console console;
        // Six bytes give six units as they stand, or eight with a CR before both line feeds.
        ASSERT_EQ(platform::write_console_text("ab\ncd\n", 6, UTF8, crlf, capture_checking_guard, &console,
                                               allocate_with_guard),
                  platform::ConsoleOutcome::written);
        EXPECT_TRUE(guard_intact) << crlf;
        EXPECT_EQ(console.units, crlf ? L"ab\r\ncd\r\n" : L"ab\ncd\n");
    }
}

TEST(Console, RefusedStorageLeavesTheBytesToTheCaller)
{
    Console console;
    EXPECT_EQ(platform::write_console_text("abc\n", 4, UTF8, true, capture, &console, refuse_storage),
              platform::ConsoleOutcome::unconverted);
    // The four bytes "abc\n" ask for eight units, although five would hold this text.
    EXPECT_EQ(asked, 8 * sizeof(wchar_t));  // room for a CR before every byte
    EXPECT_EQ(console.calls, 0);
}

TEST(Console, CodePageWithoutAConversionLeavesTheBytesToTheCaller)
{
    Console console;
    EXPECT_EQ(platform::write_console_text("abc", 3, 4, false, capture, &console),
              platform::ConsoleOutcome::unconverted);  // 4: no code page
    // Nothing may have reached the console, or a caller that then writes the bytes itself would
    // show text twice.
    EXPECT_EQ(console.calls, 0);
}

TEST(Console, RefusingConsoleFails)
{
    Console console;
    console.refuse = true;
    // The conversion succeeds here and the console's false gives the outcome, which is kept apart
    // from unconverted.
    EXPECT_EQ(platform::write_console_text("abc", 3, UTF8, false, capture, &console),
              platform::ConsoleOutcome::failed);
}

TEST(Console, EmptyTextNeedsNoConsole)
{
    Console console;
    // Zero bytes count as written, even with CRs asked for, and not as a conversion that failed.
    EXPECT_EQ(platform::write_console_text("", 0, UTF8, true, capture, &console),
              platform::ConsoleOutcome::written);
    EXPECT_EQ(console.calls, 0);
}

}  // namespace
