// The wire texts: a sanity figure, beside copying the same bytes.
#include "protocol/settingstext.h"
#include "protocol/split.h"
#include "protocol/values.h"

#include <benchmark/benchmark.h>

namespace {

// The literal is split after \xA7 because a hex escape takes every hex digit that follows, and the
// digits of the settings would become part of it.
const std::string kAnnouncement = "ROIP VOX\r\n\xC2\xA7"
                                  "2520005001911\r\nCW=1 AB1CD2\r\n";

void encode(benchmark::State &state)
{
    // Built once outside the loop, so the timing covers encoding alone.
    protocol::NamedValues values = protocol::defaultValues();
    protocol::valueOf(values, protocol::FieldId::Beacon) = protocol::flagValue(true);
    protocol::valueOf(values, protocol::FieldId::Callsign) = protocol::textValue("AB1CD");
    for (auto _ : state) {
        benchmark::DoNotOptimize(protocol::encodePiece(protocol::Piece::Settings, values));
        benchmark::DoNotOptimize(protocol::encodePiece(protocol::Piece::Beacon, values));
    }
    // One iteration encodes both pieces, so both lengths count towards the byte rate.
    state.SetBytesProcessed(state.iterations()
                            * static_cast<int64_t>(protocol::pieceLength(protocol::Piece::Settings)
                                                   + protocol::pieceLength(protocol::Piece::Beacon)));
}

void decode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::decodeAnnouncement(kAnnouncement));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAnnouncement.size()));
}

// The baseline for the other two: the announcement's 40 bytes outgrow the usual small-string
// buffer, so the figure includes an allocation as well as the copying.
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
