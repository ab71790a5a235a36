// Finding and opening the template: first at the name typed, then in the
// program's own directory, with the default extension added to a candidate
// path that holds no dot.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "translate/template_stream.h"

namespace driver {

// The template file and the stream that reads it. Neither copies nor moves:
// the stream reads through the handle it holds, with platform::read_file.
class TemplateFile {
public:
    TemplateFile();
    TemplateFile(const TemplateFile&) = delete;
    TemplateFile& operator=(const TemplateFile&) = delete;
    ~TemplateFile() { close(); }

    bool open(const char* path);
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
// extension when the whole text holds no ".". From malloc; null when refused.
char* make_candidate(const char* directory, std::size_t directory_size, const char* name);

// Gives the program file's full path (from malloc), or null when none can be had.
using ProgramPathFunction = char* (*)(const char* argument_zero);

// Opens the first candidate that opens: the name typed, then the program's
// directory joined with it. False when neither opens (storage refused while
// building a candidate counts as not opening).
bool open_template(TemplateFile& file, const char* name, const char* argument_zero,
                   ProgramPathFunction program_path);

}  // namespace driver
