// A song replaced while it plays, and an order position looped: the session
// as an editor drives it. A replacement that changes only what is not yet
// rendered plays on exactly as the new song's whole render.

#include "playback/playback_session.h"

#include "base/allocation.h"
#include "base/engine_constants.h"
#include "compose/instrument_rows.h"
#include "compose/song_writer.h"
#include "instrument/instrument.h"
#include "playback/session_snapshot.h"
#include "playback/voice_scope.h"
#include "tests/golden/golden_songs.h"
#include "tests/playback/whole_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t Rows = 16;
// 120 beats a minute, 4 rows a beat: frames per row, rounded as the compiler
// rounds them.
constexpr int32_t RowFrames = 5513;
constexpr float Release = -2.0f;

SongCell Note(int32_t row, int32_t note, int32_t instrument)
{
    SongCell cell;
    cell.row = row;
    cell.cell.note = note;
    cell.cell.instrument = instrument;
    return cell;
}

SongCell Off(int32_t row)
{
    return Note(row, static_cast<int32_t>(Release), NoInstrument);
}

SongCurve Cutoff(float from, float to)
{
    SongCurve curve;
    curve.interpolate = true;
    curve.length = Rows;
    curve.points = {{0, from}, {Rows - 1, to}};
    return curve;
}

// Three order positions of a pattern each, with noise on every voice (their
// draws share one sequence) and the lead's cutoff automated. Instrument 1
// first sounds in order position 1, so its row may change before it.
SongDescription BaseSong()
{
    const std::vector<std::vector<float>> noise = InstrumentRows(GoldenSongs()[2].stream.data());
    SongDescription song;
    song.tempo = 120;
    song.rowsPerBeat = 4;
    song.instruments = {noise[0], noise[1], noise[2]};
    song.tracks.resize(3);
    song.tracks[0].routed = true;
    song.tracks[0].map[0] = ParamCutoff;
    std::vector<SongCell> hats;
    for (int32_t row = 0; row < Rows; row += 2)
        hats.push_back(Note(row, 72, 2));
    song.patterns = {
        {Rows, {{{Cutoff(0.1f, 0.6f)}, {Note(0, 60, 0), Off(6), Note(8, 67, 0)}}, {}, {{}, hats}}},
        {Rows,
         {{{Cutoff(0.6f, 0.2f)}, {Note(0, 62, 0), Note(4, 65, 0), Off(12)}},
          {{}, {Note(0, 45, 1), Off(8)}},
          {{}, hats}}},
        {Rows, {{{Cutoff(0.3f, 0.5f)}, {Note(2, 64, 0)}}, {{}, {Note(0, 48, 1)}}, {{}, hats}}},
    };
    song.order = {0, 1, 2};
    return song;
}

// Order position 1's start: a song that differs only from there on plays as
// the other up to it.
constexpr int32_t Boundary = Rows * RowFrames;

// A voice with an equaliser and a waveshaper, to add.
std::vector<float> ShapedVoice()
{
    return InstrumentRows(GoldenSongs()[3].stream.data())[1];
}

SongDescription WithVoiceAdded(SongDescription song)
{
    song.instruments.push_back(ShapedVoice());
    song.patterns[2].tracks[1].cells.push_back(Note(8, 57, 3));
    return song;
}

struct Change {
    const char* what;
    std::function<SongDescription(SongDescription)> before;
    std::function<SongDescription(SongDescription)> after;
};

const auto Same = [](SongDescription song) { return song; };

