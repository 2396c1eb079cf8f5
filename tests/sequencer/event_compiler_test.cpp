/*
 * Checks the event list that SongPlayer::load compiles from a song stream. Each test builds a
 * stream with SimpleSong and loads it. It then copies the player's events into Ev records with
 * Events and compares them with hand-written lists. The cases cover how single cells become
 * note-on, note-off and velocity events, and how a track remembers its instrument and note across
 * rows and order entries. They also cover how an arpeggio splits a row into quarter steps, where
 * pattern, row and end markers fall, and what happens at MaxEvents.
 */
#include "base/engine_constants.h"
#include "instrument/instrument.h"
#include "sequencer/song_player.h"
#include "song/pattern.h"
#include "tests/sequencer/song_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A quarter of a row, which is the spacing of arpeggio steps: with R = 2544, Q is 636, so a row
// starting at R steps at R + 636, R + 1272 and R + 1908.
constexpr int32_t Q = R / 4;

// Mirrors a SongEvent field for field so whole lists compare with EXPECT_EQ; velocity is compared
// exactly, so expected values must be the compiler's exact floats.
struct Ev {
    int32_t sampleTime = 0, kind = 0, note = 0, instrument = 0;
    float velocity = 0.0f;
    int32_t row = 0, pattern = 0;
    bool operator==(const Ev& o) const
    {
        return sampleTime == o.sampleTime && kind == o.kind && note == o.note && instrument == o.instrument &&
               velocity == o.velocity && row == o.row && pattern == o.pattern;
    }
};

std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{t " << e.sampleTime << ", kind " << e.kind << ", note " << e.note << ", instrument "
               << e.instrument << ", velocity " << e.velocity << ", row " << e.row << ", pattern " << e.pattern
               << "}";
}

// Fields a kind does not use are 0 here, so the compiled events must hold 0 there as well for the
// lists to match.
Ev NoteOn(int32_t t, int32_t note, int32_t instrument, float velocity)
{
    return {t, EventKind::NoteOn, note, instrument, velocity, 0, 0};
}
Ev NoteOff(int32_t t, int32_t instrument) { return {t, EventKind::NoteOff, 0, instrument, 0.0f, 0, 0}; }
Ev SetVelocity(int32_t t, int32_t instrument, float velocity)
{
    return {t, EventKind::SetVelocity, 0, instrument, velocity, 0, 0};
}
Ev Row(int32_t t, int32_t row) { return {t, EventKind::RowMarker, 0, 0, 0.0f, row, 0}; }
Ev Pat(int32_t t, int32_t pattern) { return {t, EventKind::PatternMarker, 0, 0, 0.0f, 0, pattern}; }
Ev End(int32_t t) { return {t, EventKind::EndOfSong, 0, 0, 0.0f, 0, 0}; }

// Keeps list order; with withMarkers false it drops row, pattern and end markers so cell cases
// list only note traffic.
std::vector<Ev> Events(const SongPlayer& player, bool withMarkers = true)
{
    std::vector<Ev> out;
    for (int32_t i = 0; i < player.song().eventCount(); ++i) {
        const SongEvent& e = player.song().events()[i];
        const bool marker = e.kind == EventKind::RowMarker || e.kind == EventKind::PatternMarker ||
                            e.kind == EventKind::EndOfSong;
        if (withMarkers || !marker)
            out.push_back({e.sampleTime, e.kind, e.note, e.instrument, e.velocity, e.row, e.pattern});
    }
    return out;
}

