// The song the program carries: its stream has one exact shape that the
// player, the tools and the listener rely on, and its render must stay clean
// and audible from start to end.

#include "base/engine_constants.h"
#include "instrument/instrument.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/song_stream.h"
#include "song/stream_grammar.h"
#include "song/stream_validator.h"
#include "song/track_routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Exact figures of the carried song; the counts in the tests below must change along with it.
constexpr uint32_t Floats = 13744;
constexpr int32_t Rows = 128;
constexpr int32_t SamplesPerRow = 2544;
// 20 order entries of 128 rows at 2544 samples each: 20 × 128 × 2544 = 6512640.
constexpr int32_t EndSample = 6512640;
// Pattern 9 plays twice, so 19 patterns fill 20 entries.
const std::vector<int32_t> Order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Gives the stream front to back as the grammar reads it, failing the test
// (not crashing) if it runs past the end, and holding every integer field to
// a whole number.
struct Reader {
    const float* data = SongStream();
    uint32_t count = SongStreamFloats();
    uint32_t at = 0;
    bool overrun = false;

    float value()
    {
        // Past the end, the reader records the overrun and hands back 0, so the walk goes on
        // within bounds and the test reports a failure instead of reading outside the stream.
        if (at >= count) {
            overrun = true;
            return 0.0f;
        }
        return data[at++];
    }
    int32_t integer()
    {
        const float x = value();
        // at has already moved on, so at - 1 is the index of the float just read.
        EXPECT_EQ(x, std::trunc(x)) << "a whole number at float " << at - 1;
        return static_cast<int32_t>(x);
    }
    bool failed() const { return overrun; }
};

struct Curve {
    int32_t slot, interpolate, length;
    std::vector<std::pair<int32_t, float>> points;
};
// Field order follows the NoteCell the walk reports.
struct Cell {
    int32_t row, note, instrument, velocity, effect;
};
// One track's share of a pattern; curveFlag is set only when the walk reports a curve count for
// that track.
struct Section {
    bool curveFlag = false;
    std::vector<Curve> curves;
    std::vector<Cell> cells;
};
struct Song {
    int32_t header[4] = {};
    std::vector<std::vector<float>> instruments;
    std::vector<std::vector<float>> tracks;   // the whole record, flag first
    std::vector<int32_t> patternRows;
    std::vector<std::vector<Section>> patterns;
    std::vector<int32_t> order;
    uint32_t floatsRead = 0;
    bool overrun = false;
};

// Keeps every record the walk hands on; a track's record as the floats it
// spans, up to where the walk enters the next part.
class Recorder : public StreamVisitor {
public:
    // The reader is held by reference so that enter can read its current position.
    Recorder(Song& song, const Reader& reader) : s(song), r(reader) {}

