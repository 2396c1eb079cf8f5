#include "base/engine_constants.h"
#include "dsp/envelope.h"
#include "dsp/noise_source.h"
#include "instrument/chain_lane.h"
#include "instrument/instrument.h"
#include "sequencer/song_player.h"
#include "song/song_stream.h"
#include "tests/sequencer/song_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Block {
    explicit Block(int32_t n, float fill = 0.0f) : left(n, fill), right(n, fill) {}
    bool render(SongPlayer& player) { return player.render(left.data(), right.data(), static_cast<int32_t>(left.size())); }
    std::vector<float> left, right;
};

TEST(SongPlayer, UnloadedPlayerRendersSilenceAndReportsTheEnd)
{
    SongPlayer player(SampleRateHz, MixSamples);
    Block block(256, 0.5f);
    EXPECT_FALSE(block.render(player));
    for (float x : block.left)
        EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(player.samplesRendered(), 0);
}

TEST(SongPlayer, EventsSplitTheBlockOnTheirSample)
{
    const StreamBuilder s = SimpleSong(130, 8, {{}}, 1, {{2, {{{1, 40, 0}}}}}, {0});

    // Blocks of 882: the third (samples 1,764 ... 2,645) renders 780 samples,
    // dispatches row 1 at 2,544 and renders the last 102 with the note on.
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    Block block(BlockFrames);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(block.render(player));
        EXPECT_EQ(player.currentRow(), 0);
    }
    EXPECT_TRUE(block.render(player));
    EXPECT_EQ(player.currentRow(), 1);
    EXPECT_EQ(player.song().instruments()[0].note(), 40);
    EXPECT_EQ(player.song().instruments()[0].samplesSinceNoteOn(), 102);
    EXPECT_EQ(player.samplesRendered(), 3 * BlockFrames);

    // An event on blockEnd waits for the next call, which dispatches it before
    // its first sample.
    SongPlayer edge(SampleRateHz, MixSamples);
    edge.load(s.data());
    Block half(R / 2);
    half.render(edge);
    half.render(edge);
    EXPECT_EQ(edge.samplesRendered(), R);
    EXPECT_EQ(edge.currentRow(), 0);
    EXPECT_EQ(edge.song().instruments()[0].note(), -1);
    Block one(1);
    EXPECT_TRUE(one.render(edge));
    EXPECT_EQ(edge.currentRow(), 1);
    EXPECT_EQ(edge.song().instruments()[0].note(), 40);
    EXPECT_EQ(edge.song().instruments()[0].samplesSinceNoteOn(), 1);
}

