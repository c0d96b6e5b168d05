// The wire texts: a sanity figure, beside copying the same bytes.
#include "protocol/settingstext.h"
#include "protocol/split.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kAnnouncement = "ROIP VOX\r\n\xC2\xA7"
                                  "2520005001911\r\nCW=1 AB1CD2\r\n";

void encode(benchmark::State &state)
{
    const protocol::Settings settings{25, 2000, 500, true, 9, true, true};
    const protocol::Beacon beacon{true, "AB1CD", 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(protocol::encodeSettings(settings));
        benchmark::DoNotOptimize(protocol::encodeBeacon(beacon));
    }
    state.SetBytesProcessed(state.iterations() * 21);
}

void decode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::decodeAnnouncement(kAnnouncement));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAnnouncement.size()));
}

void copy(benchmark::State &state)
{
    for (auto _ : state) {
        std::string copied = kAnnouncement;
        benchmark::DoNotOptimize(copied);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAnnouncement.size()));
}

} // namespace

BENCHMARK(encode);
BENCHMARK(decode);
BENCHMARK(copy);
BENCHMARK_MAIN();
