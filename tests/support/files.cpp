// File and time-zone helpers of the tests, on std::filesystem.
#include "support/files.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

std::string make_temp_directory(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        fs::path path = fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
        // False means that the name is already taken, so another is drawn; any other failure
        // throws and ends the loop.
        if (fs::create_directory(path))
            return path.string();
    }
}

void remove_tree(const std::string& path)
{
    // Passing an error code keeps remove_all from throwing on a file-system error.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string join(const std::string& directory, const std::string& name)
{
    return (fs::path(directory) / name).string();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened yields an empty string, just as an empty file does.
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the bytes can be
    // read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

void set_time_zone(const char* setting)
{
#ifdef _WIN32
    _putenv_s("TZ", setting != nullptr ? setting : "");
    _tzset();
#else
    if (setting != nullptr)
        setenv("TZ", setting, 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

}  // namespace test_support
