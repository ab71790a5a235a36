// The state of the one translation of a run: the template stream, the
// argument vector, the environment, the format buffer being built and the
// work buffer in which variable names are collected.
#pragma once

#include <cstddef>

#include "platform/template_stream.h"
#include "translate/format_buffer.h"

namespace translate {

// Capacity of the work buffer, terminator included: a variable name is
// looked up when it has at most 79 characters.
inline constexpr std::size_t WORK_BUFFER_SIZE = 80;

struct Translation {
    Translation(platform::TemplateStream& template_stream, int count, char* const* vector,
                char* const* environment_block)
        : stream(template_stream),
          argument_count(count),
          arguments(vector),
          environment(environment_block)
    {}

    platform::TemplateStream& stream;
    int argument_count;        // argument 0 included
    char* const* arguments;    // 0 the program, 1 the template, 2 to 10 the parameters
    char* const* environment;  // NAME=value entries in order, ended by a null entry
    format_buffer buffer;
    char work_buffer[WORK_BUFFER_SIZE] = {};
};

}  // namespace translate
