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
        for (;;) {
            if (next_ == end_ && !refill())
                return END_OF_INPUT;
            const unsigned char byte = *next_++;
            if (byte > CONTROL_Z || (byte != CARRIAGE_RETURN && byte != CONTROL_Z))
                return byte;
            if (byte == CONTROL_Z) {
                finish();
                return END_OF_INPUT;
            }
        }
    }

    // The buffered bytes not read yet, for a reader that takes a run of
    // them at once: those from the returned place up to `end`, to be taken
    // only where the text rules leave them as they are, and then consumed
    // with consume_to.
    const unsigned char* buffered(const unsigned char*& end) const
    {
        end = end_;
        return next_;
    }
    void consume_to(const unsigned char* place) { next_ = const_cast<unsigned char*>(place); }

    // Makes `c` the next character read; pushing back END_OF_INPUT does
    // nothing. The character goes back into the buffer, in front of the
    // next one, so that reading needs no separate test for it; the slot
    // before the buffer's data keeps room for it when nothing has been read
    // from the data yet.
    void unget(Character c)
    {
        if (c != END_OF_INPUT && next_ != buffer_)
            *--next_ = static_cast<unsigned char>(c);
    }

private:
    static constexpr unsigned char CARRIAGE_RETURN = 13;
    static constexpr unsigned char CONTROL_Z = 26;
    static constexpr std::size_t BUFFER_SIZE = 4096;

    bool refill();
    void finish() { ended_ = true; next_ = end_ = data(); }
    unsigned char* data() { return buffer_ + 1; }

    ReadFunction read_;
    void* source_;
    bool ended_ = false;
    unsigned char* next_ = data();
    unsigned char* end_ = data();
    unsigned char buffer_[1 + BUFFER_SIZE];  // the pushback slot, then the data
};

}  // namespace platform