const std::vector<Change>& Changes()
{
    static const std::vector<Change> changes = {
        {"the same song", Same, Same},
        {"a note added", Same,
         [](SongDescription song) {
             song.patterns[2].tracks[0].cells.push_back(Note(6, 69, 0));
             return song;
         }},
        {"a note removed", Same,
         [](SongDescription song) {
             auto& cells = song.patterns[1].tracks[0].cells;
             cells.erase(cells.begin() + 1);
             return song;
         }},
        {"a parameter row changed", Same,
         [](SongDescription song) {
             std::vector<float>& row = song.instruments[1];
             row[ParamOsc1Waveform] = 0.8f;
             row[ParamCutoff] = 0.3f;
             row[ParamResonance] = 0.5f;
             row[ParamAmpTimeScale] = 0.2f;
             row[ParamEqEnabled] = 1.0f;
             row[ParamEqHighGain] = 0.4f;
             row.resize(ParamDistortion);   // the rest as constructed
             return song;
         }},
        {"a pattern lengthened", Same,
         [](SongDescription song) {
             song.patterns[1].rows = Rows + 8;
             song.patterns[1].tracks[1].cells.push_back(Note(20, 50, 1));
             return song;
         }},
        {"an instrument added", Same, WithVoiceAdded},
        {"an instrument removed", WithVoiceAdded, Same},
    };
    return changes;
}

// Plays a in slices of slice frames up to the last block that ends at or
// before the boundary, replaces it with b there and plays on to the end.
Frames PlayReplacing(const std::vector<float>& a, const std::vector<float>& b, int32_t slice)
{
    PlaybackSession session;
    EXPECT_TRUE(session.load(a.data()));
    std::vector<float> left(slice);
    std::vector<float> right(slice);
    Frames out;
    while (session.nextBlockFrame() + BlockFrames <= Boundary) {
        const int32_t n = session.takeInto(left.data(), right.data(), slice);
        Append(out, left.data(), right.data(), n);
    }
    EXPECT_GT(session.nextBlockFrame(), Boundary - BlockFrames);
    const Instrument* const voices = session.player().song().instruments();
    EXPECT_TRUE(session.replaceSong(b.data()));
    EXPECT_EQ(session.player().song().instruments(), voices) << "the voices stay where they are";
    EXPECT_EQ(session.player().song().instrumentCount(), CountedArray<Instrument>::count(voices));
    Frames rest = TakeRest(session, {slice});
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_TRUE(session.finished());
    return out;
}

TEST(LiveSession, AReplacedSongPlaysOnAsItsWholeRenderFromTheNextBlock)
{
    const SongDescription base = BaseSong();
    for (const Change& change : Changes()) {
        const std::vector<float> a = WriteSongStream(change.before(base));
        const std::vector<float> b = WriteSongStream(change.after(base));
        const Frames whole = WholeRender(b);
        ASSERT_GT(whole.size(), 2u * Boundary);
        if (a != b) {
            EXPECT_NE(WholeRender(a), whole) << change.what << ": the change is heard";
        }
        for (const int32_t slice : {128, 1000}) {
            SCOPED_TRACE(std::string(change.what) + " in slices of " + std::to_string(slice));
            EXPECT_EQ(PlayReplacing(a, b, slice), whole);
        }
    }
}

TEST(LiveSession, AReplacementDuringASeekIsRenderedFromTheNewSongsStart)
{
    const std::vector<float> a = WriteSongStream(BaseSong());
    const std::vector<float> b = WriteSongStream(WithVoiceAdded(BaseSong()));
    const Frames whole = WholeRender(b);
    const int32_t target = 2 * Boundary + 3000;
    PlaybackSession session;
    ASSERT_TRUE(session.load(a.data()));
    TakeRest(session, {BlockFrames});
    session.seek(target);
    session.seekStep(4 * BlockFrames);
    ASSERT_TRUE(session.seeking());
    ASSERT_TRUE(session.replaceSong(b.data()));
    EXPECT_EQ(session.nextBlockFrame(), target);
    EXPECT_TRUE(session.seekStep(WholeSong));
    EXPECT_EQ(TakeRest(session, {128}), Part(whole, target, static_cast<int64_t>(whole.size() / 2)));
}

