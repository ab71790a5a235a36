// Finding and opening the template: first at the name typed, then in the
// program's own directory, with the default extension added to a candidate
// path that holds no dot; only when neither opens, the same places once
// more with the extension added despite a dot in the directories and, where
// names have case, with the last name's letters in any case; only when the
// name is in none of them, the settings folders of the user and the system.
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

    // Opens `path`; when it does not open, `failure` says why.
    bool open(const char* path, platform::OpenFailure& failure);
    void close();

    translate::TemplateStream& stream() { return stream_; }
    platform::FileHandle handle() const { return handle_; }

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
    changeable_by_others,  // a settings folder or its template fails the ownership rule
};

// Opens the first candidate that opens: the name typed, then the program's
// directory joined with it. When neither opens, each of these places in
// turn whose candidate does not exist is searched around: its candidate
// with the extension added where only a dot in its directories withheld it,
// then, where names have case, the first entry in byte order of the
// candidate's directory whose name is the candidate's last name in any
// case and that opens, then the same for the candidate with the extension.
// Only when every place has reported the name absent, and for a name with
// no directory part, each settings folder of platform::SETTINGS_FOLDERS
// that is there, with its variable read from `environment`: the name in
// it, with the extension where the name has no dot, then, where names have
// case, that name in any case. A settings folder or a template taken from
// one that others can change ends the lookup: `changeable_path` then
// receives its path (from malloc). Storage refused while building a
// candidate counts as not opening; once it has been refused, nothing more
// is searched, so that no other file than the one these rules name is
// opened. A program path that cannot be had leaves the program's place
// out, as one where the name is absent.
Lookup open_template(TemplateFile& file, const char* name, const char* argument_zero,
                     ProgramPathFunction program_path, char* const* environment, char*& changeable_path);

}  // namespace driver
