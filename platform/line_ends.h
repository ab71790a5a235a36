// Line ends as a system that ends its text lines with CR LF writes them:
// every line feed gets a carriage return before it, and nothing else
// changes. A carriage return already in the text stays, so "\r\n" becomes
// "\r\r\n". Pure conversions, the same on every build: the driver converts
// a whole entry with them and the Windows seam standard error's texts, and
// they are tested wherever the tests run.
#pragma once

#include <cstddef>

namespace platform {

// Where a converted text's storage comes from; null when it is refused.
using AllocateFunction = void* (*)(std::size_t size);

// std::malloc, behind a function of our own whose address may be taken.
void* allocate_from_malloc(std::size_t size);

// The length of `text` once each of its line feeds is preceded by a CR.
// SIZE_MAX when that length would reach SIZE_MAX.
std::size_t crlf_length(const char* text, std::size_t length);

// `text` with each line feed preceded by a CR, in one block from `allocate`
// that the caller frees with std::free, its length counted first so that
// exactly that much is asked for. Null when the storage is refused or the
// length does not fit; `converted_length` then keeps its value.
[[nodiscard]] char* with_crlf_line_ends(const char* text, std::size_t length, std::size_t& converted_length,
                                        AllocateFunction allocate = allocate_from_malloc);

// What one piece of a conversion took from the text and put in the room.
struct CrlfPiece {
    std::size_t taken;
    std::size_t made;
};

// Converts the start of `text` into `room` bytes at `into` (at least 2): as
// many bytes as fit, a line feed only together with the CR before it, so a
// piece may end one byte short of its room and the next one carries on at
// the next byte of the text with no state in between.
CrlfPiece crlf_piece(const char* text, std::size_t length, char* into, std::size_t room);

}  // namespace platform
