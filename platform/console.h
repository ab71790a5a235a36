// Text for a console window, on Windows: a console shows characters, not
// bytes, so the program's texts, in the code page in force, are converted
// to UTF-16 for it. A file or a pipe gets the bytes as they stand.
#pragma once

#include <cstddef>

#include "platform/line_ends.h"

namespace platform {

// The most UTF-16 units handed to the console in one call.
inline constexpr std::size_t CONSOLE_PIECE = 16384;

// How many of `count` units go in the next call: CONSOLE_PIECE at most,
// one less where that would split a character's two units.
std::size_t console_piece(const wchar_t* units, std::size_t count);

// Hands `count` UTF-16 units to `console`, all of them or false.
using ConsoleWrite = bool (*)(void* console, const wchar_t* units, std::size_t count);

enum class ConsoleOutcome {
    written,      // the whole text reached the console
    failed,       // the console refused it
    unconverted,  // no storage for the conversion (or a text too long for
                  // it): nothing was written, the caller writes the bytes
};

// Writes `text`, in `code_page`, to `console` through `write` as UTF-16,
// each line feed preceded by a CR when `crlf` is set. A byte that is no
// character of the code page shows as U+FFFD. The text is converted whole,
// in one block from `allocate`, and handed over in as few pieces as the
// console takes, a character's two units never split.
ConsoleOutcome write_console_text(const char* text, std::size_t length, unsigned code_page, bool crlf,
                                  ConsoleWrite write, void* console,
                                  AllocateFunction allocate = allocate_from_malloc);

}  // namespace platform