TEST(LiveSession, ASongThatEndsBeforeThePositionIsFinished)
{
    const std::vector<float> a = WriteSongStream(BaseSong());
    SongDescription shorter = BaseSong();
    shorter.order = {0};
    const std::vector<float> b = WriteSongStream(shorter);
    PlaybackSession session;
    ASSERT_TRUE(session.load(a.data()));
    float left[BlockFrames];
    float right[BlockFrames];
    while (session.frame() < Boundary + 2 * BlockFrames)
        session.takeInto(left, right, BlockFrames);
    ASSERT_TRUE(session.replaceSong(b.data()));
    EXPECT_TRUE(session.finished());
    EXPECT_EQ(session.takeInto(left, right, BlockFrames), 0);
    EXPECT_EQ(session.timeline().orders(), 1);
    // Back from its start, it is the new song.
    session.seek(0);
    EXPECT_TRUE(session.seekStep(WholeSong));
    EXPECT_EQ(TakeRest(session, {1000}), WholeRender(b));
}

TEST(LiveSession, ASessionLoadedWithoutItsTimelineKeepsItsSong)
{
    const std::vector<float> a = WriteSongStream(BaseSong());
    const std::vector<float> b = WriteSongStream(WithVoiceAdded(BaseSong()));
    PlaybackSession session;
    ASSERT_TRUE(session.loadWithoutTimeline(a.data()));
    EXPECT_FALSE(session.replaceSong(b.data()));
    EXPECT_EQ(session.player().song().instrumentCount(), 3);
    EXPECT_EQ(TakeRest(session, {1000}), WholeRender(a));
}

// Takes frames frames (or up to the end) a slice at a time with loopOrder
// looped, keeping each slice's length and the song frame after it.
struct Looped {
    Frames frames;
    std::vector<int32_t> lengths;
    std::vector<int32_t> after;
};

Looped TakeLooped(PlaybackSession& session, int32_t loopOrder, int64_t frames, int32_t slice)
{
    std::vector<float> left(slice);
    std::vector<float> right(slice);
    Looped out;
    for (int64_t taken = 0; taken < frames;) {
        const int32_t most = frames - taken < slice ? static_cast<int32_t>(frames - taken) : slice;
        const int32_t n = session.takeInto(left.data(), right.data(), most, loopOrder);
        if (n == 0)
            break;
        out.lengths.push_back(n);
        out.after.push_back(session.frame());
        Append(out.frames, left.data(), right.data(), n);
        taken += n;
    }
    return out;
}

// Where a loop from start to end stands once offset frames past start have
// been taken: it turns when the next frame is asked for.
int32_t LoopFrame(int32_t start, int32_t end, int64_t offset)
{
    const int32_t length = end - start;
    return offset > 0 && offset % length == 0 ? end : start + static_cast<int32_t>(offset % length);
}

TEST(LiveSession, ALoopedOrderPositionTurnsAtItsEndExactly)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    const Frames whole = WholeRender(stream);
    const int32_t order = 1;
    for (const int32_t slice : {128, 1000}) {
        SCOPED_TRACE("slices of " + std::to_string(slice));
        PlaybackSession session;
        ASSERT_TRUE(session.load(stream.data()));
        const int32_t start = session.timeline().startOf(order);
        const int32_t end = session.timeline().endOf(order);
        const int32_t length = end - start;
        ASSERT_EQ(length, Boundary);
        session.seek(start + 100);
        ASSERT_TRUE(session.seekStep(WholeSong));
        // The rest of the first time round, two more and a little.
        const int32_t firstTurn = length - 100;
        const Looped looped = TakeLooped(session, order, firstTurn + 2 * length + 500, slice);
        ASSERT_EQ(looped.frames.size(), 2 * static_cast<size_t>(firstTurn + 2 * length + 500));
        // Each slice is whole, across a turn too, and each turn is on the end.
        int64_t offset = 100;
        for (size_t i = 0; i < looped.after.size(); ++i) {
            offset += looped.lengths[i];
            ASSERT_EQ(looped.after[i], LoopFrame(start, end, offset)) << "slice " << i;
        }
        EXPECT_EQ(session.frame(), start + 500);
        EXPECT_EQ(session.player().currentPattern(), 1);
        // Up to the block cut short at the end, the first time round is the
        // whole render.
        const int32_t cut = end / BlockFrames * BlockFrames;
        EXPECT_EQ(Part(looped.frames, 0, cut - start - 100), Part(whole, start + 100, cut));
        // Every time round sounds.
        for (const int32_t from : {firstTurn, firstTurn + length}) {
            const Frames pass = Part(looped.frames, from, from + length);
            EXPECT_NE(pass, Frames(pass.size(), 0u)) << "from " << from;
        }
    }
}

