// RunChains against each channel's own units run sample by sample (filter,
// waveshaper, equaliser, volume, clamp): every output bit and every history
// left behind, for any number of lanes and any mixture of units on and off.

#include "instrument/voice_chains.h"

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "base/numeric.h"
#include "dsp/resonant_filter.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Channel {
    ResonantFilter filter{FilterType::Off, 1000.0f, 1.0f};
    ThreeBandEq eq;
    Waveshaper shaper;
    float volume = 0.0f;
    std::vector<float> samples;
};

// Units on or off at random, with settings and histories of their own.
Channel MakeChannel(std::mt19937& random, int32_t length)
{
    // Every random setting below comes from this uniform [0, 1) distribution or from random()
    // directly, in a fixed order, so the seed alone fixes every channel.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Channel c;
    c.filter.setSampleStep(1.0f / SampleRateHz);
    // One of the three type values 0 to 2, taken from the raw generator.
    c.filter.setType(static_cast<int32_t>(random() % 3));
    c.filter.setCutoff(100.0f + 8000.0f * unit(random));
    c.filter.setResonance(0.3f + 1.5f * unit(random));
    // Filter history values lie in [-0.5, 0.5), so lanes start mid-signal rather than from zeros.
    c.filter.setHistory({unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f});
    c.eq.setSampleRate(SampleRateHz);
    // Even draws enable the equaliser, so a run mixes lanes with it enabled and disabled.
    c.eq.setEnabled(random() % 2 == 0 ? 1 : 0);
    c.eq.setLowFrequency(100.0f + 500.0f * unit(random));
    c.eq.setHighFrequency(2000.0f + 6000.0f * unit(random));
    c.eq.setLowGain(2.0f * unit(random));
    c.eq.setMidGain(2.0f * unit(random));
    c.eq.setHighGain(2.0f * unit(random));
    ThreeBandEq::History<float> history;
    for (float& pole : history.low)
        pole = unit(random);
    for (float& pole : history.high)
        pole = unit(random);
    for (float& sample : history.delay)
        sample = unit(random);
    c.eq.setHistory(history);
    // Now and then a threshold of exactly 1, which leaves no room to bend into.
    const uint32_t shaper = random() % 6;
    // Draws 0 and 1 give a threshold in [0.2, 0.9), draw 2 gives exactly 1, and draws 3 to 5 give
    // 0, so about half the lanes take a zero threshold.
    c.shaper.setThreshold(shaper < 2 ? 0.2f + 0.7f * unit(random) : (shaper == 2 ? 1.0f : 0.0f));
    // Volume in [0, 2), so some lanes push samples past 1 and reach the final clamp.
    c.volume = 2.0f * unit(random);
    c.samples.resize(static_cast<size_t>(length));
    for (float& x : c.samples)
        x = 2.0f * unit(random) - 1.0f;
    return c;
}

// Compares representations rather than values, so +0 and -0 or differing NaNs count as different
// and the chained result must match exactly.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VoiceChains, EveryLaneAsItsOwnChain)
{
    const FlushDenormals flush;
    // The fixed seed makes every failing case reproducible.
    std::mt19937 random(5);
    // Lengths around the blocks of sixteen; lane counts around the vectors.
    for (const int32_t lanes : {1, 2, 3, 5, 8, 10, 12, 16, 17, 33}) {
        for (const int32_t length : {1, 15, 16, 40, 700}) {
            for (int32_t round = 0; round < 3; ++round) {
                std::vector<Channel> chained, own;
                for (int32_t c = 0; c < lanes; ++c)
                    chained.push_back(MakeChannel(random, length));
                // The copy is taken before RunChains writes into chained's samples and histories
                // through the lane pointers.
                own = chained;
                // The lanes point into chained's elements, which is why every push_back to chained
                // finishes before this: a later reallocation would leave the pointers dangling.
                std::vector<ChainLane> lane;
                for (Channel& c : chained)
                    lane.push_back(MakeChainLane(c.samples.data(), &c.filter, &c.eq, c.shaper.threshold(), c.volume));
                RunChains(lane.data(), lanes, length);

                for (int32_t c = 0; c < lanes; ++c) {
                    Channel& o = own[static_cast<size_t>(c)];
                    // Reference order per sample: filter, waveshaper, equaliser, then volume, then
                    // a clamp to [-1, 1].
                    for (float& x : o.samples)
                        x = Clamp(o.eq.process(o.shaper.process(o.filter.process(x))) * o.volume, -1.0f, 1.0f);
                    const std::string what = std::to_string(lanes) + " lanes of " + std::to_string(length) +
                                             ", lane " + std::to_string(c);
                    const Channel& r = chained[static_cast<size_t>(c)];
                    // ASSERT stops the test at the first differing sample, so one fault does not
                    // flood the output.
                    for (int32_t i = 0; i < length; ++i)
                        ASSERT_TRUE(SameBits(r.samples[i], o.samples[i]))
                            << what << ", sample " << i << ": " << r.samples[i] << " vs " << o.samples[i];
                    // The leftover histories must match too, so that a following block would
                    // continue identically.
                    EXPECT_TRUE(SameBits(r.filter.input1(), o.filter.input1()) &&
                                SameBits(r.filter.output1(), o.filter.output1()) &&
                                SameBits(r.filter.output2(), o.filter.output2()))
                        << what << ": filter history";
                    for (int32_t j = 0; j < 4; ++j)
                        EXPECT_TRUE(SameBits(r.eq.lowPoles()[j], o.eq.lowPoles()[j]) &&
                                    SameBits(r.eq.highPoles()[j], o.eq.highPoles()[j]))
                            << what << ": pole " << j;
                    for (int32_t j = 0; j < 3; ++j)
                        EXPECT_TRUE(SameBits(r.eq.delayLine()[j], o.eq.delayLine()[j])) << what << ": delay " << j;
                }
            }
        }
    }
}

}  // namespace
