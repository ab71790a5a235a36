// The program's entry: connects a run to the real standard streams, the
// clock and its local-time conversion, the environment and the program path.
#include "driver/run.h"
#include "platform/platform.h"

namespace {

class StandardChannel final : public driver::OutputChannel {
public:
    explicit StandardChannel(platform::StandardStream stream) : stream_(stream) {}
    bool write(const char* text, std::size_t length) override
    {
        return platform::write_stream(stream_, text, length);
    }
    bool close() override { return platform::close_stream(stream_); }

private:
    platform::StandardStream stream_;
};

}  // namespace

int main(int argc, char** argv)
{
    platform::prepare_process();
    StandardChannel output(platform::StandardStream::output);
    StandardChannel error(platform::StandardStream::error);
    const driver::Host host{output,
                            error,
                            platform::environment_block(),
                            platform::current_time,
                            platform::local_time,
                            platform::zone_name,
                            platform::program_path,
                            platform::STANDARD_OUTPUT_CRLF};
    return driver::run(argc, argv, host);
}
