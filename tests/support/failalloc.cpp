// A preload library for the tests: refuses the Nth call of malloc, calloc
// or realloc in the process (every call counts, the C library's own too),
// or every call from the Nth on. Set through the environment:
//   FAILALLOC_NTH=N        the call to refuse first (1 is the first call)
//   FAILALLOC_PERSIST=1    refuse every later call too
//   FAILALLOC_FUNC=NAME    count only calls of malloc, calloc or realloc
//   FAILALLOC_REPORT=PATH  write the number of counted calls there at exit
//   FAILALLOC_MOVES=PATH   write there how many reallocs moved their block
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

void write_number(const char* path, unsigned long value)
{
    if (path == nullptr)
        return;
    char digits[24];
    int length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, digits + sizeof digits - length, static_cast<std::size_t>(length));
        (void)ignored;
        close(fd);
    }
}

__attribute__((destructor)) void report()
{
    write_number(getenv("FAILALLOC_REPORT"), calls);
    write_number(getenv("FAILALLOC_MOVES"), moves);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return refuse(MALLOC) ? nullptr : __libc_malloc(size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* calloc(std::size_t count, std::size_t size)
{
    return refuse(CALLOC) ? nullptr : __libc_calloc(count, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* realloc(void* block, std::size_t size)
{
    if (refuse(REALLOC))
        return nullptr;
    void* moved = __libc_realloc(block, size);
    if (block != nullptr && moved != nullptr && moved != block)
        ++moves;
    return moved;
}

}  // extern "C"
