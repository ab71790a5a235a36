// Writes the benchmark templates into a directory (EMPTY.TPL, LOG.TPL with
// the road line, LARGE.TPL and QUARTER.TPL) and prints the length of each
// one's format text, translated as `brasken NAME Finished` with
// COMSPEC=/bin/sh would translate it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/templates.h"
#include "platform/platform.h"
#include "translate/translator.h"

namespace {

bool put(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps each "\n" a single byte on every platform, so the file holds exactly the
    // bytes that format_length measures.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; buffered bytes may
    // only fail to reach the disk here, so its result counts too.
    return std::fclose(file) == 0 && ok;
}

// Hands out at most `room` bytes from the front of the string and erases them, so the next call
// goes on where this one stopped; an emptied string gives 0.
long read_string(void* source, unsigned char* into, std::size_t room)
{
    auto& rest = *static_cast<std::string*>(source);
    const std::size_t count = rest.size() < room ? rest.size() : room;
    std::memcpy(into, rest.data(), count);
    rest.erase(0, count);
    return static_cast<long>(count);
}

// Takes its own copy because read_string empties the string it reads. A null translation counts as
// length 0, the same as an empty text.
std::size_t format_length(std::string bytes)
{
    std::string program = "brasken", name = "LOG", parameter = "Finished", comspec = "COMSPEC=/bin/sh";
    char* arguments[] = {program.data(), name.data(), parameter.data(), nullptr};
    char* environment[] = {comspec.data(), nullptr};
    translate::TemplateStream stream(read_string, &bytes);
    translate::Translation t(stream, 3, arguments, environment, platform::ENVIRONMENT_NAMES_IGNORE_CASE);
    char* text = translate::translate_template(t);
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    std::free(text);
    return length;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string directory = argc > 1 ? argv[1] : ".";
    const struct {
        const char* name;
        std::string bytes;
    } templates[] = {{"EMPTY", ""},
                     {"LOG", bench::ROAD_TEMPLATE},
                     {"LARGE", bench::large_template(bench::LARGE_SIZE)},
                     {"QUARTER", bench::large_template(bench::QUARTER_SIZE)}};
    for (const auto& t : templates) {
        // The first file that cannot be written ends the run with status 1, leaving the later
        // templates unwritten and unmeasured.
        if (!put(directory + "/" + t.name + ".TPL", t.bytes))
            return 1;
        std::printf("%s %zu\n", t.name, format_length(t.bytes));
    }
    return 0;
}