TEST(EventCompiler, CellCases)
{
    // Cells read {row, note, instrument, velocity, effect, effectParam}, with note -1 empty and -2
    // a release. Velocity v becomes v / 128 and a missing one 1.0: 64 gives 0.5, 32 gives 0.25,
    // 128 gives 1.0.
    struct Case {
        std::string name;
        std::vector<CellSpec> cells;   // of the one track, rows 0 ... 3
        std::vector<Ev> expected;      // without markers
    };
    // Only a note with an instrument starts anything and sets the track's remembered instrument,
    // which releases and velocity-only cells then address. A release naming another instrument
    // still goes to the remembered one, and before any note such cells yield nothing. Effect 0
    // with parameter 0xXY steps note, note + X, note + Y, note: 60 with 0x37 gives 60, 63, 67, 60.
    // An effect-only cell steps from the remembered note at R + Q with no note-on at R, at
    // velocity 1.0 since its own is missing.
    const Case cases[] = {
        {"note without velocity", {{0, 48, 0}}, {NoteOn(0, 48, 0, 1.0f)}},
        {"note with velocities 64, 0 and 128", {{0, 60, 2, 64}, {1, 61, 2, 0}, {2, 62, 2, 128}},
         {NoteOn(0, 60, 2, 0.5f), NoteOn(R, 61, 2, 0.0f), NoteOn(2 * R, 62, 2, 1.0f)}},
        {"empty cell", {{0, -1, -1, -1, -1}}, {}},
        {"release after a note, twice", {{0, 50, 3}, {1, -2, -1}, {2, -2, -1}},
         {NoteOn(0, 50, 3, 1.0f), NoteOff(R, 3), NoteOff(2 * R, 3)}},
        {"release addresses the remembered instrument", {{0, 50, 3}, {1, -2, 4}},
         {NoteOn(0, 50, 3, 1.0f), NoteOff(R, 3)}},
        {"velocity only", {{0, 50, 1}, {1, -1, -1, 32}}, {NoteOn(0, 50, 1, 1.0f), SetVelocity(R, 1, 0.25f)}},
        {"release with a velocity and no instrument changes velocity", {{0, 50, 1}, {1, -2, -1, 32}},
         {NoteOn(0, 50, 1, 1.0f), SetVelocity(R, 1, 0.25f)}},
        {"release with an instrument and a velocity releases", {{0, 50, 1}, {1, -2, 2, 32}},
         {NoteOn(0, 50, 1, 1.0f), NoteOff(R, 1)}},
        {"note without instrument starts nothing and leaves the memory",
         {{0, 50, 1}, {1, 55, -1, 64}, {2, -2, -1}}, {NoteOn(0, 50, 1, 1.0f), NoteOff(2 * R, 1)}},
        {"instrument without note", {{0, -1, 2, 64}}, {}},
        {"release and velocity before any note", {{0, -2, -1}, {1, -1, -1, 32}, {2, 55, -1}, {3, -2, -1}}, {}},
        {"arpeggio", {{0, 60, 2, 64, 0, 0x37}},
         {NoteOn(0, 60, 2, 0.5f), NoteOn(Q, 63, 2, 0.5f), NoteOn(2 * Q, 67, 2, 0.5f), NoteOn(3 * Q, 60, 2, 0.5f)}},
        {"arpeggio parameter 0", {{0, 60, 2, 64, 0, 0}}, {NoteOn(0, 60, 2, 0.5f)}},
        {"effect 1 is no arpeggio", {{0, 60, 2, 64, 1, 0x37}}, {NoteOn(0, 60, 2, 0.5f)}},
        {"arpeggio continued by an effect-only cell", {{0, 60, 2, 64}, {1, -1, -1, -1, 0, 0x37}},
         {NoteOn(0, 60, 2, 0.5f), NoteOn(R + Q, 63, 2, 1.0f), NoteOn(R + 2 * Q, 67, 2, 1.0f),
          NoteOn(R + 3 * Q, 60, 2, 1.0f)}},
        {"arpeggio on a velocity change", {{0, 60, 2}, {1, -1, -1, 32, 0, 0x12}},
         {NoteOn(0, 60, 2, 1.0f), SetVelocity(R, 2, 0.25f), NoteOn(R + Q, 61, 2, 0.25f),
          NoteOn(R + 2 * Q, 62, 2, 0.25f), NoteOn(R + 3 * Q, 60, 2, 0.25f)}},
        {"effect-only cell before any note", {{0, -1, -1, -1, 0, 0x37}}, {}},
    };
    for (const Case& c : cases) {
        // One four-row pattern on one track, played once, with no instruments declared; the events
        // still carry the cells' instrument numbers.
        const StreamBuilder s = SimpleSong(130, 8, {}, 1, {{4, {c.cells}}}, {0});
        SongPlayer player(SampleRateHz, MixSamples);
        player.load(s.data());
        EXPECT_EQ(Events(player, false), c.expected) << c.name;
    }
}

