// Micro-benchmarks of the two stages: translating a template and rendering
// its format text, for the road line and for the large template.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/templates.h"
#include "format/format_date.h"
#include "platform/platform.h"
#include "tests/support/example_date.h"
#include "tests/support/memory_template.h"
#include "translate/translator.h"

namespace {

char* translate(const std::string& bytes)
{
    // Static, so the strings and pointer arrays are built on the first call only and later
    // iterations do not pay for them.
    static std::string program = "brasken", name = "LOG", parameter = "Finished";
    static std::string comspec = "COMSPEC=/bin/sh";
    static char* arguments[] = {program.data(), name.data(), parameter.data(), nullptr};
    static char* environment[] = {comspec.data(), nullptr};
    // Source, stream and translation are made anew on each call, so their setup is part of the
    // measured time. The caller frees the returned text.
    test_support::MemorySource memory{bytes, bytes.size()};
    translate::TemplateStream stream(test_support::MemorySource::read, &memory);
    translate::Translation t(stream, 3, arguments, environment, platform::ENVIRONMENT_NAMES_IGNORE_CASE);
    return translate::translate_template(t);
}

void translate_benchmark(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        char* text = translate(bytes);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    // Counts template bytes, whereas format_benchmark counts bytes of format text, so the two
    // throughputs have different bases.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void format_benchmark(benchmark::State& state, const std::string& bytes)
{
    // Translated once before the timed loop, so only rendering is measured.
    char* text = translate(bytes);
    // Twice the text plus 80: a format text of 100 characters gets a buffer of 280, which every
    // iteration overwrites.
    const std::size_t limit = std::strlen(text) * 2 + 80;
    std::vector<char> out(limit);
    const std::tm t = test_support::example_date();
    const format::ZoneNames zones = {"UTC", "UTC"};
    for (auto _ : state)
        benchmark::DoNotOptimize(format::format_date(out.data(), limit, text, t, zones));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::strlen(text)));
    std::free(text);
}

// Built once at start-up; large_template reads ROAD_TEMPLATE, which is initialized first because
// the header defines it earlier.
const std::string LARGE = bench::large_template(bench::LARGE_SIZE);

// The second argument becomes the suffix of the reported name, here translate_benchmark/road.
BENCHMARK_CAPTURE(translate_benchmark, road, bench::ROAD_TEMPLATE);
BENCHMARK_CAPTURE(translate_benchmark, large, LARGE);
BENCHMARK_CAPTURE(format_benchmark, road, bench::ROAD_TEMPLATE);
BENCHMARK_CAPTURE(format_benchmark, large, LARGE);

}  // namespace

BENCHMARK_MAIN();
