// CR LF line ends: the whole-entry conversion with its single allocation,
// refused too, and the piece-by-piece conversion through a small buffer.
#include "platform/line_ends.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Runs one table of texts and expected results through two ways of turning LF into CR LF: a
// whole-text call that returns a block of its own, and a call that fills a small buffer piece by
// piece. The whole-text call takes its allocator as an argument, so the tests pass functions that
// record the requested size in a shared variable, one of which refuses. A last table pins down
// where single pieces end.
struct LineEndCase {
    std::string text;
    std::string expected;
};

// Every byte value, in order: only the line feed gains a CR.
std::string every_byte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

std::vector<LineEndCase> cases()
{
    std::string every_expected = every_byte();
    // The 256 bytes hold one LF, at index 10, so one CR put before it gives the 257 bytes
    // expected.
    every_expected.insert(every_expected.find('\n'), 1, '\r');
    return {
        {"", ""},
        {"no line end", "no line end"},
        {"\n", "\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        {"kept\r\n", "kept\r\r\n"},
        {"\r\r", "\r\r"},
        {"nul\0\nin it"s, "nul\0\r\nin it"s},
        {every_byte(), every_expected},
    };
}

// Size given to the latest allocator call. The tests set it back to 0 first, so that a value left
// by an earlier case cannot pass for a new request.
std::size_t requested = 0;

void* counting_allocate(std::size_t size)
{
    requested = size;
    return std::malloc(size);
}

void* refusing_allocate(std::size_t size)
{
    requested = size;
    return nullptr;
}

TEST(LineEnds, WholeTextInOneBlockOfExactlyItsSize)
{
    for (const LineEndCase& c : cases()) {
        requested = 0;
        std::size_t length = 0;
        char* converted =
            platform::with_crlf_line_ends(c.text.data(), c.text.size(), length, counting_allocate);
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(std::string(converted, length), c.expected) << testing::PrintToString(c.text);
        // An empty text still asks for one byte, so its result is a real block and differs from
        // the null of a refusal.
        EXPECT_EQ(requested, c.expected.empty() ? 1 : c.expected.size());
        EXPECT_EQ(platform::crlf_length(c.text.data(), c.text.size()), c.expected.size());
        std::free(converted);
    }
}

TEST(LineEnds, RefusedBlockGivesNullAndLeavesTheLength)
{
    const std::string text = "one\ntwo\n";
    std::size_t length = 12345;
    requested = 0;
    EXPECT_EQ(platform::with_crlf_line_ends(text.data(), text.size(), length, refusing_allocate), nullptr);
    // The 8 bytes of text hold two LFs, so 8 + 2 = 10.
    EXPECT_EQ(requested, 10u) << "asked once, for the converted size";
    EXPECT_EQ(length, 12345u);
}

TEST(LineEnds, PiecesOfEveryRoomJoinToTheWholeConversion)
{
    for (const LineEndCase& c : cases()) {
        // Starts at 2, the least room that holds a CR LF pair. The empty text gives an upper bound
        // of 1, so this loop does not run for it.
        for (std::size_t room = 2; room <= c.expected.size() + 1; ++room) {
            std::string joined;
            std::vector<char> buffer(room);
            for (std::size_t at = 0; at < c.text.size();) {
                const platform::CrlfPiece piece =
                    platform::crlf_piece(c.text.data() + at, c.text.size() - at, buffer.data(), room);
                // A piece that took nothing would leave `at` unchanged and the loop would never
                // end.
                ASSERT_GT(piece.taken, 0u) << "room " << room;
                ASSERT_LE(piece.made, room);
                if (at + piece.taken < c.text.size()) {
                    // A piece may stop one byte short of full when a pair comes next: "a\nb\n" in
                    // room 2 first gives "a" alone.
                    ASSERT_GE(piece.made + 1, room) << "cut only where the next byte does not fit";
                }
                joined.append(buffer.data(), piece.made);
                at += piece.taken;
            }
            EXPECT_EQ(joined, c.expected) << testing::PrintToString(c.text) << " room " << room;
        }
    }
}

struct PieceCase {
    const char* text;
    std::size_t room;
    std::string made;
    std::size_t taken;
};

TEST(LineEnds, LineFeedGoesOnlyWithItsCarriageReturn)
{
    const PieceCase pieces[] = {
        // Room for the CR but not for its LF: the piece ends before both.
        {"ab\ncd", 3, "ab", 2},
        {"\n", 2, "\r\n", 1},
        {"ab\ncd", 4, "ab\r\n", 3},
        {"ab\ncd", 5, "ab\r\nc", 4},
        // A CR of the text is an ordinary byte, and may end a piece alone.
        {"a\r\nb", 2, "a\r", 2},
        {"a\r\nb", 3, "a\r", 2},
    };
    for (const PieceCase& p : pieces) {
        char buffer[8] = {};
        const platform::CrlfPiece piece =
            platform::crlf_piece(p.text, std::char_traits<char>::length(p.text), buffer, p.room);
        EXPECT_EQ(std::string(buffer, piece.made), p.made) << p.text << " room " << p.room;
        EXPECT_EQ(piece.taken, p.taken) << p.text << " room " << p.room;
    }
}

}  // namespace
