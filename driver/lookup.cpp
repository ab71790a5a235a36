// Building the template's candidate paths and opening the first that opens.
#include "driver/lookup.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/texts.h"

namespace driver {

TemplateFile::TemplateFile() : stream_(read, &handle_) {}

bool TemplateFile::open(const char* path)
{
    close();
    handle_ = platform::open_for_reading(path);
    return handle_ != platform::NO_FILE;
}

void TemplateFile::close()
{
    platform::close_file(handle_);
    handle_ = platform::NO_FILE;
}

long TemplateFile::read(void* source, unsigned char* into, std::size_t room)
{
    return platform::read_file(*static_cast<platform::FileHandle*>(source), into, room);
}

std::size_t directory_length(const char* full_path, char separator)
{
    const std::size_t last = std::string_view(full_path).rfind(separator);
    return last != std::string_view::npos ? last + 1 : 0;
}

char* make_candidate(const char* directory, std::size_t directory_size, const char* name)
{
    const std::size_t name_size = std::strlen(name);
    char* path = static_cast<char*>(std::malloc(directory_size + name_size + DEFAULT_EXTENSION.size() + 1));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, directory, directory_size);
    std::memcpy(path + directory_size, name, name_size + 1);
    // A dot anywhere, in the directory too, counts as an extension of its own.
    if (std::string_view(path, directory_size + name_size).rfind('.') == std::string_view::npos)
        std::memcpy(path + directory_size + name_size, DEFAULT_EXTENSION.data(),
                    DEFAULT_EXTENSION.size() + 1);
    return path;
}

namespace {

bool open_candidate(TemplateFile& file, const char* directory, std::size_t directory_size, const char* name)
{
    char* candidate = make_candidate(directory, directory_size, name);
    const bool opened = candidate != nullptr && file.open(candidate);
    std::free(candidate);
    return opened;
}

}  // namespace

bool open_template(TemplateFile& file, const char* name, const char* argument_zero,
                   ProgramPathFunction program_path)
{
    if (open_candidate(file, "", 0, name))
        return true;
    char* own_path = program_path(argument_zero);
    if (own_path == nullptr)
        return false;
    const std::size_t size = directory_length(own_path, platform::DIRECTORY_SEPARATOR);
    const bool opened = size > 0 && open_candidate(file, own_path, size, name);
    std::free(own_path);
    return opened;
}

}  // namespace driver
