// Finding and opening the template, in an order read from one table: the
// name typed here, then beside the program; the same with the default
// extension where only a dot in its folders withheld it; for a bare name,
// the settings folders of the user and the system, guarded by the
// ownership rule; last, where names have case, here and beside the
// program, the names tried there in any case.
#pragma once

#include <cstddef>

#include "platform/block.h"
#include "platform/platform.h"
#include "translate/template_stream.h"

namespace driver {

using platform::Block;

// The template file and the stream that reads it. Neither copies nor moves:
// the stream reads through the handle it holds, with platform::read_file.
class TemplateFile {
public:
    TemplateFile();
    TemplateFile(const TemplateFile&) = delete;
    TemplateFile& operator=(const TemplateFile&) = delete;
    ~TemplateFile() { close(); }

    // Takes over a file the seam opened.
    void adopt(platform::FileHandle handle);
    void close();

    translate::TemplateStream& stream() { return stream_; }

private:
    static long read(void* source, unsigned char* into, std::size_t room);

    platform::FileHandle handle_ = platform::NO_FILE;
    translate::TemplateStream stream_;
};

// Length of the directory part of `full_path`, up to and including its last
// `separator`; 0 when it holds none.
std::size_t directory_length(const char* full_path, char separator);

// `directory_size` characters of `directory`, then `name`, then the default
// extension when the whole text holds no "."; null when storage is refused.
Block make_candidate(const char* directory, std::size_t directory_size, const char* name);

// Whether two names are the same with the letters a to z and A to Z taken
// as equal; no other byte matches any but itself.
bool same_name_ignoring_case(const char* a, const char* b);

// Gives the program file's full path (from malloc), or null when none can
// be had; errno is then ENOMEM where storage for it was refused.
using ProgramPathFunction = char* (*)(const char* argument_zero);

// How the lookup ended.
enum class Lookup {
    opened,
    not_found,             // nowhere, or a candidate exists that does not open
    changeable_by_others,  // a settings folder, a folder above it or its template fails the ownership rule
    not_regular,           // the template in a settings folder is a FIFO, a device or a socket
};

struct LookupResult {
    Lookup outcome;
    Block path;  // changeable_by_others, not_regular: the path the message names
};

// Opens the template `name` in the order of the lookup's table, the first
// that opens; the settings folders' variables are read from `environment`
// as the system compares names. A candidate that exists but does not open
// ends the search of its place and keeps the settings folders from being
// searched; in a settings folder it ends the lookup. Storage refused while
// building a candidate ends the lookup, so that no other file than the
// one these rules name is opened. A program path that cannot be had leaves
// the program's place out.
LookupResult open_template(TemplateFile& file, const char* name, const char* argument_zero,
                           ProgramPathFunction program_path, char* const* environment);

}  // namespace driver
