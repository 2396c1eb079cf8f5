#pragma once

#include "base/engine_constants.h"
#include "playback/playback_timeline.h"
#include "sequencer/song_player.h"
#include "song/stream_validator.h"

#include <cstdint>
#include <limits>

class SessionSnapshot;

// A frame past every song: the validator keeps a song's frames, up to the
// block after its end marker, within 32 bits and below this.
constexpr int32_t WholeSong = std::numeric_limits<int32_t>::max();
// The order position takeInto loops when none does.
constexpr int32_t NoLoop = -1;

// One song playing: its SongPlayer, where it stands in the song's whole render
// and where its order positions lie. The whole render is the player host's:
// blocks of BlockFrames from the song's start, up to and including the block
// in which render returns true for the last time (the one that dispatches the
// final event). A caller takes it in slices of any size and hears exactly
// those samples, bit for bit: each block is rendered whole into a carry and
// handed out from there.
//
// Taking frames allocates nothing, takes no lock and never waits; only the
// loads and seek (which loads again) allocate.
class PlaybackSession {
public:
    PlaybackSession() = default;
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Compiles the song of a stream (validated: the player trusts it) with a
    // fresh noise sequence, so every play of a stream gives the same samples,
    // reads its timeline and stands at its start, with no stop frame. The
    // stream must stay put while the session plays it. False when memory ran
    // out: the song compiled without events, or no timeline. Its voices have
    // room for every instrument a song may have (SongPlayer::loadWithRoom),
    // as seek's loads give them too, so that replaceSong can add to them.
    bool load(const float* stream);
    // As load, the timeline left empty and the voices without room: for a
    // caller that never asks where the song is and never replaces it (the
    // player, whose size is bound, links no timeline code).
    bool loadWithoutTimeline(const float* stream);

    // Replaces the song while it plays with the song of another stream
    // (validated, and staying put from now on; the old one may go once this
    // returns). The carried block plays out; from the next block the session
    // renders, nextBlockFrame(), the new song's events play, the voices
    // carrying on (SongPlayer::replaceSong), and its timeline is read. A
    // pending seek starts again in the new song. A song whose end is before
    // that frame is finished. Allocates, as a load does. False when memory
    // ran out, and, with nothing changed, for a session loaded without its
    // timeline, whose voices have no room to grow.
    bool replaceSong(const float* stream);
    // The song frame of the next block rendered, where a song replaced now
    // is first heard; a pending seek's frame.
    int32_t nextBlockFrame() const { return seekTarget_ >= 0 ? seekTarget_ : player_.samplesRendered(); }

    // Hands out up to most (1 or more) of the next frames, never past the
    // end of the carried block nor the stop frame: left and right then point
    // at them in the carry, valid until the next call. 0 once the song is
    // over or the stop frame is reached, which finished() tells from then
    // on; 0 too while a seek is pending.
    int32_t take(const float*& left, const float*& right, int32_t most);
    // Copies up to count of the next frames into left and right; returns how
    // many, fewer only where take hands out none. With loopOrder, an order
    // position of the timeline, playback that reaches its end goes on from
    // its start, as a tracker loops a pattern: the voices carry on, and the
    // block before the end is rendered short, so that the loop turns exactly
    // there (a block rendered past the end before the loop was asked for
    // plays up to the end, its voices a little ahead the first time round).
    // A looped song is no longer the whole render; taken without the loop,
    // it plays on from where it is. With keep, a live session's: the state
    // before each block rendered into the carry is kept there, for
    // setParameterFromHere.
    int32_t takeInto(float* left, float* right, int32_t count, int32_t loopOrder = NoLoop,
                     SessionSnapshot* keep = nullptr);

    // Sets parameter of the song's voice of instrument to value (as
    // Instrument::setParameter, automation going on over it) from the next
    // frame handed out, and returns the song frame from which it is heard.
    // The frames of the carried block handed out stay as they were: with
    // the state snapshot kept before the block (takeInto, seekStep), the
    // block is put back there, rendered silently up to the next frame, the
    // change made and the rest rendered anew into the carry; the blocks after
    // are whole again. Where snapshot holds no state before the carried block
    // (the song was replaced since it was rendered, and the caller forgot
    // the snapshot), the change is made now and heard from the next block;
    // with nothing carried it is made for the next block, and during a seek
    // for the blocks the seek renders. A later seek or load sets the voices
    // from the song's rows again. Allocates nothing.
    int32_t setParameterFromHere(SessionSnapshot& snapshot, int32_t instrument, int32_t parameter, float value);

