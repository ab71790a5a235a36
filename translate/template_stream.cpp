// Refilling the template stream's buffer from its source, and dropping the
// byte-order mark at its start.
#include "translate/template_stream.h"

namespace translate {

namespace {

constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};
constexpr long MARK_SIZE = sizeof BYTE_ORDER_MARK;

// Whether the `count` bytes at `bytes` begin as the mark does, as far as
// either goes.
bool like_the_mark(const unsigned char* bytes, long count)
{
    for (long i = 0; i < count && i < MARK_SIZE; ++i)
        if (bytes[i] != BYTE_ORDER_MARK[i])
            return false;
    return true;
}

}  // namespace

// The first read of the source. A source such as a pipe may give fewer
// bytes than the mark has at first: while they could still begin it, it is
// read on, so that the mark is seen whole or ruled out.
long TemplateStream::read_start()
{
    long count = read_(source_, data(), BUFFER_SIZE);
    while (count > 0 && count < MARK_SIZE && like_the_mark(data(), count)) {
        const long more = read_(source_, data() + count, BUFFER_SIZE - static_cast<std::size_t>(count));
        if (more <= 0) {
            if (more < 0)
                count = more;
            break;
        }
        count += more;
    }
    return count;
}

bool TemplateStream::refill()
{
    if (ended_)
        return false;
    const bool first = !started_;
    started_ = true;
    const long count = first ? read_start() : read_(source_, data(), BUFFER_SIZE);
    if (count <= 0) {
        // The end of the source and a read error both end the input for
        // good; only the error makes the text read so far unfit to use.
        failed_ = count < 0;
        finish();
        return false;
    }
    next_ = data();
    end_ = data() + count;
    if (first && count >= MARK_SIZE && like_the_mark(data(), MARK_SIZE)) {
        next_ += MARK_SIZE;
        if (next_ == end_)
            return refill();
    }
    return true;
}

}  // namespace translate
