// The template as a stream of characters under the DOS text rules: every
// carriage return is removed wherever it stands, the first Ctrl-Z ends the
// input, every other byte (NUL and 128 to 255 included) arrives unchanged,
// a read error ends the input, and one character can be pushed back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A character as the translator sees it: 0 to 255, or END_OF_INPUT.
using Character = std::int16_t;
inline constexpr Character END_OF_INPUT = -1;

class TemplateStream {
public:
    // Fills `into` with up to `room` raw bytes of the source; returns the
    // count, 0 at the end of the source, or a negative value on error.
    using ReadFunction = long (*)(void* source, unsigned char* into, std::size_t room);

    TemplateStream(ReadFunction read, void* source) : read_(read), source_(source) {}
    TemplateStream(const TemplateStream&) = delete;
    TemplateStream& operator=(const TemplateStream&) = delete;

    // The next character, or END_OF_INPUT from the end of the input on.
    Character get()
    {
        if (pushed_back_ != END_OF_INPUT) {
            Character c = pushed_back_;
            pushed_back_ = END_OF_INPUT;
            return c;
        }
        for (;;) {
            if (next_ == end_ && !refill())
                return END_OF_INPUT;
            unsigned char byte = *next_++;
            if (byte == CARRIAGE_RETURN)
                continue;
            if (byte == CONTROL_Z) {
                finish();
                return END_OF_INPUT;
            }
            return byte;
        }
    }

    // Makes `c` the next character read; pushing back END_OF_INPUT does nothing.
    void unget(Character c) { pushed_back_ = c; }

private:
    static constexpr unsigned char CARRIAGE_RETURN = 13;
    static constexpr unsigned char CONTROL_Z = 26;
    static constexpr std::size_t BUFFER_SIZE = 4096;

    bool refill();
    void finish() { ended_ = true; next_ = end_ = buffer_; }

    ReadFunction read_;
    void* source_;
    bool ended_ = false;
    Character pushed_back_ = END_OF_INPUT;
    unsigned char* next_ = buffer_;
    unsigned char* end_ = buffer_;
    unsigned char buffer_[BUFFER_SIZE];
};

}  // namespace platform