TEST(LiveSession, WithoutTheLoopPlaybackGoesOnFromWhereItIs)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    PlaybackSession session;
    ASSERT_TRUE(session.load(stream.data()));
    const int32_t end = session.timeline().endOf(0);
    // The block that holds the end is rendered whole before the loop is
    // asked for: the first turn is still on the end.
    float left[1];
    float right[1];
    while (session.nextBlockFrame() <= end)
        session.takeInto(left, right, 1);
    ASSERT_LT(session.frame(), end);
    const int32_t toEnd = end - session.frame();
    const Looped looped = TakeLooped(session, 0, toEnd + end + 2000, 128);
    EXPECT_EQ(looped.after[0], 128 - toEnd) << "turned at the end";
    EXPECT_EQ(session.frame(), 2000);
    const Frames rest = TakeRest(session, {128});
    EXPECT_TRUE(session.finished());
    EXPECT_GE(session.frame(), session.timeline().endFrame());
    EXPECT_EQ(static_cast<int64_t>(rest.size() / 2), session.frame() - 2000);
}

TEST(LiveSession, ALoopThatPlaybackIsPastOrThatIsNoneLeavesTheWholeRender)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    const Frames whole = WholeRender(stream);
    for (const int32_t order : {0, 3, 99}) {
        SCOPED_TRACE("order " + std::to_string(order));
        PlaybackSession session;
        ASSERT_TRUE(session.load(stream.data()));
        session.seek(Boundary + 10);
        ASSERT_TRUE(session.seekStep(WholeSong));
        const Looped looped = TakeLooped(session, order, WholeSong, 128);
        EXPECT_EQ(looped.frames, Part(whole, Boundary + 10, static_cast<int64_t>(whole.size() / 2)));
    }
}

// A session as the web engine plays one: the state kept before each block,
// a scope in the player's renderer seat.
struct Live {
    explicit Live(const std::vector<float>& stream)
    {
        EXPECT_TRUE(session.load(stream.data()));
        EXPECT_TRUE(snapshot.reserve(session.player().song().instrumentCount()));
        snapshot.attach(&scope);
        session.player().setVoiceRenderer(&scope);
    }

    // Takes up to frames frames (to the end: WholeSong) in slices of slice.
    Frames take(int64_t frames, int32_t slice, int32_t loopOrder = NoLoop)
    {
        std::vector<float> left(slice);
        std::vector<float> right(slice);
        Frames out;
        for (int64_t taken = 0; taken < frames;) {
            const int32_t most = frames - taken < slice ? static_cast<int32_t>(frames - taken) : slice;
            const int32_t n = session.takeInto(left.data(), right.data(), most, loopOrder, &snapshot);
            Append(out, left.data(), right.data(), n);
            taken += n;
            if (n < most)
                break;
        }
        return out;
    }

    // The scope and the snapshot outlive the session, whose player finishes
    // with the scope.
    VoiceScope scope;
    SessionSnapshot snapshot;
    PlaybackSession session;
};

Frames Joined(Frames a, const Frames& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first frame at which two renders differ; -1 where none does.
int64_t FirstDifference(const Frames& a, const Frames& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<int64_t>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()) / 2);
}

