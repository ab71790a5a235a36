// The null-ended vector of char pointers that an argument vector or an
// environment block is, over strings that outlive it.
#pragma once

#include <string>
#include <vector>

namespace test_support {

inline std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& t : texts)
        result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace test_support
