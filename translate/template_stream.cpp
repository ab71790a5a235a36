// Refilling the template stream's buffer from its source, dropping the
// UTF-8 byte-order mark at its start and noting a UTF-16 one.
#include "translate/template_stream.h"

namespace translate {

namespace {

// The byte-order marks: UTF-8's, which is dropped, and UTF-16's two, which
// are noted.
constexpr unsigned char UTF8_MARK[] = {0xEF, 0xBB, 0xBF};
constexpr long UTF8_MARK_SIZE = sizeof UTF8_MARK;
constexpr unsigned char UTF16_LITTLE_ENDIAN_MARK[] = {0xFF, 0xFE};
constexpr unsigned char UTF16_BIG_ENDIAN_MARK[] = {0xFE, 0xFF};
constexpr long UTF16_MARK_SIZE = sizeof UTF16_LITTLE_ENDIAN_MARK;

// Whether the `count` bytes at `bytes` begin as `mark` of `size` bytes
// does, as far as either goes.
bool like(const unsigned char* mark, long size, const unsigned char* bytes, long count)
{
    for (long i = 0; i < count && i < size; ++i)
        if (bytes[i] != mark[i])
            return false;
    return true;
}

bool like_the_utf8_mark(const unsigned char* bytes, long count)
{
    return like(UTF8_MARK, UTF8_MARK_SIZE, bytes, count);
}

// Whether the `count` bytes at `bytes` are a UTF-16 mark.
bool utf16_mark(const unsigned char* bytes, long count)
{
    return count >= UTF16_MARK_SIZE &&
        (like(UTF16_LITTLE_ENDIAN_MARK, UTF16_MARK_SIZE, bytes, count) ||
         like(UTF16_BIG_ENDIAN_MARK, UTF16_MARK_SIZE, bytes, count));
}

// Whether `count` bytes too few to tell may still begin one of the marks.
bool may_begin_a_mark(const unsigned char* bytes, long count)
{
    if (count >= UTF8_MARK_SIZE)
        return false;
    if (like_the_utf8_mark(bytes, count))
        return true;
    return count < UTF16_MARK_SIZE &&
        (like(UTF16_LITTLE_ENDIAN_MARK, UTF16_MARK_SIZE, bytes, count) ||
         like(UTF16_BIG_ENDIAN_MARK, UTF16_MARK_SIZE, bytes, count));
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
    if (first && count >= UTF8_MARK_SIZE && like_the_utf8_mark(data(), UTF8_MARK_SIZE)) {
        next_ += UTF8_MARK_SIZE;
        if (next_ == end_)
            return refill();
    }
    return true;
}

}  // namespace translate