TEST(SongPlayer, EventsOnOneSampleGoInListOrder)
{
    // Order entries: pattern 1, then pattern 0. On pattern 1's row, tracks 0
    // and 1 both start a note on instrument 0: the later track wins.
    const std::vector<PatternSpec> patterns = {
        {1, {{{0, 30, 0}}}},
        {1, {{{0, 40, 0}}, {{0, 50, 0}}}},
    };
    const StreamBuilder s = SimpleSong(130, 8, {{}}, 2, patterns, {1, 0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    EXPECT_EQ(player.currentPattern(), 1);

    Block block(R);
    block.render(player);
    EXPECT_EQ(player.currentPattern(), 1);
    EXPECT_EQ(player.currentRow(), 0);
    EXPECT_EQ(player.song().instruments()[0].note(), 50);
    EXPECT_EQ(player.song().instruments()[0].samplesSinceNoteOn(), R);
    Block one(1);
    one.render(player);
    EXPECT_EQ(player.currentPattern(), 0);
    EXPECT_EQ(player.currentRow(), 0);
    EXPECT_EQ(player.song().instruments()[0].note(), 30);
}

TEST(SongPlayer, OverdueEventTakesEffectAtTheCursor)
{
    const StreamBuilder s = SimpleSong(130, 8, {{}}, 1, {{1, {}}}, {0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    ASSERT_EQ(player.song().eventCount(), 3);   // pattern marker, row marker, end at R

    // Behind the end marker: a note at R + 100, then one whose sample (R + 40)
    // has passed by the time its turn comes.
    SongEvent late;
    late.kind = EventKind::NoteOn;
    late.sampleTime = R + 100;
    late.note = 40;
    late.velocity = 1.0f;
    player.song().appendEvent(late);
    late.sampleTime = R + 40;
    late.note = 50;
    player.song().appendEvent(late);
    // A kind playback does not know is passed over.
    SongEvent unknown;
    unknown.kind = 4;
    unknown.sampleTime = R + 150;
    player.song().appendEvent(unknown);

    Block first(2000), second(R - 2000 + 200);
    EXPECT_TRUE(first.render(player));
    EXPECT_TRUE(second.render(player));
    EXPECT_EQ(player.playPosition(), player.song().eventCount());
    EXPECT_EQ(player.samplesRendered(), R + 200);
    const Instrument& instrument = player.song().instruments()[0];
    EXPECT_EQ(instrument.note(), 50);
    // No stretch between the two notes: the second note sounded for the last 100.
    EXPECT_EQ(instrument.samplesSinceNoteOn(), 100);
    EXPECT_EQ(instrument.clockSamples(), 100.0);
    EXPECT_NE(instrument.ampEnvelope().stage(), EnvelopeStage::Release);
    EXPECT_EQ(instrument.velocity(), 1.0f);
}

TEST(SongPlayer, MixSumsTheInstrumentsAndClamps)
{
    // Two square voices on note 0 (a period of about 2,697 samples, positive
    // first), in phase: instrument 0 at velocity 1 (+-0.75), instrument 1 at
    // 0.25 (+-0.1875) until row 1 raises it to 1.
    const std::vector<PatternSpec> patterns = {
        {2, {{{0, 0, 0, 128}}, {{0, 0, 1, 32}, {1, -1, -1, 128}}}},
    };
    const StreamBuilder s = SimpleSong(130, 8, {SquareVoice(), SquareVoice()}, 2, patterns, {0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());

    std::vector<float> left, right;
    Block block(848);
    for (int k = 0; k < 6; ++k) {   // two rows
        ASSERT_TRUE(block.render(player));
        left.insert(left.end(), block.left.begin(), block.left.end());
        right.insert(right.end(), block.right.begin(), block.right.end());
    }
    EXPECT_EQ(left[100], 0.9375f);
    EXPECT_EQ(left[2000], -0.9375f);
    EXPECT_EQ(left[R + 100], -1.0f);   // -1.5 clamped
    EXPECT_EQ(left[R + 400], 1.0f);    // +1.5 clamped
    EXPECT_EQ(left, right);
}

TEST(SongPlayer, EndOfSongBlockPlaysOutThenSilence)
{
    const StreamBuilder s = SimpleSong(130, 8, {SquareVoice()}, 1, {{2, {{{0, 0, 0}}}}}, {0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    ASSERT_EQ(player.song().events()[player.song().eventCount() - 1].sampleTime, 2 * R);

    // 2 x 2,544 = 5,088 lies inside the sixth block of 882.
    Block block(BlockFrames);
    for (int k = 1; k <= 6; ++k) {
        ASSERT_TRUE(block.render(player)) << k;
        EXPECT_EQ(player.samplesRendered(), BlockFrames * k);
    }
    EXPECT_NE(block.left[881], 0.0f);   // the note sounds to the end of that block
    for (int k = 0; k < 2; ++k) {
        Block after(BlockFrames, 0.25f);
        EXPECT_FALSE(after.render(player));
        EXPECT_EQ(player.samplesRendered(), BlockFrames * 6);
        for (int i = 0; i < BlockFrames; ++i) {
            ASSERT_EQ(after.left[i], 0.0f);
            ASSERT_EQ(after.right[i], 0.0f);
        }
    }
}

TEST(SongPlayer, AutomationDrivesTheInstrumentOfTheTrackIndex)
{
    StreamBuilder s;
    s.header(130, 8);
    s.add(2).instrument({0.11f}).instrument({0.22f});
    s.add(3);
    s.trackWithoutRouting();
    s.track(0, {ParamOsc1Level, ParamOsc1Level, ParamOsc2Level});   // names instrument 0, drives instrument 1
    s.track(1, {ParamOsc1Level});                                   // no instrument 2: nothing to drive
    s.add(2);
    s.add(3);                                                       // pattern 0, 3 rows
    s.add({1, 1}).curve(0, 1, {{0, 0.77f}}).add(0);                 // disabled routing
    s.add({1, 3})
        .curve(2, 1, {{0, 0.0f}, {2, 1.0f}})
        .curve(0, 1, {{0, 0.9f}})
        .curve(1, 0, {{0, 0.3f}})                                   // same parameter: the later curve wins
        .add(0);
    s.add({1, 1}).curve(0, 1, {{0, 0.5f}}).add(0);
    s.add(1).add({0, 0}).add({0, 0}).add({0, 0});                   // pattern 1, 1 row, no curves
    s.add({2, 0, 1});

    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    const Instrument* instruments = player.song().instruments();
    Block third(R / 3);
    const float osc2ByRow[] = {0.0f, 0.5f, 1.0f};
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 3; ++k)
            third.render(player);
        EXPECT_EQ(player.currentRow(), row);
        EXPECT_FLOAT_EQ(instruments[1].osc2Level(), osc2ByRow[row]) << row;
        EXPECT_FLOAT_EQ(instruments[1].osc1Level(), 0.3f) << row;
        EXPECT_FLOAT_EQ(instruments[0].osc1Level(), 0.11f) << row;
    }
    // Pattern 1 has no curves: the instrument keeps what it last received.
    third.render(player);
    EXPECT_EQ(player.currentPattern(), 1);
    EXPECT_FLOAT_EQ(instruments[1].osc2Level(), 1.0f);
    EXPECT_FLOAT_EQ(instruments[1].osc1Level(), 0.3f);
}

TEST(SongPlayer, EmbeddedSongPlaysToItsEndMarker)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(SongStream());
    const int32_t end = player.song().events()[player.song().eventCount() - 1].sampleTime;

    Block block(BlockFrames);
    int32_t calls = 0;
    float peak = 0.0f;
    bool inRange = true;
    while (block.render(player) && calls <= end / BlockFrames + 1) {
        ++calls;
        for (int i = 0; i < BlockFrames; ++i) {
            for (float x : {block.left[i], block.right[i]}) {
                inRange = inRange && x >= -1.0f && x <= 1.0f;
                peak = x > peak ? x : (-x > peak ? -x : peak);
            }
        }
    }
    EXPECT_EQ(calls, end / BlockFrames + 1);
    EXPECT_TRUE(inRange);
    EXPECT_GT(peak, 0.05f);
}

// A renderer that does what a threaded one does, on this thread: each voice's
// sources from its planned start, the last voice first, then the chains and
// the mix in index order. Every third piece it leaves to the player.
class ReversedVoices : public SongPlayer::VoiceRenderer {
public:
    bool renderPiece(SongPlayer& player, float* left, float* right, int32_t length) override
    {
        const int32_t voices = player.song().instrumentCount();
        starts.resize(static_cast<size_t>(voices) + 1);
        if (++pieces % 3 == 0 || !player.planNoise(length, starts.data())) {
            ++declined;
            return false;
        }
        if (chains.capacity() < voices && !chains.reserve(voices))
            return false;
        lanes.assign(2 * static_cast<size_t>(voices), ChainLane{});
        sounding.assign(static_cast<size_t>(voices), false);
        // Whatever the player's sequence holds meanwhile, each voice draws
        // from its own start.
        player.noise() = NoiseSource(12345);
        Instrument* const instruments = player.song().instruments();
        for (int32_t i = voices - 1; i >= 0; --i) {
            NoiseSource noise = starts[i];
            sounding[i] = instruments[i].renderSources(length, noise);
            if (sounding[i])
                instruments[i].chainLanes(lanes[2 * i], lanes[2 * i + 1]);
        }
        chains.clear();
        for (int32_t i = 0; i < voices; ++i)
            chains.add(sounding[i] ? &lanes[2 * i] : nullptr);
        chains.mix(left, right, length);
        player.noise() = starts[voices];
        return true;
    }
    void finish() override {}
    std::vector<NoiseSource> starts;
    std::vector<ChainLane> lanes;
    std::vector<bool> sounding;
    PieceChains chains;
    int64_t pieces = 0;
    int64_t declined = 0;
};

TEST(SongPlayer, AVoiceRendererMixesThePiecesBitForBitAsThePlayerDoes)
{
    // Two voices with noise, one without, notes that start and stop apart.
    std::vector<float> noisy = SquareVoice();
    noisy[9] = 0.3f;    // noise level
    std::vector<float> blended = SquareVoice();
    blended[9] = 0.7f;
    blended[10] = 0.5f; // blend
    blended[15] = 0.05f; // a release
    const StreamBuilder s = SimpleSong(
        130, 8, {noisy, blended, SquareVoice()}, 3,
        {{8, {{{0, 40, 0}, {4, -2}}, {{1, 45, 1}, {3, -2}, {5, 47, 1}}, {{2, 50, 2}, {6, -2}}}}}, {0, 0});
    for (const uint32_t scratch : {static_cast<uint32_t>(MixSamples), 10000u}) {
        const int32_t blockLength = scratch > 5000 ? 9000 : BlockFrames;
        std::vector<float> expected, actual;
        int32_t expectedSeed = 0;
        int32_t actualSeed = 0;
        ReversedVoices renderer;
        for (const bool own : {false, true}) {
            SongPlayer player(SampleRateHz, scratch);
            if (own)
                player.setVoiceRenderer(&renderer);
            player.load(s.data());
            Block block(blockLength);
            std::vector<float>& out = own ? actual : expected;
            while (block.render(player)) {
                out.insert(out.end(), block.left.begin(), block.left.end());
                out.insert(out.end(), block.right.begin(), block.right.end());
            }
            (own ? actualSeed : expectedSeed) = player.noise().seed();
        }
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0) << scratch;
        EXPECT_EQ(actualSeed, expectedSeed);
        EXPECT_NE(expectedSeed, NoiseSource::InitialSeed);
        EXPECT_GT(renderer.pieces - renderer.declined, 10);
        EXPECT_GT(renderer.declined, 5);
    }
}

} // namespace
