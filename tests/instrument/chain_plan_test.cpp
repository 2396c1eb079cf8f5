// How RunChains lays channels out in vectors: the order of the lanes, the
// groups' widths, which units each group runs, and the equaliser's fold.

#include "instrument/chain_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lanes from a layout of space-separated channels, each the units it has on
// ('f' filter, 'e' equaliser, 's' waveshaper, '-' none). Lane i's samples
// point at ids[i], so that a lane is known after it moves.
struct Lanes {
    explicit Lanes(const char* layout)
    {
        std::vector<std::string> channels;
        for (const char* p = layout; *p != '\0';) {
            const char* end = std::strchr(p, ' ');
            channels.emplace_back(p, end == nullptr ? std::strlen(p) : static_cast<size_t>(end - p));
            p = end == nullptr ? p + std::strlen(p) : end + 1;
        }
        ids.resize(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            ChainLane lane;
            lane.samples = &ids[i];
            lane.filterOn = channels[i].find('f') != std::string::npos;
            lane.eqOn = channels[i].find('e') != std::string::npos;
            lane.shaper.threshold = channels[i].find('s') != std::string::npos ? 0.5f : 0.0f;
            lanes.push_back(lane);
        }
    }

    int32_t id(const ChainLane* lane) const { return static_cast<int32_t>(lane->samples - ids.data()); }

    std::vector<float> ids;
    std::vector<ChainLane> lanes;
};

TEST(ChainPlan, OrderKeepsChannelsAlikeTogetherAndStable)
{
    // Filter outweighs equaliser outweighs waveshaper; ties keep their order,
    // so a voice's two channels (alike) stay side by side.
    Lanes l("fe - f fe s - f e es");
    const int32_t plain = OrderLanes(l.lanes.data(), static_cast<int32_t>(l.lanes.size()));
    std::vector<int32_t> order;
    for (const ChainLane& lane : l.lanes)
        order.push_back(l.id(&lane));
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 5, 4, 7, 8, 2, 6, 0, 3}));

    Lanes none("f s");
    EXPECT_EQ(OrderLanes(none.lanes.data(), 2), 0);
    Lanes all("- -");
    EXPECT_EQ(OrderLanes(all.lanes.data(), 2), 2);
}

TEST(ChainPlan, GroupsTakeNoMoreLanesThanNeededNorThanTheTierHolds)
{
    struct Case {
        const char* lanes;
        int32_t widest;
        int32_t width;
        int32_t channels;
        On filter;
        On eq;
        bool shaper;
    };
    const Case cases[] = {
        {"f", 4, 4, 1, On::Some, On::None, false},
        {"f f f f f", 4, 4, 4, On::Some, On::None, false},
        {"f f f f f", 8, 8, 5, On::Some, On::None, false},
        {"s s s s s s s s s", 8, 8, 8, On::None, On::None, true},
        {"e e e", 8, 4, 3, On::None, On::Some, false},
        // One vector holds both cascades of at most half its lanes.
        {"e e e e e", 8, 8, 5, On::None, On::Some, false},
        {"f fe fe fe fe", 8, 8, 5, On::Some, On::Folded, false},
        // Four lanes never fold: they are dear to permute.
        {"f fe", 4, 4, 2, On::Some, On::Some, false},
        {"fs f fe", 8, 4, 3, On::Some, On::Some, true},
    };
    for (const Case& c : cases) {
        Lanes l(c.lanes);
        const ChainGroup g = PlanGroup(l.lanes.data(), static_cast<int32_t>(l.lanes.size()), c.widest);
        const std::string what = std::string(c.lanes) + " in " + std::to_string(c.widest);
        EXPECT_EQ(g.width, c.width) << what;
        EXPECT_EQ(g.channels, c.channels) << what;
        EXPECT_EQ(g.filter, c.filter) << what;
        EXPECT_EQ(g.eq, c.eq) << what;
        EXPECT_EQ(g.shaper, c.shaper) << what;
        for (int32_t k = 0; k < g.width; ++k)
            EXPECT_EQ(l.id(g.lanes[k]), k < g.channels ? k : 0) << what << ", lane " << k;
    }
}

TEST(ChainPlan, MissingLanesRepeatTheFirstButGetNoCascades)
{
    // Five channels in eight lanes: lanes 5-7 are the first again, which
    // agree with it on its units but are never stored, so the fold gives
    // cascades to the one own channel with the equaliser only.
    Lanes l("e f f f f");
    const ChainGroup g = PlanGroup(l.lanes.data(), 5, 8);
    EXPECT_EQ(g.channels, 5);
    for (int32_t k = 5; k < 8; ++k)
        EXPECT_EQ(g.lanes[k], g.lanes[0]) << k;
    ASSERT_EQ(g.eq, On::Folded);
    EXPECT_EQ(g.lowAt[0], 0);
    EXPECT_EQ(g.highAt[0], 1);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(g.source[k], 0) << k;
}

TEST(ChainPlan, FoldMapsPutEachCascadeInALaneOfItsOwn)
{
    // The equaliser on in channels 1, 3 and 4: their low cascades in lanes
    // 0-2, their high ones in 3-5, each taking its channel's input.
    Lanes l("f fe f fe fe f");
    const ChainGroup g = PlanGroup(l.lanes.data(), 6, 8);
    ASSERT_EQ(g.eq, On::Folded);
    const std::vector<int32_t> lowAt(g.lowAt, g.lowAt + 8), highAt(g.highAt, g.highAt + 8),
        source(g.source, g.source + 8);
    EXPECT_EQ(lowAt, (std::vector<int32_t>{0, 0, 0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(highAt, (std::vector<int32_t>{0, 3, 0, 4, 5, 0, 0, 0}));
    EXPECT_EQ(source, (std::vector<int32_t>{1, 3, 4, 1, 3, 4, 0, 0}));

    // Not folded: no maps.
    Lanes some("fe fe fe");
    const ChainGroup unfolded = PlanGroup(some.lanes.data(), 3, 8);
    EXPECT_EQ(unfolded.eq, On::Some);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(unfolded.lowAt[k] + unfolded.highAt[k] + unfolded.source[k], 0);
}

}  // namespace
