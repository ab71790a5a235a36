// The template as a stream of characters under the DOS text rules: every
// carriage return is removed wherever it stands, the first Ctrl-Z ends the
// input, every other byte (NUL and 128 to 255 included) arrives unchanged,
// and one character can be pushed back. A UTF-8 byte-order mark (EF BB BF)
// as the first three bytes is dropped; the same bytes anywhere else stay.
// A read error ends the input too, and the stream remembers it, so that a
// text cut by it is never taken for the whole template; so it does a
// template saved as UTF-16, whose text these rules would cut at its first
// NUL. Once the source has reported its end, it is not asked again. The
// bytes come from a read function that the caller hands in: the stream
// applies the rules to them and opens or reads no file of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace translate {

// A character as the translator sees it: 0 to 255, or END_OF_INPUT.
using Character = std::int16_t;
inline constexpr Character END_OF_INPUT = -1;

// A table for TemplateStream::run of the bytes that end a run: those given,
// and the carriage return and Ctrl-Z that the text rules act on.
constexpr std::array<bool, 256> run_stops(std::initializer_list<unsigned char> ends)
{
    std::array<bool, 256> table{};
    table[13] = table[26] = true;
    for (unsigned char end : ends)
        table[end] = true;
    return table;
}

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

    // The run of characters buffered from the current place on, up to the
    // first byte marked in `stops` (made by run_stops, so that it holds the
    // bytes the text rules act on too): `count` characters at the returned
    // place, as get() would give them one by one. Empty when the buffer is;
    // get() then refills it. The caller consumes what it takes with skip().
    const char* run(const std::array<bool, 256>& stops, std::size_t& count) const
    {
        const unsigned char* p = next_;
        while (p != end_ && !stops[*p])
            ++p;
        count = static_cast<std::size_t>(p - next_);
        return reinterpret_cast<const char*>(next_);
    }
    void skip(std::size_t count) { next_ += count; }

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

    // Whether the input ended because the source could not be read.
    bool failed() const { return failed_; }

    // Whether the input read so far is UTF-16 text rather than the
    // template's own bytes: it began with a UTF-16 byte-order mark (FF FE
    // or FE FF) and holds a NUL, or nothing but the mark, before its end.
    // Known for certain once the input has ended.
    bool saved_as_utf16() const { return utf16_mark_ && (nul_after_mark_ || !byte_after_mark_); }

    // How many bytes one read of the source asks for at most.
    static constexpr std::size_t BUFFER_SIZE = 4096;

private:
    static constexpr unsigned char CARRIAGE_RETURN = 13;
    static constexpr unsigned char CONTROL_Z = 26;
    bool refill();
    long read_start();
    long read_source(unsigned char* into, std::size_t room);
    void note_after_mark(const unsigned char* from);
    void finish()
    {
        ended_ = true;
        next_ = end_ = data();
    }
    unsigned char* data() { return buffer_ + 1; }

    ReadFunction read_;
    void* source_;
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool source_ended_ = false;     // the source reported its end or an error
    bool utf16_mark_ = false;       // the first two bytes are a UTF-16 mark
    bool byte_after_mark_ = false;  // a byte follows that mark before the input ends
    bool nul_after_mark_ = false;   // a NUL follows it before the input ends
    bool control_z_seen_ = false;   // the input ends at a Ctrl-Z already buffered
    unsigned char* next_ = data();
    unsigned char* end_ = data();
    unsigned char buffer_[1 + BUFFER_SIZE];  // the pushback slot, then the data
};

}  // namespace translate
