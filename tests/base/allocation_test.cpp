/*
 * Checks the allocation helpers. ArrayBytes multiplies a count by an element size and gives
 * FailedSize instead of a wrapped product. AllocZeroed and AllocArray refuse that size and hand
 * out zero-filled blocks for FreeBlock. CountedArray keeps its element count beside the objects it
 * constructs and destroys them last first. CreateZeroed runs a constructor on a zeroed block.
 */
#include "base/allocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ArrayBytes, SaturatesInsteadOfWrapping)
{
    struct Case { uint32_t count, size, expected; };
    // 1073741824 × 4 is exactly 2^32, one past what uint32_t holds, so it saturates; one element
    // fewer gives 4294967292, which still fits.
    const Case cases[] = {
        {1073741824u, 4, FailedSize},
        {1073741823u, 4, 4294967292u},
        {static_cast<uint32_t>(-1), 1, FailedSize},
        {static_cast<uint32_t>(-1), 16, FailedSize},
        {3, 12, 36},
        {0, 12, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrayBytes(c.count, c.size), c.expected) << c.count << " x " << c.size;
}

TEST(AllocZeroed, GivesZeroedBlocksAndRefusesTheSaturatedSize)
{
    auto* bytes = static_cast<unsigned char*>(AllocZeroed(64));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0);
    FreeBlock(bytes);
    EXPECT_EQ(AllocZeroed(FailedSize), nullptr);
    // A count of -1 is refused rather than turned into a huge byte size.
    EXPECT_EQ(AllocArray<float>(-1), nullptr);
    // A zero-byte request still yields a non-null block, which is then freed like any other.
    void* empty = AllocZeroed(0);
    EXPECT_NE(empty, nullptr);
    FreeBlock(empty);
    FreeBlock(nullptr);
}

std::vector<int> constructed;
std::vector<int> tornDown;

struct Tracked {
    // Each object's index is how many were built before it, so the two vectors record construction
    // and destruction order.
    Tracked() : index(static_cast<int>(constructed.size())) { constructed.push_back(index); }
    ~Tracked() { tornDown.push_back(index); }
    int index;
    double wide = 0.0; // needs 8-byte alignment
};

TEST(CountedArray, ConstructsInOrderAndTearsDownInReverse)
{
    constructed.clear();
    tornDown.clear();
    Tracked* items = CountedArray<Tracked>::create(3);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(CountedArray<Tracked>::count(items), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items) % alignof(Tracked), 0u);
    EXPECT_EQ(constructed, (std::vector<int>{0, 1, 2}));
    CountedArray<Tracked>::destroy(items);
    EXPECT_EQ(tornDown, (std::vector<int>{2, 1, 0}));
}

TEST(CountedArray, OversizedAndNegativeCountsConstructNothing)
{
    constructed.clear();
    EXPECT_EQ(CountedArray<Tracked>::create(-1), nullptr);
    // 0x7FFFFFFF objects overflow the byte count, so creation fails before any constructor runs
    // and constructed stays empty.
    EXPECT_EQ(CountedArray<Tracked>::create(0x7FFFFFFF), nullptr);
    EXPECT_TRUE(constructed.empty());
    EXPECT_EQ(CountedArray<Tracked>::count(nullptr), 0);
    CountedArray<Tracked>::destroy(nullptr);

    int32_t* words = CountedArray<int32_t>::create(0);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(CountedArray<int32_t>::count(words), 0);
    CountedArray<int32_t>::destroy(words);
}

TEST(CreateZeroed, RunsTheConstructorOnAZeroedBlock)
{
    struct Pair {
        explicit Pair(int a) : first(a) {}
        int first;
        int second = 0;
    };
    Pair* pair = CreateZeroed<Pair>(7);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->first, 7);
    EXPECT_EQ(pair->second, 0);
    DestroyZeroed(pair);
}

} // namespace
