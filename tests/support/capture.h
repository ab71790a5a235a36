// A standard stream of an in-process run, captured in memory: it keeps the
// bytes written and counts the writes, and can be told to refuse its writes
// or its close.
#pragma once

#include <cstddef>
#include <string>

#include "driver/run.h"

namespace test_support {

class Capture final : public driver::OutputChannel {
public:
    bool write(const char* text, std::size_t length) override
    {
        ++writes;
        if (!accept_writes)
            return false;
        bytes.append(text, length);
        return true;
    }
    bool close() override { return accept_close; }

    std::string bytes;
    int writes = 0;
    bool accept_writes = true;
    bool accept_close = true;
};

}  // namespace test_support
