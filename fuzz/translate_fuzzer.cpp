// Fuzzes the template translator: template bytes, argument vector and
// environment all come from the input. Checks the format buffer's bound and
// its capacity rule, and that a template without macros is copied under the
// text rules alone.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/platform.h"
#include "tests/support/memory_template.h"
#include "tests/support/pointers.h"
#include "translate/translator.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// What the text rules alone make of the bytes: a byte-order mark at the
// start dropped, carriage returns removed,
// input ended at the first Ctrl-Z.
std::string under_text_rules(const std::string& bytes)
{
    std::string text;
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    for (char c : std::string_view(bytes).substr(marked ? 3 : 0)) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text += c;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::string> argument_texts = {"brasken", "LOG"};
    const int parameters = input.ConsumeIntegralInRange(0, 11);
    for (int i = 0; i < parameters; ++i)
        argument_texts.push_back(input.ConsumeRandomLengthString(3000));
    std::vector<std::string> entries;
    const int variables = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < variables; ++i)
        entries.push_back(input.ConsumeRandomLengthString(200));
    const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 5000);
    const bool fail_at_end = input.ConsumeBool();
    test_support::MemorySource source{input.ConsumeRemainingBytesAsString(), chunk, fail_at_end};

    std::vector<char*> arguments = test_support::pointers(argument_texts);
    std::vector<char*> environment = test_support::pointers(entries);

    translate::TemplateStream stream(test_support::MemorySource::read, &source);
    translate::Translation t(stream, static_cast<int>(argument_texts.size()), arguments.data(),
                             environment.data(), platform::ENVIRONMENT_NAMES_IGNORE_CASE);
    char* text = translate::translate_template(t);
    if (text == nullptr)
        return 0;
    const unsigned n = t.buffer.length;
    check(n <= 65518, "the text holds at most 65,518 characters");
    check(t.buffer.capacity == 16 * ((n + 1) / 16 + 1), "capacity after N characters");
    check(text[n] == '\0', "terminated");
    const std::string plain = under_text_rules(source.bytes);
    // After a read error the text so far is not used, and the bytes of a
    // first read that could still begin the mark may not be in it.
    if (!stream.failed() && plain.find('&') == std::string::npos)
        check(std::string(text, n) == plain, "text without macros is copied");
    std::free(text);
    return 0;
}
