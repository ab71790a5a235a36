// The phases of a run and the messages and statuses of its failures.
#include "driver/run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// How many bytes at `c` make a control character: 1 for a byte below 32
// and DEL, 2 for a C1 control in UTF-8 (C2 80 to C2 9F, CSI among them), 0
// for anything else.
std::size_t control_length(const char* c)
{
    const auto byte = static_cast<unsigned char>(c[0]);
    if (byte < 0x20 || byte == 0x7f)
        return 1;
    const auto next = static_cast<unsigned char>(c[1]);
    return byte == 0xc2 && next >= 0x80 && next <= 0x9f ? 2 : 0;
}

// Standard error never changes a run: what it does not take is let go.
void say(OutputChannel& channel, std::string_view text)
{
    (void)channel.write(text.data(), text.size());
}

// A message about the template: `before`, the name with a to z in
// capitals, where given ": " and the `path`, the `detail` as it stands, and
// the common end; in one write when it fits the stack buffer and in pieces
// when it does not. The name and the path show each control byte as "?":
// a name typed or a folder named in the environment may hold bytes that a
// terminal would take for commands.
void say_about_template(OutputChannel& channel, std::string_view before, const char* name,
                        std::string_view detail = {}, const char* path = nullptr)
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
    auto put_shown = [&](const char* text, bool capitals) {
        for (const char* c = text; *c != '\0'; ++c) {
            const std::size_t control = control_length(c);
            if (control > 0) {
                put(CONTROL_SHOWN_AS);
                c += control - 1;
                continue;
            }
            const char shown = capitals ? translate::upper_case(*c) : *c;
            put(std::string_view(&shown, 1));
        }
    };
    put(before);
    put_shown(name, true);
    if (path != nullptr) {
        put(PATH_BEFORE);
        put_shown(path, false);
    }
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
    const LookupResult found =
        open_template(file, arguments[1], arguments[0], host.program_path, host.environment);
    switch (found.outcome) {
    case Lookup::opened: break;
    case Lookup::not_found:
        say_about_template(host.error, UNABLE_TO_OPEN_BEFORE, arguments[1]);
        return EXIT_NO_TEMPLATE;
    case Lookup::changeable_by_others:
    case Lookup::not_regular: {
        const std::string_view after = found.outcome == Lookup::not_regular ? NOT_REGULAR_PATH_AFTER
                                                                            : CHANGEABLE_PATH_AFTER;
        say_about_template(host.error, UNABLE_TO_OPEN_BEFORE, arguments[1], after, found.path.get());
        return EXIT_NO_TEMPLATE;
    }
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
        say_about_template(host.error, UNABLE_TO_READ_BEFORE, arguments[1], UTF16_DETAIL);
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
