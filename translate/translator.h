// The template translator: reads the template once and builds the format
// text, turning date macros into conversions and expanding the others.
#pragma once

#include "translate/translation.h"

namespace translate {

// Reads the translation's stream to the end of its input and returns the
// zero-terminated format text, whose storage (from malloc) the caller then
// owns; translation.buffer still tells its length and capacity. Returns null
// when memory ran out; nothing of the text is kept then. The stream is left
// open.
char* translate_template(Translation& translation);

}  // namespace translate