    // Plays from frame (0 or later) on. The synthesiser's state depends on
    // everything before, so the song is loaded again, as load loads it
    // (unless nothing of it was rendered since the load), and the blocks
    // before frame are rendered silently, by seekStep; meanwhile frame() is
    // frame and nothing is handed out. The stop frame stays.
    void seek(int32_t frame);
    // Renders blocks of a pending seek, as many whole ones as maxFrames holds
    // (one at the least; WholeSong: all it needs); true once no seek is
    // pending. The voice peaks are cleared when it arrives: they measure what
    // is heard, not the blocks skipped.
    // With keep, a live session's: the state before the block the seek
    // arrives in, which stays in the carry, is kept there (as takeInto keeps
    // it before each block).
    bool seekStep(int32_t maxFrames, SessionSnapshot* keep = nullptr);
    bool seeking() const { return seekTarget_ >= 0; }

    // The frame playback stops before, for a range that ends early; WholeSong
    // plays to the end.
    void setStopFrame(int32_t frame) { stopFrame_ = frame; }

    // The song frame of the next frame handed out.
    int32_t frame() const { return seekTarget_ >= 0 ? seekTarget_ : frame_; }
    bool finished() const { return finished_; }
    // The order position, pattern and row at frame().
    PlaybackPlace place() const { return timeline_.placeAt(frame()); }
    const PlaybackTimeline& timeline() const { return timeline_; }

    // From now on each instrument's peak |sample| is raised as its blocks are
    // rendered (SongPlayer::setVoicePeaks), for a meter that reads and clears
    // them; MaxInstruments of them, 0 to begin with.
    void measureVoicePeaks() { player_.setVoicePeaks(voicePeaks_); }
    const float* voicePeaks() const { return voicePeaks_; }
    void clearVoicePeaks();

    // The song as loaded, and a voice renderer's seat (setVoiceRenderer).
    SongPlayer& player() { return player_; }
    const SongPlayer& player() const { return player_; }

    // Passes the frames from .. to - 1 of the whole render (to: WholeSong,
    // or less) to sink(left, right, frames), in slices of at most a block;
    // returns the frames passed, and leaves the session finished (a seek
    // plays it again). For a render that wants speed rather than a slice at
    // a time, from the song's start: blocks overlap, so a voice renderer
    // finishes a block's last pieces while the next one starts. A block is
    // passed on once the next has been rendered into the other carry, and no
    // block is rendered past to.
    template <class Sink>
    int64_t renderRange(int32_t from, int32_t to, Sink&& sink)
    {
        // Block 0 into carry 0, as take renders it; the rest into the two
        // carries by turns.
        seek(0);
        seekStep(WholeSong);
        player_.setOverlapBlocks(true);
        int64_t passed = 0;
        int32_t hand = 0;
        int32_t blockEnd = BlockFrames;
        for (bool more = !finished_; more;) {
            more = blockEnd < to && player_.render(carryLeft_[1 - hand], carryRight_[1 - hand], BlockFrames);
            if (!more)
                player_.finishRendering();
            const int32_t start = blockEnd - BlockFrames;
            const int32_t first = from > start ? from : start;
            const int32_t end = to < blockEnd ? to : blockEnd;
            if (end > first) {
                sink(static_cast<const float*>(carryLeft_[hand] + (first - start)),
                     static_cast<const float*>(carryRight_[hand] + (first - start)), end - first);
                passed += end - first;
            }
            hand = 1 - hand;
            blockEnd += BlockFrames;
        }
        player_.setOverlapBlocks(false);
        finished_ = true;
        return passed;
    }

private:
    // Back at the song's start with nothing carried; reload: the song loaded
    // afresh, with a fresh noise sequence.
    void rewind(bool reload);
    // The song loaded afresh as load loads it, with a fresh noise sequence.
    void reload();
    // Where takeInto's loop of order turns: at the end of the order
    // position, back to its start. Returns how many of most frames may be
    // taken before the end.
    int32_t turnLoop(int32_t order, int32_t most, SessionSnapshot* keep);

    // Where the session stands, first: the small fields near the object's
    // start keep the take path's code short on 32-bit x86.
    int32_t carryUsed_ = BlockFrames;   // frames of the carried block handed out
    int32_t frame_ = 0;                 // song frame of the next frame handed out
    int32_t stopFrame_ = WholeSong;
    int32_t seekTarget_ = -1;           // where a pending seek goes; -1: none
    int32_t seekBlockEnd_ = 0;          // song frame just past the last block a seek rendered
    bool finished_ = false;
    const float* stream_ = nullptr;
    PlaybackTimeline timeline_;
    SongPlayer player_{SampleRateHz, MixSamples};
    // The carry, the block holding the next frame, is the first; renderRange
    // takes both by turns. Nothing is read from a carry before a render has
    // filled it.
    float carryLeft_[2][BlockFrames];
    float carryRight_[2][BlockFrames];
    float voicePeaks_[StreamValidator::MaxInstruments] = {};
};
