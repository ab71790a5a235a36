// Fuzzes the date formatter: any format text, any in-range broken-down time
// (years 1900 to 9999) and any limit of at least 1. Checks the limit
// contract against the same rendering made without a limit.
#include <cstdlib>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "format/format_date.h"

namespace {

// Zone names of the fuzzer's own, of two lengths, so that a swap of the two
// changes what is rendered.
constexpr format::ZoneNames ZONES = {"STD", "DAYLIGHT"};

std::string render_unlimited(const char* format, const std::tm& t)
{
    // No conversion renders more than 24 characters from 2.
    const std::size_t limit = std::strlen(format) * 12 + 64;
    std::string out(limit, '\0');
    format::format_date(out.data(), limit, format, t, ZONES);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Where the last item of the format text starts: a % with the character
// after it (or a lone % at the end), or a single other character.
std::size_t last_item(const char* format)
{
    std::size_t start = 0;
    for (std::size_t i = 0; format[i] != '\0';) {
        start = i;
        i += format[i] == '%' && format[i + 1] != '\0' ? 2 : 1;
    }
    return start;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::tm t{};
    t.tm_sec = input.ConsumeIntegralInRange(0, 59);
    t.tm_min = input.ConsumeIntegralInRange(0, 59);
    t.tm_hour = input.ConsumeIntegralInRange(0, 23);
    t.tm_mday = input.ConsumeIntegralInRange(1, 31);
    t.tm_mon = input.ConsumeIntegralInRange(0, 11);
    t.tm_year = input.ConsumeIntegralInRange(0, 8099);
    t.tm_wday = input.ConsumeIntegralInRange(0, 6);
    t.tm_yday = input.ConsumeIntegralInRange(0, 365);
    t.tm_isdst = input.ConsumeIntegralInRange(0, 1);
    const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(1, 2000);
    const std::string format_bytes = input.ConsumeRemainingBytesAsString();
    const char* format = format_bytes.c_str();  // read up to the first zero

    const std::string full = render_unlimited(format, t);
    // Exactly `limit` bytes, so that the sanitizer sees any write past them.
    char* out = static_cast<char*>(std::malloc(limit));
    std::memset(out, 'Z', limit);
    const std::size_t result = format::format_date(out, limit, format, t, ZONES);

    const std::size_t kept = std::min(limit - 1, full.size());
    check(std::memcmp(out, full.data(), kept) == 0, "output is the start of the full rendering");
    check(out[kept] == '\0', "terminator right after the kept characters");

    // The last item is rendered, and the format text consumed, exactly when
    // the items before it left room.
    const std::string before_last(format, last_item(format));
    const bool consumed = render_unlimited(before_last.c_str(), t).size() < limit - 1;
    check(result == (consumed ? kept : 0), "result is the count written, or 0 when cut short");
    std::free(out);
    return 0;
}
