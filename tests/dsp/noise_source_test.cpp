#include "dsp/noise_source.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(NoiseSource, FirstDrawsOfAFreshSequence)
{
    NoiseSource::reset();
    struct Draw { int32_t seed; float value; };
    const Draw draws[] = {
        {16807, 7.8263693e-6f},
        {282475249, 0.13153780f},
        {1622647863, 0.75560427f},
        {-1199696159, -0.55865204f},
        {1578110407, 0.73486495f},
        {1878557649, 0.87477160f},
    };
    for (const Draw& d : draws) {
        EXPECT_EQ(NoiseSource::next(), d.value);
        EXPECT_EQ(NoiseSource::currentSeed(), d.seed);
    }
}

TEST(NoiseSource, AThreadSeedGivesEachThreadTheSequenceItWouldHaveAlone)
{
    NoiseSource::reset();
    std::vector<float> alone;
    for (int i = 0; i < 1000; ++i)
        alone.push_back(NoiseSource::next());

    // The process's sequence goes on undisturbed while another thread draws
    // from a seed of its own, and both see the sequence from its start.
    NoiseSource::reset();
    std::vector<float> other;
    std::thread thread([&] {
        int32_t seed = NoiseSource::InitialSeed;
        NoiseSource::ThreadSeed scope(seed);
        for (int i = 0; i < 1000; ++i)
            other.push_back(NoiseSource::next());
    });
    std::vector<float> main;
    for (int i = 0; i < 1000; ++i)
        main.push_back(NoiseSource::next());
    thread.join();
    EXPECT_EQ(main, alone);
    EXPECT_EQ(other, alone);

    // Nested scopes: reset and draws act on the innermost seed, and the outer
    // one is back when it ends.
    int32_t outer = NoiseSource::InitialSeed;
    int32_t inner = 12345;
    NoiseSource::ThreadSeed outerScope(outer);
    NoiseSource::next();
    {
        NoiseSource::ThreadSeed innerScope(inner);
        NoiseSource::reset();
        EXPECT_EQ(NoiseSource::next(), alone[0]);
        EXPECT_EQ(NoiseSource::currentSeed(), inner);
    }
    EXPECT_EQ(NoiseSource::next(), alone[1]);
    EXPECT_EQ(outer, NoiseSource::currentSeed());
}

TEST(NoiseSource, AdvanceJumpsAsManyDrawsAsDrawingThemOneByOne)
{
    for (const int32_t start : {NoiseSource::InitialSeed, 16807, -1199696159, 0x7fffffff, -0x7fffffff - 1, 2, 0}) {
        NoiseSource::setSeed(start);
        EXPECT_EQ(NoiseSource::currentSeed(), start);
        for (uint64_t draws = 0; draws <= 3000; ++draws) {
            ASSERT_EQ(NoiseSource::advance(start, draws), NoiseSource::currentSeed()) << start << " " << draws;
            NoiseSource::next();
        }
    }
    // Jumps add up, and the sequence of an odd seed repeats after 2^29 draws.
    const int32_t seed = -1199696159;
    EXPECT_EQ(NoiseSource::advance(NoiseSource::advance(seed, 123456789), 987654321),
              NoiseSource::advance(seed, 123456789 + 987654321));
    EXPECT_EQ(NoiseSource::advance(seed, uint64_t{1} << 29), seed);
    EXPECT_EQ(NoiseSource::advance(seed, (uint64_t{1} << 40) + 5), NoiseSource::advance(seed, 5));
    static_assert(NoiseSource::advance(NoiseSource::InitialSeed, 2) == 282475249, "usable at compile time");

    // setSeed acts on the calling thread's sequence: a thread's own while a
    // ThreadSeed lives, the process's otherwise.
    NoiseSource::reset();
    int32_t own = 0;
    {
        NoiseSource::ThreadSeed scope(own);
        NoiseSource::setSeed(42);
        EXPECT_EQ(own, 42);
    }
    EXPECT_EQ(NoiseSource::currentSeed(), NoiseSource::InitialSeed);
    NoiseSource::reset();
}

TEST(NoiseSource, RepeatsAfterTwoToTheTwentyNinthDrawsAndNeverDrawsZero)
{
    NoiseSource::reset();
    const float first = NoiseSource::next();
    bool sawZero = false;
    for (uint32_t i = 1; i < (1u << 29); ++i)
        sawZero |= NoiseSource::next() == 0.0f;
    EXPECT_FALSE(sawZero);
    EXPECT_EQ(NoiseSource::next(), first);
    EXPECT_EQ(NoiseSource::currentSeed(), 16807);
    NoiseSource::reset();
}

} // namespace

// fillPairs is next() twice per sample, left then right, and leaves the
// sequence where those draws would: counts below, at and past a turn of
// eight draws, and an odd tail.
TEST(NoiseSource, FillPairsDrawsAsNextDoes)
{
    for (int32_t count : {0, 1, 3, 4, 5, 8, 882, 1001}) {
        NoiseSource::reset();
        for (int32_t k = 0; k < count % 7; ++k)
            NoiseSource::next();
        const int32_t start = NoiseSource::currentSeed();
        std::vector<float> left(count), right(count);
        NoiseSource::fillPairs(left.data(), right.data(), count);
        const int32_t end = NoiseSource::currentSeed();
        NoiseSource::reset();
        for (int32_t k = 0; k < count % 7; ++k)
            NoiseSource::next();
        ASSERT_EQ(NoiseSource::currentSeed(), start);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(left[i], NoiseSource::next()) << "count " << count << " sample " << i;
            ASSERT_EQ(right[i], NoiseSource::next()) << "count " << count << " sample " << i;
        }
        EXPECT_EQ(NoiseSource::currentSeed(), end) << "count " << count;
    }
    NoiseSource::reset();
}
