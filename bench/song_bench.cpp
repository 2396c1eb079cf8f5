// The whole embedded song rendered as the player host renders it: a fresh
// player, load (which compiles the event list), then blocks of 882 frames
// until render reports the end. The "realtime" counter is the real-time
// factor: seconds of song rendered per second of work.

#include "base/engine_constants.h"
#include "sequencer/song_player.h"
#include "song/song_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int32_t Block = BlockFrames;

void WholeSong(benchmark::State& state)
{
    float left[Block];
    float right[Block];
    int64_t frames = 0;
    for (auto _ : state) {
        SongPlayer player(SampleRateHz, MixSamples);
        player.load(SongStream());
        frames = 0;
        while (player.render(left, right, Block))
            frames += Block;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    const double songSeconds = static_cast<double>(frames) / SampleRate;
    state.counters["song_seconds"] = songSeconds;
    state.counters["realtime"] =
        benchmark::Counter(songSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeSong)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Loading alone: the model, the instruments and the compiled event list.
void LoadSong(benchmark::State& state)
{
    for (auto _ : state) {
        SongPlayer player(SampleRateHz, MixSamples);
        player.load(SongStream());
        benchmark::DoNotOptimize(player.song().eventCount());
    }
}
BENCHMARK(LoadSong)->Unit(benchmark::kMicrosecond);

} // namespace
