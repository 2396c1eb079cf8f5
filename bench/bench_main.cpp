// The main of every benchmark program: benchmarks run on this thread, and it
// renders with denormals flushed, as the player's threads do, so a decaying
// voice costs here what it costs there.

#include "dsp/flush_denormals.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    const FlushDenormals flush;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