// Order 0, 2, 1, 0: pattern 1's release and velocity cells reach instruments 1 and 0, remembered
// from pattern 0 across the empty pattern 2. A pattern marker precedes its first row marker and a
// row marker precedes that row's notes.
TEST(EventCompiler, MarkersAndTrackMemoryAcrossOrderEntries)
{
    const std::vector<PatternSpec> patterns = {
        {2, {{{0, 40, 1}}, {{0, 45, 0}}}},
        {2, {{{0, -2, -1}}, {{1, -1, -1, 64}}}},   // the tracks' notes come from pattern 0
        {0, {}},                                   // no rows: a marker and no time
    };
    const StreamBuilder s = SimpleSong(130, 8, {}, 2, patterns, {0, 2, 1, 0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());

    EXPECT_EQ(player.song().samplesPerRow(), R);
    const std::vector<Ev> expected = {
        Pat(0, 0), Row(0, 0), NoteOn(0, 40, 1, 1.0f), NoteOn(0, 45, 0, 1.0f), Row(R, 1),
        Pat(2 * R, 2),
        Pat(2 * R, 1), Row(2 * R, 0), NoteOff(2 * R, 1), Row(3 * R, 1), SetVelocity(3 * R, 0, 0.5f),
        Pat(4 * R, 0), Row(4 * R, 0), NoteOn(4 * R, 40, 1, 1.0f), NoteOn(4 * R, 45, 0, 1.0f), Row(5 * R, 1),
        End(6 * R),
    };
    EXPECT_EQ(Events(player), expected);
    // Compiling leaves playback at the start of the list, the row and the pattern.
    EXPECT_EQ(player.playPosition(), 0);
    EXPECT_EQ(player.currentRow(), 0);
    EXPECT_EQ(player.currentPattern(), 0);
}

TEST(EventCompiler, ArpeggiosLeaveLaterTracksOnTime)
{
    // Row 1: arpeggios on tracks 0 and 1, a plain note on track 2.
    const std::vector<PatternSpec> patterns = {
        {2, {{{1, 60, 0, -1, 0, 0x37}}, {{1, 50, 1, -1, 0, 0x25}}, {{1, 40, 2}}}},
    };
    const std::vector<float> quiet;
    // Empty parameter rows give three default instruments; track 1's 0x25 on note 50 steps to 52
    // and 55, and every velocity is missing, hence 1.0.
    const StreamBuilder s = SimpleSong(130, 8, {quiet, quiet, quiet}, 3, patterns, {0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());

    // In time order; events on one sample keep the order they were compiled in.
    const std::vector<Ev> expected = {
        Pat(0, 0), Row(0, 0), Row(R, 1),
        NoteOn(R, 60, 0, 1.0f), NoteOn(R, 50, 1, 1.0f), NoteOn(R, 40, 2, 1.0f),
        NoteOn(R + Q, 63, 0, 1.0f), NoteOn(R + Q, 52, 1, 1.0f),
        NoteOn(R + 2 * Q, 67, 0, 1.0f), NoteOn(R + 2 * Q, 55, 1, 1.0f),
        NoteOn(R + 3 * Q, 60, 0, 1.0f), NoteOn(R + 3 * Q, 50, 1, 1.0f),
        End(2 * R),
    };
    EXPECT_EQ(Events(player), expected);

    // Played, every note of the row starts on the row's first sample.
    std::vector<float> left(MixSamples), right(MixSamples);
    player.render(left.data(), right.data(), MixSamples);
    // R + 1 samples in all, so the note-ons at R have run one sample and the first arpeggio step,
    // Q later, has not yet replaced the base notes.
    player.render(left.data(), right.data(), R + 1 - MixSamples);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(player.song().instruments()[i].note(), (std::vector<int32_t>{60, 50, 40})[i]) << i;
        EXPECT_EQ(player.song().instruments()[i].samplesSinceNoteOn(), 1) << i;
    }
}

TEST(EventCompiler, ListHoldsAtMostMaxEvents)
{
    SongPlayer direct(SampleRateHz, MixSamples);
    for (int32_t i = 0; i <= MaxEvents; ++i) {
        SongEvent event;
        event.sampleTime = i;
        event.kind = EventKind::RowMarker;
        direct.song().appendEvent(event);
    }
    // The extra append is dropped rather than overwriting the end: the last slot still holds the
    // event with time MaxEvents - 1.
    ASSERT_EQ(direct.song().eventCount(), MaxEvents);
    EXPECT_EQ(direct.song().events()[MaxEvents - 1].sampleTime, MaxEvents - 1);

    // A song of 20,000 rows: the marker and the first 14,999 rows fill the
    // list; the rest, the end marker included, is dropped.
    const StreamBuilder s = SimpleSong(6000, 100, {{}}, 1, {{20000, {}}}, {0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    // 6000 beats per minute at 100 rows per beat puts rows 4 samples apart.
    ASSERT_EQ(player.song().samplesPerRow(), 4);
    ASSERT_EQ(player.song().eventCount(), MaxEvents);
    const SongEvent& last = player.song().events()[MaxEvents - 1];
    EXPECT_EQ(last.kind, EventKind::RowMarker);
    // Index 0 is the pattern marker, so the last slot is the marker of row MaxEvents - 2.
    EXPECT_EQ(last.row, MaxEvents - 2);
    EXPECT_EQ(last.sampleTime, (MaxEvents - 2) * 4);

    // Playback ends after the last stored event.
    std::vector<float> left(MixSamples), right(MixSamples);
    int32_t calls = 0;
    // The cap of 1000 ends the loop if render keeps returning true.
    while (player.render(left.data(), right.data(), MixSamples) && calls < 1000)
        ++calls;
    // One true return per block, up to and including the block that dispatches the last stored
    // event.
    EXPECT_EQ(calls, last.sampleTime / MixSamples + 1);
    EXPECT_EQ(player.currentRow(), MaxEvents - 2);
}

} // namespace
