// Refilling the template stream's buffer from its source, dropping the
// UTF-8 byte-order mark at its start and noting a UTF-16 one.
#include "translate/template_stream.h"

namespace translate {

namespace {

constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};
constexpr long MARK_SIZE = sizeof BYTE_ORDER_MARK;

// The UTF-16 marks' first bytes, little-endian FF FE and big-endian FE FF.
constexpr unsigned char UTF16_LITTLE_END = 0xFF;
constexpr unsigned char UTF16_BIG_END = 0xFE;
constexpr long UTF16_MARK_SIZE = 2;

// Whether the `count` bytes at `bytes` begin as the mark does, as far as
// either goes.
bool like_the_mark(const unsigned char* bytes, long count)
{
    for (long i = 0; i < count && i < MARK_SIZE; ++i)
        if (bytes[i] != BYTE_ORDER_MARK[i])
            return false;
    return true;
}

// Whether the `count` bytes at `bytes` are a UTF-16 mark.
bool utf16_mark(const unsigned char* bytes, long count)
{
    return count >= UTF16_MARK_SIZE &&
        ((bytes[0] == UTF16_LITTLE_END && bytes[1] == UTF16_BIG_END) ||
         (bytes[0] == UTF16_BIG_END && bytes[1] == UTF16_LITTLE_END));
}

// Whether `count` bytes too few to tell may still begin one of the marks.
bool may_begin_a_mark(const unsigned char* bytes, long count)
{
    if (count >= MARK_SIZE)
        return false;
    if (like_the_mark(bytes, count))
        return true;
    return count < UTF16_MARK_SIZE && (bytes[0] == UTF16_LITTLE_END || bytes[0] == UTF16_BIG_END);
}

}  // namespace

// One read of the source, which is asked no more once it has reported its
// end or an error: a terminal would wait for another end.
long TemplateStream::read_source(unsigned char* into, std::size_t room)
{
    if (source_ended_)
        return 0;
    const long count = read_(source_, into, room);
    source_ended_ = count <= 0;
    return count;
}

// The first read of the source. A source such as a pipe may give fewer
// bytes than a mark has at first: while they could still begin one, it is
// read on, so that each mark is seen whole or ruled out.
long TemplateStream::read_start()
{
    long count = read_source(data(), BUFFER_SIZE);
    while (count > 0 && may_begin_a_mark(data(), count)) {
        const long more = read_source(data() + count, BUFFER_SIZE - static_cast<std::size_t>(count));
        if (more <= 0) {
            if (more < 0)
                count = more;
            break;
        }
        count += more;
    }
    return count;
}

// Notes what follows a UTF-16 mark in the buffered bytes from `from` on, up
// to the Ctrl-Z that ends the input: any byte, and a NUL.
void TemplateStream::note_after_mark(const unsigned char* from)
{
    for (const unsigned char* p = from; p != end_ && !control_z_seen_; ++p) {
        control_z_seen_ = *p == CONTROL_Z;
        byte_after_mark_ = byte_after_mark_ || !control_z_seen_;
        nul_after_mark_ = nul_after_mark_ || *p == 0;
    }
}

bool TemplateStream::refill()
{
    if (ended_)
        return false;
    const bool first = !started_;
    started_ = true;
    const long count = first ? read_start() : read_source(data(), BUFFER_SIZE);
    if (count <= 0) {
        // The end of the source and a read error both end the input for
        // good; only the error makes the text read so far unfit to use.
        failed_ = count < 0;
        finish();
        return false;
    }
    next_ = data();
    end_ = data() + count;
    if (first)
        utf16_mark_ = utf16_mark(data(), count);
    if (utf16_mark_)
        note_after_mark(first ? data() + UTF16_MARK_SIZE : data());
    if (first && count >= MARK_SIZE && like_the_mark(data(), MARK_SIZE)) {
        next_ += MARK_SIZE;
        if (next_ == end_)
            return refill();
    }
    return true;
}

}  // namespace translate
