// The state of the one translation of a run: the template stream, the
// argument vector, the environment and how its names are compared, the
// format buffer being built and the work buffer in which variable names are
// collected.
#pragma once

#include <cstddef>

#include "translate/format_buffer.h"
#include "translate/template_stream.h"

namespace translate {

// Capacity of the work buffer, terminator included: a variable name is
// looked up when it has at most 79 characters.
inline constexpr std::size_t WORK_BUFFER_SIZE = 80;

struct Translation {
    Translation(TemplateStream& template_stream, int count, char* const* vector,
                char* const* environment_block, bool names_ignore_case)
        : stream(template_stream),
          argument_count(count),
          arguments(vector),
          environment(environment_block),
          environment_names_ignore_case(names_ignore_case)
    {}

    TemplateStream& stream;
    int argument_count;        // argument 0 included
    char* const* arguments;    // 0 the program, 1 the template, 2 to 10 the parameters
    char* const* environment;  // NAME=value entries in order, ended by a null entry
    // Whether &%NAME finds an entry whatever the case of its letters, as the
    // system that supplied the environment treats names; else they match
    // exactly.
    bool environment_names_ignore_case;
    format_buffer buffer;
    char work_buffer[WORK_BUFFER_SIZE] = {};
};

}  // namespace translate