// The whole render up to frame at, then the rest as a live change at at
// makes it, worked out by the player alone: the block holding at rendered
// from its start up to at, the parameter set, the rest of the block
// rendered, then whole blocks again.
Frames ChangedRender(const std::vector<float>& stream, int32_t at, int32_t instrument, int32_t parameter, float value)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(stream.data());
    float left[BlockFrames];
    float right[BlockFrames];
    const int32_t blockStart = at / BlockFrames * BlockFrames;
    Frames out = Part(WholeRender(stream), 0, at);
    for (int32_t frame = 0; frame < blockStart; frame += BlockFrames)
        player.render(left, right, BlockFrames);
    if (at > blockStart)
        player.render(left, right, at - blockStart);
    player.song().instruments()[instrument].setParameter(parameter, value);
    player.render(left, right, BlockFrames - (at - blockStart));
    Append(out, left, right, BlockFrames - (at - blockStart));
    while (player.render(left, right, BlockFrames))
        Append(out, left, right, BlockFrames);
    return out;
}

// Instrument 0's first note sounds all through this block.
constexpr int32_t SoundingBlock = 10 * BlockFrames;
constexpr float NewLevel = 0.9f;

TEST(LiveChange, IsHeardFromTheNextFrameAtAnyOffsetOfTheBlock)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    const Frames whole = WholeRender(stream);
    for (const int32_t offset : {0, 1, 127, 128, 500, 881}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const int32_t at = SoundingBlock + offset;
        Live live(stream);
        Frames played = live.take(at, 128);
        EXPECT_EQ(live.session.setParameterFromHere(live.snapshot, 0, ParamOsc1Level, NewLevel), at);
        played = Joined(played, live.take(WholeSong, 128));
        EXPECT_EQ(FirstDifference(played, whole), at) << "heard from the next frame, not before";
        EXPECT_EQ(played, ChangedRender(stream, at, 0, ParamOsc1Level, NewLevel));
    }
}

TEST(LiveChange, RightAfterASeekIsHeardFromTheSeeksFrame)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    for (const int32_t offset : {0, 500}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const int32_t at = SoundingBlock + offset;
        Live live(stream);
        live.take(3000, 1000);
        live.snapshot.forget();
        live.session.seek(at);
        ASSERT_TRUE(live.session.seekStep(WholeSong, &live.snapshot));
        EXPECT_EQ(live.session.setParameterFromHere(live.snapshot, 0, ParamOsc1Level, NewLevel), at);
        const Frames changed = ChangedRender(stream, at, 0, ParamOsc1Level, NewLevel);
        EXPECT_EQ(live.take(WholeSong, 128), Part(changed, at, static_cast<int64_t>(changed.size() / 2)));
    }
}

TEST(LiveChange, AfterAReplacementInTheSameBlockIsHeardFromTheNextBlock)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    const Frames whole = WholeRender(stream);
    Live live(stream);
    const int32_t at = SoundingBlock + 300;
    Frames played = live.take(at, 128);
    // The same song again: the carried block is the old one's.
    live.snapshot.forget();
    ASSERT_TRUE(live.session.replaceSong(stream.data()));
    EXPECT_EQ(live.session.setParameterFromHere(live.snapshot, 0, ParamOsc1Level, NewLevel),
              SoundingBlock + BlockFrames);
    played = Joined(played, live.take(WholeSong, 128));
    EXPECT_EQ(FirstDifference(played, whole), SoundingBlock + BlockFrames);
    EXPECT_EQ(played, ChangedRender(stream, SoundingBlock + BlockFrames, 0, ParamOsc1Level, NewLevel));
}

