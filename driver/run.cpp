// The phases of a run and the messages and statuses of its failures.
#include "driver/run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "driver/statuses.h"
#include "driver/texts.h"
#include "format/format_date.h"
#include "platform/line_ends.h"
#include "platform/platform.h"
#include "translate/macros.h"
#include "translate/translator.h"

namespace driver {

namespace {

// A block from malloc, calloc or realloc, freed by its owner.
struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

// Standard error never changes a run: what it does not take is let go.
void say(OutputChannel& channel, std::string_view text)
{
    (void)channel.write(text.data(), text.size());
}

// A message about the template: `before`, the name with a to z in
// capitals, the `details` as they stand, and the common end; in one write
// when it fits the stack buffer and in pieces when it does not.
void say_about_template(OutputChannel& channel, std::string_view before, const char* name,
                        std::initializer_list<std::string_view> details = {})
{
    char message[512];
    std::size_t used = 0;
    auto put = [&](std::string_view text) {
        for (char c : text) {
            if (used == sizeof message) {
                (void)channel.write(message, used);
                used = 0;
            }
            message[used++] = c;
        }
    };
    put(before);
    for (const char* c = name; *c != '\0'; ++c) {
        const char upper = translate::upper_case(*c);
        put(std::string_view(&upper, 1));
    }
    for (std::string_view detail : details)
        put(detail);
    put(TEMPLATE_MESSAGE_AFTER);
    (void)channel.write(message, used);
}

}  // namespace

char* render_whole(const char* format_text, const std::tm& time, const format::ZoneNames& zones,
                   std::size_t& length)
{
    // Room for the text, its conversions doubling it, and the margin: nearly
    // every rendering fits at once. One that fills all of its room may have
    // been cut, so it is rendered again with twice the room until one ends
    // short of it.
    const std::size_t format_length = std::strlen(format_text);
    std::size_t limit = format_length * 2 + OUTPUT_MARGIN;
    char* output = static_cast<char*>(std::calloc(limit, 1));
    while (output != nullptr) {
        format::format_date(output, limit, format_text, time, zones);
        length = std::strlen(output);
        if (length < limit - 1)
            return output;
        if (limit > SIZE_MAX / 2) {
            std::free(output);
            return nullptr;
        }
        limit *= 2;
        char* larger = static_cast<char*>(std::realloc(output, limit));
        if (larger == nullptr)
            std::free(output);
        output = larger;
    }
    return nullptr;
}

int run(int argument_count, char* const* arguments, const Host& host)
{
    say(host.error, BANNER);
    if (argument_count <= 1) {
        say(host.error, USAGE_TEXT);
        return EXIT_USAGE;
    }

    // What the run holds is let go on every return, in the reverse order of
    // its making: the output, the format text, then the template.
    TemplateFile file;
    char* changeable_path = nullptr;
    const Lookup found =
        open_template(file, arguments[1], arguments[0], host.program_path, host.environment, changeable_path);
    if (found != Lookup::opened) {
        const Block path(changeable_path);
        if (path != nullptr)
            say_about_template(host.error, UNABLE_TO_OPEN_BEFORE, arguments[1],
                               {CHANGEABLE_PATH_BEFORE, path.get(), CHANGEABLE_PATH_AFTER});
        else
            say_about_template(host.error, UNABLE_TO_OPEN_BEFORE, arguments[1]);
        return EXIT_NO_TEMPLATE;
    }

    translate::Translation translation(file.stream(), argument_count, arguments, host.environment,
                                       platform::ENVIRONMENT_NAMES_IGNORE_CASE);
    const Block format_text(translate::translate_template(translation));
    if (format_text == nullptr) {
        say(host.error, TRANSLATION_MEMORY_MESSAGE);
        return EXIT_NO_MEMORY;
    }
    // A read that failed part-way leaves a text that is not the template's:
    // no entry is better than a cut one.
    if (file.stream().failed()) {
        say_about_template(host.error, UNABLE_TO_READ_BEFORE, arguments[1]);
        return EXIT_NO_TEMPLATE;
    }
    // Nor is a template saved as UTF-16, which the text rules would cut at
    // its first NUL: the user is told how to save it instead.
    if (file.stream().saved_as_utf16()) {
        say_about_template(host.error, UNABLE_TO_READ_BEFORE, arguments[1], {UTF16_DETAIL});
        return EXIT_NO_TEMPLATE;
    }

    // One instant for every date macro, read after the whole template. A
    // reading that has no local date and time (one past the years a `tm`
    // holds) would render whatever the failed conversion left: no entry.
    // The zone names are those the conversion applied.
    std::tm local{};
    if (!host.local_time(host.clock(), local)) {
        say(host.error, CLOCK_MESSAGE);
        return EXIT_NO_CLOCK;
    }
    const format::ZoneNames zones{host.zone_name(false), host.zone_name(true)};

    std::size_t length = 0;
    Block output(render_whole(format_text.get(), local, zones, length));
    if (output == nullptr) {
        say(host.error, OUTPUT_MEMORY_MESSAGE);
        return EXIT_NO_MEMORY;
    }

    // Where lines end with CR LF, the whole entry is converted into a block
    // of its own, so that it still goes out in one write.
    if (host.crlf_line_ends) {
        std::size_t converted_length = 0;
        output.reset(
            platform::with_crlf_line_ends(output.get(), length, converted_length, host.crlf_allocate));
        if (output == nullptr) {
            say(host.error, OUTPUT_MEMORY_MESSAGE);
            return EXIT_NO_MEMORY;
        }
        length = converted_length;
    }

    const bool written = (length == 0 || host.output.write(output.get(), length)) && host.output.close();
    if (!written) {
        say(host.error, WRITE_ERROR_MESSAGE);
        return EXIT_WRITE_ERROR;
    }
    return EXIT_OK;
}

}  // namespace driver
