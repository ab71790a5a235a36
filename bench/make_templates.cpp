// Writes the benchmark templates into a directory (EMPTY.TPL, LOG.TPL with
// the road line, LARGE.TPL and QUARTER.TPL) and prints the length of each
// one's format text, translated as `brasken NAME Finished` with
// COMSPEC=/bin/sh would translate it. With --fill, fills a folder with
// empty files instead, for the lookup's runs among many files.
//   make_templates [DIRECTORY]
//   make_templates --fill FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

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

// Puts `count` empty files into `folder`, named file000000 on, most of
// them hard links of a few: a folder's entries without as many files, which
// makes 200,000 of them in a second or two. A file takes at most
// LINKS_PER_FILE names, well below any file system's limit (ext4's is
// 65,000).
bool fill(const std::string& folder, long count)
{
    constexpr long LINKS_PER_FILE = 10000;
    std::string first;
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%06ld", i);
        const std::string path = folder + name;
        if (i % LINKS_PER_FILE == 0) {
            first = path;
            if (!put(first, ""))
                return false;
        } else if (link(first.c_str(), path.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--fill") == 0)
        return fill(argv[2], std::strtol(argv[3], nullptr, 10)) ? 0 : 1;
    const std::string directory = argc > 1 ? argv[1] : ".";
    const struct {
        const char* name;
        std::string bytes;
    } templates[] = {{"EMPTY", ""},
                     {"LOG", bench::ROAD_TEMPLATE},
                     {"LARGE", bench::large_template(bench::LARGE_SIZE)},
                     {"QUARTER", bench::large_template(bench::QUARTER_SIZE)}};
    for (const auto& t : templates) {
        if (!put(directory + "/" + t.name + ".TPL", t.bytes))
            return 1;
        std::printf("%s %zu\n", t.name, format_length(t.bytes));
    }
    return 0;
}
