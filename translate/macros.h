// The parameter macros &1 to &9 and the environment macro &%NAME: they
// insert text from the command line and the environment into the format
// text, unchanged and unescaped.
#pragma once

#include "translate/translation.h"

namespace translate {

// The capital of an ASCII letter a to z; every other byte stays as it is.
constexpr char upper_case(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Appends the parameter that `digit` ('1' to '9') selects, or nothing when
// it was not given. False when memory ran out.
bool expand_parameter(Translation& translation, char digit);

// Reads a variable name from the stream up to a space, a line end or the end
// of the input, pushes that character back and appends the variable's value,
// or nothing; names are compared as the translation's
// environment_names_ignore_case says. False when memory ran out.
bool expand_environment(Translation& translation);

// The value of the first entry of `environment` that begins with `name`
// followed directly by "=", or null; an empty name finds nothing. Letters
// are compared exactly, or without regard to case where `ignore_case` says
// so (as the system that supplied the environment treats names).
const char* lookup_environment(char* const* environment, const char* name, bool ignore_case);

}  // namespace translate
