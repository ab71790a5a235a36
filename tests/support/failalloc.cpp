// A preload library for the tests: refuses the Nth call of malloc, calloc
// or realloc in the process (every call counts, the C library's own too),
// or every call from the Nth on, and keeps count of the blocks still held.
// Set through the environment:
//   FAILALLOC_NTH=N        the call to refuse first (1 is the first call)
//   FAILALLOC_PERSIST=1    refuse every later call too
//   FAILALLOC_FUNC=NAME    count only calls of malloc, calloc or realloc
//   FAILALLOC_REPORT=PATH  write the number of counted calls there at exit
//   FAILALLOC_MOVES=PATH   write there how many reallocs moved their block
//   FAILALLOC_HELD=PATH    write there how many blocks malloc, calloc and
//                          realloc gave that free had not taken back at exit
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "support/preload_number.h"

// The C library's own allocator, under the names it exports for this use.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

extern char** environ;  // NOLINT(readability-redundant-declaration): not every C library declares it

namespace {

enum Function { ANY, MALLOC, CALLOC, REALLOC };

bool configured = false;
unsigned long nth = 0;  // 0: refuse nothing
bool persist = false;
Function counted = ANY;
unsigned long calls = 0;
unsigned long moves = 0;  // reallocs that could not extend the block in place
// Blocks given less blocks taken back. A block from an allocator not
// counted here (aligned allocation) may be freed too, so this may fall
// below zero: it can hide a block held, never show one that is not.
long held = 0;

void configure()
{
    if (configured || environ == nullptr)
        return;
    configured = true;
    nth = preload_number(getenv("FAILALLOC_NTH"));
    const char* p = getenv("FAILALLOC_PERSIST");
    persist = p != nullptr && *p == '1';
    const char* f = getenv("FAILALLOC_FUNC");
    if (f != nullptr)
        counted = std::strcmp(f, "malloc") == 0 ? MALLOC
            : std::strcmp(f, "calloc") == 0     ? CALLOC
            : std::strcmp(f, "realloc") == 0    ? REALLOC
                                                : ANY;
}

// Counts the call and tells whether to refuse it.
bool refuse(Function function)
{
    configure();
    if (counted != ANY && counted != function)
        return false;
    ++calls;
    if (nth == 0 || calls < nth || (calls > nth && !persist))
        return false;
    errno = ENOMEM;
    return true;
}

// `block` as a call that gives one returned it: counted when it is one.
void* given(void* block)
{
    if (block != nullptr)
        ++held;
    return block;
}

void write_number(const char* path, long value)
{
    if (path == nullptr)
        return;
    char digits[24];
    int length = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[sizeof digits - 1 - length++] = '-';
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, digits + sizeof digits - length, static_cast<std::size_t>(length));
        (void)ignored;
        close(fd);
    }
}

__attribute__((destructor)) void report()
{
    write_number(getenv("FAILALLOC_REPORT"), static_cast<long>(calls));
    write_number(getenv("FAILALLOC_MOVES"), static_cast<long>(moves));
    write_number(getenv("FAILALLOC_HELD"), held);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return refuse(MALLOC) ? nullptr : given(__libc_malloc(size));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* calloc(std::size_t count, std::size_t size)
{
    return refuse(CALLOC) ? nullptr : given(__libc_calloc(count, size));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* realloc(void* block, std::size_t size)
{
    if (refuse(REALLOC))
        return nullptr;
    void* moved = __libc_realloc(block, size);
    if (block != nullptr && moved != nullptr && moved != block)
        ++moves;
    // A new block for none, or none for a block (a size of 0 frees it); a
    // block for a block is the same count.
    if (block == nullptr)
        given(moved);
    else if (moved == nullptr && size == 0)
        --held;
    return moved;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void free(void* block)
{
    if (block != nullptr)
        --held;
    __libc_free(block);
}

}  // extern "C"