TEST(LiveChange, InTheBlockCutShortBeforeALoopsEndIsHeardFromTheNextFrame)
{
    const std::vector<float> stream = WriteSongStream(BaseSong());
    const int32_t order = 0;
    Live plain(stream);
    const int32_t end = plain.session.timeline().endOf(order);
    // Into the block cut short at the end, which a block started on the
    // grid from the song's start renders.
    const int32_t shortBlock = end % BlockFrames;
    ASSERT_GE(shortBlock, 2);
    const int32_t at = end - shortBlock / 2;
    const Frames unchanged = plain.take(at + 2000, 128, order);
    Live live(stream);
    Frames played = live.take(at, 128, order);
    EXPECT_EQ(live.session.setParameterFromHere(live.snapshot, 0, ParamOsc1Level, NewLevel), at);
    played = Joined(played, live.take(2000, 128, order));
    EXPECT_EQ(played.size(), unchanged.size());
    EXPECT_EQ(FirstDifference(played, unchanged), at);
}

TEST(LiveChange, WithoutOneALiveSessionPlaysTheWholeRender)
{
    for (const GoldenSong& song : GoldenSongs()) {
        SCOPED_TRACE(song.name);
        Live live(song.stream);
        live.scope.choose(0);
        EXPECT_EQ(live.take(WholeSong, 128), WholeRender(song.stream));
    }
}

TEST(LiveChange, ASnapshotPutsBackEveryBitOfState)
{
    std::vector<std::pair<std::string, std::vector<float>>> songs = {{"base", WriteSongStream(BaseSong())}};
    for (const GoldenSong& song : GoldenSongs())
        if (song.name != "tarvelune")
            songs.emplace_back(song.name, song.stream);
    for (const auto& [name, stream] : songs) {
        SCOPED_TRACE(name);
        const Frames whole = WholeRender(stream);
        const int32_t blocks = static_cast<int32_t>(whole.size() / 2 / BlockFrames);
        SongPlayer player(SampleRateHz, MixSamples);
        player.load(stream.data());
        SessionSnapshot snapshot;
        ASSERT_TRUE(snapshot.reserve(player.song().instrumentCount()));
        float left[BlockFrames];
        float right[BlockFrames];
        Frames out;
        for (int32_t block = 0; player.render(left, right, BlockFrames); ++block) {
            Append(out, left, right, BlockFrames);
            if (block == blocks / 2) {
                // Once more from the block's start, in other pieces.
                snapshot.keep(player, 0, 0, stream.data());
                Frames first;
                player.render(left, right, 300);
                Append(first, left, right, 300);
                snapshot.restore(player);
                Frames again;
                player.render(left, right, 300);
                Append(again, left, right, 300);
                EXPECT_EQ(again, first);
                snapshot.restore(player);
            }
        }
        EXPECT_EQ(out, whole);
    }
}

TEST(LiveChange, TheScopeHoldsTheWatchedVoicesLastSamples)
{
    // One voice: the mix is that voice's samples.
    SongDescription song = BaseSong();
    song.instruments.resize(1);
    song.tracks.resize(1);
    for (SongPattern& pattern : song.patterns)
        pattern.tracks.resize(1);
    const std::vector<float> stream = WriteSongStream(song);
    Live live(stream);
    live.scope.choose(0);
    const int32_t at = SoundingBlock + 500;
    Frames played = live.take(at, 128);
    live.session.setParameterFromHere(live.snapshot, 0, ParamOsc1Level, NewLevel);
    // To the end of the block, which the scope has seen.
    played = Joined(played, live.take(BlockFrames - 500, 128));
    float samples[VoiceScope::Frames];
    live.scope.copyLast(samples);
    const int64_t first = static_cast<int64_t>(played.size() / 2) - VoiceScope::Frames;
    for (int32_t i = 0; i < VoiceScope::Frames; ++i) {
        float heard = 0.0f;
        std::memcpy(&heard, &played[2 * (first + i)], 4);
        ASSERT_EQ(samples[i], heard) << "frame " << first + i;
    }
    EXPECT_NE(samples[VoiceScope::Frames - 1], 0.0f);
}

} // namespace
