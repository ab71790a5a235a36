// Portable file helpers of the tests: a fresh directory, whole files in and
// out, and the time-zone setting of the test process.
#pragma once

#include <string>

namespace test_support {

// A new directory under the system's temporary one, whose own name has no
// dot; removed by remove_tree.
std::string make_temp_directory(const std::string& prefix);
void remove_tree(const std::string& path);

// `directory` joined with `name` by the system's separator.
std::string join(const std::string& directory, const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Sets (or with null, unsets) TZ in this process and applies it.
void set_time_zone(const char* setting);

}  // namespace test_support
