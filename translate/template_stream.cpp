// Refilling the template stream's buffer from its source.
#include "translate/template_stream.h"

namespace translate {

bool TemplateStream::refill()
{
    if (ended_)
        return false;
    long count = read_(source_, data(), BUFFER_SIZE);
    if (count <= 0) {
        // The end of the source and a read error both end the input for
        // good; only the error makes the text read so far unfit to use.
        failed_ = count < 0;
        finish();
        return false;
    }
    next_ = data();
    end_ = data() + count;
    return true;
}

}  // namespace translate