    bool enter(StreamPart part, int32_t, int32_t)
    {
        // Entering any part closes an open track record at the reader's position, so a track's
        // floats run from its own entry to the next entry of any kind. trackAt is 64-bit so that
        // -1 can mark no open record next to any uint32 position.
        if (trackAt >= 0)
            s.tracks.emplace_back(r.data + trackAt, r.data + r.at);
        trackAt = part == StreamPart::Track ? static_cast<int64_t>(r.at) : -1;
        return true;
    }
    // The four header values fill slots 0 to 3 in the order the walk reports them.
    bool tempo(int32_t v) { return keep(0, v); }
    bool rowsPerBeat(int32_t v) { return keep(1, v); }
    bool thirdTimingValue(int32_t v) { return keep(2, v); }
    bool instrumentCount(int32_t v) { return keep(3, v); }
    bool instrument(int32_t, int32_t)
    {
        s.instruments.emplace_back();
        return true;
    }
    bool parameter(int32_t, int32_t, float value)
    {
        s.instruments.back().push_back(value);
        return true;
    }
    bool trackCount(int32_t count)
    {
        tracks = count;
        return true;
    }
    bool pattern(int32_t, int32_t rows)
    {
        s.patternRows.push_back(rows);
        // Each pattern gets one Section per track, sized from trackCount, which must therefore
        // arrive before any pattern; curveCount, curve and cell index these sections by track.
        s.patterns.emplace_back(static_cast<size_t>(tracks));
        return true;
    }
    bool curveCount(int32_t, int32_t track, int32_t)
    {
        s.patterns.back()[track].curveFlag = true;
        return true;
    }
    bool curve(int32_t, int32_t track, const CurveHeader& c)
    {
        s.patterns.back()[track].curves.push_back({c.slot, c.interpolate, c.length, {}});
        // The pointer is renewed on every curve call, because pushing another curve may move
        // earlier vector elements.
        points = &s.patterns.back()[track].curves.back().points;
        return true;
    }
    bool point(int32_t row, float value)
    {
        points->emplace_back(row, value);
        return true;
    }
    bool cell(int32_t, int32_t track, int32_t row, const NoteCell& c)
    {
        s.patterns.back()[track].cells.push_back({row, c.note, c.instrument, c.velocity, c.effect});
        return true;
    }
    bool order(int32_t, int32_t pattern)
    {
        s.order.push_back(pattern);
        return true;
    }

private:
    bool keep(int k, int32_t v)
    {
        s.header[k] = v;
        return true;
    }
    Song& s;
    const Reader& r;
    int64_t trackAt = -1;
    int32_t tracks = 0;
    std::vector<std::pair<int32_t, float>>* points = nullptr;   // of the curve being read
};

// The stream as records, walked by the stream's grammar.
Song Walk()
{
    Reader r;
    Song s;
    Recorder recorder(s, r);
    // The grammar drives the recorder while pulling floats from r; afterwards r.at says how far it
    // read.
    WalkStream(r, recorder);
    s.floatsRead = r.at;
    s.overrun = r.overrun;
    return s;
}

