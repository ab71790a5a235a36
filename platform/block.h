// A text or block from malloc, calloc or realloc with one owner, who frees
// it: what the seam hands out (a path, a listing's name) and what the
// driver builds (candidate paths, the output) pass from hand to hand so.
#pragma once

#include <cstdlib>
#include <memory>

namespace platform {

struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

}  // namespace platform
