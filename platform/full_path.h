// Making a path absolute against a current directory, with "." components
// dropped and each ".." removing the directory before it. Used where the
// system does not name the program file itself.
#pragma once

namespace platform {

// Joins `path` to `current_directory` unless it is already absolute and
// resolves its "." and ".." components. Both inputs use `separator`; the
// result, from malloc, is null when storage is refused, when `path` is
// empty, or when neither `path` nor `current_directory` is absolute.
char* resolve_full_path(const char* current_directory, const char* path, char separator);

}  // namespace platform