TEST(EmbeddedSong, HeaderInstrumentsAndRouting)
{
    ASSERT_EQ(SongStreamFloats(), Floats);
    const Song s = Walk();
    ASSERT_FALSE(s.overrun);
    EXPECT_EQ(s.floatsRead, Floats);
    // Tempo 130, 8 rows per beat, 12 for the third timing value and 5 instruments.
    EXPECT_EQ(std::vector<int32_t>(s.header, s.header + 4), (std::vector<int32_t>{130, 8, 12, 5}));

    ASSERT_EQ(s.instruments.size(), 5u);
    for (size_t i = 0; i < s.instruments.size(); ++i) {
        ASSERT_EQ(s.instruments[i].size(), 34u) << "instrument " << i;
        for (size_t j = 0; j < 34; ++j) {
            EXPECT_GE(s.instruments[i][j], 0.0f) << "instrument " << i << " parameter " << j;
            EXPECT_LE(s.instruments[i][j], 1.0f) << "instrument " << i << " parameter " << j;
        }
    }

    ASSERT_EQ(s.tracks.size(), 5u);
    for (size_t t = 0; t < s.tracks.size(); ++t) {
        // A track record is 16 floats: the enabled flag, the instrument index, then 14 parameter
        // map entries. Track 0's tail {13, 1, 12, ...} is the kickMap the player test expects.
        ASSERT_EQ(s.tracks[t].size(), 16u) << "track " << t;
        EXPECT_NE(s.tracks[t][0], 0.0f);
        EXPECT_EQ(s.tracks[t][1], static_cast<float>(t));
    }
    EXPECT_EQ(s.tracks[0], (std::vector<float>{1, 0, 13, 1, 12, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(s.tracks[3], (std::vector<float>{1, 3, 26, 27, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    EXPECT_EQ(s.order, Order);
}

TEST(EmbeddedSong, PatternsCurvesAndCells)
{
    const Song s = Walk();
    ASSERT_FALSE(s.overrun);
    ASSERT_EQ(s.patterns.size(), 19u);

    int32_t curves = 0, points = 0, sectionsWithCurves = 0, cells = 0;
    for (size_t g = 0; g < s.patterns.size(); ++g) {
        EXPECT_EQ(s.patternRows[g], Rows) << "pattern " << g;
        for (size_t t = 0; t < s.patterns[g].size(); ++t) {
            const Section& sec = s.patterns[g][t];
            SCOPED_TRACE(testing::Message() << "pattern " << g << " track " << t);
            if (sec.curveFlag) {
                EXPECT_GE(sec.curves.size(), 1u);
                EXPECT_LE(sec.curves.size(), 2u);
                ++sectionsWithCurves;
            }
            for (const Curve& c : sec.curves) {
                ++curves;
                // Each curve is non-step, spans the whole pattern, starts at row 0 and has
                // strictly rising rows.
                EXPECT_NE(c.interpolate, 0);
                EXPECT_EQ(c.length, Rows);
                EXPECT_GE(c.slot, 0);
                EXPECT_LE(c.slot, 2);
                ASSERT_GE(c.points.size(), 1u);
                EXPECT_LE(c.points.size(), 38u);
                EXPECT_EQ(c.points[0].first, 0);
                for (size_t p = 0; p < c.points.size(); ++p) {
                    points += 1;
                    EXPECT_GE(c.points[p].second, 0.0f);
                    EXPECT_LE(c.points[p].second, 1.0f);
                    if (p > 0) {
                        EXPECT_LT(c.points[p - 1].first, c.points[p].first);
                    }
                }
            }
            for (const Cell& c : sec.cells) {
                ++cells;
                EXPECT_GE(c.row, 0);
                EXPECT_LT(c.row, Rows);
                EXPECT_EQ(c.effect, -1);
            }
        }
    }
    EXPECT_EQ(curves, 47);
    EXPECT_EQ(cells, 2486);
    EXPECT_EQ(sectionsWithCurves + 2 * points, 635);

    // What the validator counts agrees with this walk.
    StreamValidator validator;
    ASSERT_TRUE(validator.validate(SongStream(), SongStreamFloats())) << validator.message();
    // The validator's own counts must match this walk, and its song length must equal EndSample.
    EXPECT_EQ(validator.figures().floatsRead, Floats);
    EXPECT_EQ(validator.figures().cellCount, cells);
    EXPECT_EQ(validator.figures().curveCount, curves);
    EXPECT_EQ(validator.figures().pointCount, points);
    EXPECT_EQ(validator.figures().songSamples, EndSample);

    // Pattern 0 opens with the kick's one-point attack curve and its first kicks.
    const float prefix[] = {128, 1, 1, 2, 1, 128, 1, 0, 0, 44, 0, 48, 0, -1, -1, 8, 48, 0, -1, -1};
    // The prefix starts after the 4 header floats, five instrument records of 35 floats, the track
    // count, five 16-float track records and one more float: 4 + 175 + 1 + 80 + 1 = 261.
    const uint32_t start = 4 + 5 * 35 + 1 + 5 * 16 + 1;
    for (uint32_t k = 0; k < sizeof prefix / sizeof prefix[0]; ++k)
        EXPECT_EQ(SongStream()[start + k], prefix[k]) << "float " << start + k;
}

TEST(EmbeddedSong, LoadsIntoThePlayer)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(SongStream());
    EXPECT_EQ(player.song().floatsRead(), Floats);
    EXPECT_EQ(player.song().tempo(), 130);
    EXPECT_EQ(player.song().rowsPerBeat(), 8);
    EXPECT_EQ(player.song().thirdTimingValue(), 12);

    ASSERT_EQ(player.song().instrumentCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(player.song().instruments()[i].masterVolume(), 0.5f) << i;

    ASSERT_EQ(player.song().trackCount(), 5);
    for (int32_t t = 0; t < 5; ++t) {
        EXPECT_EQ(player.song().routing()[t].enabled(), 1) << t;
        EXPECT_EQ(player.song().routing()[t].instrument(), t);
    }
    // kickMap and voiceMap equal tracks 0 and 3 of the raw records from their third float on.
    const int32_t kickMap[] = {13, 1, 12, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const int32_t voiceMap[] = {26, 27, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int32_t k = 0; k < CurveSlots; ++k) {
        EXPECT_EQ(player.song().routing()[0].paramMap()[k], kickMap[k]) << k;
        EXPECT_EQ(player.song().routing()[3].paramMap()[k], voiceMap[k]) << k;
    }

    ASSERT_EQ(player.song().patternCount(), 19);
    int32_t cells = 0, curves = 0;
    for (int32_t g = 0; g < 19; ++g) {
        const Pattern& p = player.song().patterns()[g];
        ASSERT_EQ(p.rowCount(), Rows);
        ASSERT_EQ(p.trackCount(), 5);
        for (int32_t t = 0; t < 5; ++t) {
            curves += p.curveCount(t);
            for (int32_t r = 0; r < Rows; ++r) {
                const NoteCell* c = p.cell(r, t);
                // A cell counts when its note, instrument or velocity is set. Matching the walk's
                // 2486 records means no two records landed on the same row and track.
                cells += c->note != -1 || c->instrument != -1 || c->velocity != -1;
                EXPECT_EQ(c->effect, -1);
            }
        }
    }
    EXPECT_EQ(cells, 2486);   // no two records share a cell
    EXPECT_EQ(curves, 47);

    ASSERT_EQ(player.song().orderCount(), 20);
    EXPECT_EQ(std::vector<int32_t>(player.song().orderList(), player.song().orderList() + 20), Order);
}

TEST(EmbeddedSong, CompilesToItsEvents)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(SongStream());
    EXPECT_EQ(player.song().samplesPerRow(), SamplesPerRow);
    ASSERT_EQ(player.song().eventCount(), 5217);

    std::map<int32_t, int32_t> kinds;
    for (int32_t k = 0; k < player.song().eventCount(); ++k)
        ++kinds[player.song().events()[k].kind];
    // Row markers are 20 entries × 128 rows = 2560, with one pattern marker per entry. All six
    // kinds add up to 5217.
    EXPECT_EQ(kinds, (std::map<int32_t, int32_t>{{EventKind::NoteOff, 239},
                                                  {EventKind::NoteOn, 2083},
                                                  {EventKind::SetVelocity, 314},
                                                  {EventKind::RowMarker, 2560},
                                                  {EventKind::PatternMarker, 20},
                                                  {EventKind::EndOfSong, 1}}));
    const SongEvent& end = player.song().events()[player.song().eventCount() - 1];
    EXPECT_EQ(end.kind, EventKind::EndOfSong);
    EXPECT_EQ(end.sampleTime, EndSample);

    struct Expected {
        int32_t time, kind, note, instrument;
        float velocity;
        int32_t row, pattern;
    };
    // Row marker times step by samplesPerRow, so row 4 falls at 4 × 2544 = 10176.
    const Expected first[] = {
        {0, EventKind::PatternMarker, 0, 0, 0.0f, 0, 0},
        {0, EventKind::RowMarker, 0, 0, 0.0f, 0, 0},
        {0, EventKind::NoteOn, 48, 0, 1.0f, 0, 0},
        {0, EventKind::NoteOn, 48, 4, 0.0390625f, 0, 0},
        {2544, EventKind::RowMarker, 0, 0, 0.0f, 1, 0},
        {5088, EventKind::RowMarker, 0, 0, 0.0f, 2, 0},
        {7632, EventKind::RowMarker, 0, 0, 0.0f, 3, 0},
        {10176, EventKind::RowMarker, 0, 0, 0.0f, 4, 0},
        {10176, EventKind::NoteOn, 48, 4, 0.125f, 0, 0},
    };
    for (size_t k = 0; k < sizeof first / sizeof first[0]; ++k) {
        const SongEvent& e = player.song().events()[k];
        SCOPED_TRACE(testing::Message() << "event " << k);
        EXPECT_EQ(e.sampleTime, first[k].time);
        EXPECT_EQ(e.kind, first[k].kind);
        EXPECT_EQ(e.note, first[k].note);
        EXPECT_EQ(e.instrument, first[k].instrument);
        EXPECT_EQ(e.velocity, first[k].velocity);
        EXPECT_EQ(e.row, first[k].row);
        EXPECT_EQ(e.pattern, first[k].pattern);
    }
}

// The whole song as the player hands it on: blocks of 882 from a fresh noise
// sequence, up to and including the block that dispatches the end marker.
std::vector<float> RenderSong()
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(SongStream());
    std::vector<float> out;   // interleaved left, right
    out.reserve(static_cast<size_t>(EndSample + BlockFrames) * 2);
    float left[BlockFrames], right[BlockFrames];
    // Rendering goes on while render returns true. The reserve allows for EndSample plus one
    // block, because the block holding the end marker is kept too.
    while (player.render(left, right, BlockFrames)) {
        for (int i = 0; i < BlockFrames; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    return out;
}

// Level relative to full scale 1.0; an RMS of 0.1 gives -20 dB.
double Decibels(double rms) { return 20.0 * std::log10(rms); }

TEST(EmbeddedSong, RenderIsCleanAndAudibleToTheEnd)
{
    const std::vector<float> out = RenderSong();
    const size_t frames = out.size() / 2;
    // The end falls inside block 6512640 / 882 = 7383 (counting from 0), so 7384 whole blocks,
    // 6512688 frames, come out.
    ASSERT_EQ(frames, static_cast<size_t>(EndSample / BlockFrames + 1) * BlockFrames);

    size_t notFinite = 0, atFullScale = 0;
    double sum = 0.0;
    for (float x : out) {
        notFinite += !std::isfinite(x);
        // Samples sitting exactly at ±1 are taken as clipped and must stay under 0.1% of all
        // samples.
        atFullScale += x == 1.0f || x == -1.0f;
        sum += x;
    }
    EXPECT_EQ(notFinite, 0u);
    EXPECT_LT(static_cast<double>(atFullScale), 0.001 * static_cast<double>(out.size()));
    EXPECT_LT(std::fabs(sum / static_cast<double>(out.size())), 0.01) << "DC offset";

    // No stretch of digital silence longer than 2 s once the song has begun
    // and before its last second.
    const size_t second = SampleRate;
    size_t run = 0, longest = 0;
    for (size_t f = second; f + second < frames; ++f) {
        // Only frames with both channels exactly zero extend the run; any other sample resets it.
        run = out[2 * f] == 0.0f && out[2 * f + 1] == 0.0f ? run + 1 : 0;
        longest = run > longest ? run : longest;
    }
    EXPECT_LE(longest, 2 * second);

    // The level of every order entry's 128 rows.
    const size_t entry = static_cast<size_t>(Rows) * SamplesPerRow;
    std::vector<double> levels;
    for (size_t o = 0; o < Order.size(); ++o) {
        double energy = 0.0;
        for (size_t k = 2 * o * entry; k < 2 * (o + 1) * entry; ++k)
            energy += static_cast<double>(out[k]) * out[k];
        // The RMS is taken over both channels together, hence the division by 2 × entry.
        levels.push_back(Decibels(std::sqrt(energy / static_cast<double>(2 * entry))));
    }
    double loudest = levels[0];
    for (size_t o = 0; o < levels.size(); ++o) {
        loudest = levels[o] > loudest ? levels[o] : loudest;
        if (o > 0) {
            // Entry 0 is exempt from the -40 dB floor, while the loudest entry must land between
            // -20 and -8 dB.
            EXPECT_GT(levels[o], -40.0) << "order entry " << o;
        }
    }
    EXPECT_GE(loudest, -20.0);
    EXPECT_LE(loudest, -8.0);
}

} // namespace
