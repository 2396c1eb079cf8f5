#pragma once

#include "audio/wave_stream.h"
#include "base/engine_constants.h"
#include "playback/playback_session.h"
#include "tools/songtool/song_source.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// A song ready to play from a position: its session, prepared on the main
// thread and handed over whole to the render callback. Once handed over,
// only the callback touches it; the main thread frees it after the callback
// has handed it back.
struct PlayState {
    SongSource source;          // the floats the session plays
    PlaybackSession session;
    int32_t generation = 0;
    // The frame of the song playing before at which this one takes over, in
    // the middle of a block if need be; -1: as soon as it is handed over.
    int32_t takeOverAt = -1;
};

// A song ready to play from frame up to stopFrame: loaded, the blocks before
// frame rendered and dropped, the block holding it carried. Renders on the
// calling thread; a stop signal cuts it short (null). Throws ToolError when
// memory runs out.
std::unique_ptr<PlayState> PreparePlay(SongSource source, int32_t frame, int32_t stopFrame, int32_t generation);

// What the device was playing at a moment, for the status line.
struct Heard {
    int64_t frame = 0;
    int32_t endFrame = 0;
    int32_t order = 0;
    int32_t pattern = 0;
    int32_t row = 0;
    int32_t peakLeft = 0;
    int32_t peakRight = 0;
    int32_t generation = 0;
    bool paused = false;
    bool finished = false;
};

// songtool play's output, and the hand-over of play states between the main
// thread and the output's render callback. The callback plays one state,
// holds at most one more waiting to take over, and hands back the states it
// is done with; it allocates nothing, takes no lock and never waits. The
// main thread publishes states, collects and frees those handed back, and
// reads what each block of the output held.
class PlayHandover {
public:
    PlayHandover() = default;
    ~PlayHandover() { stop(); }
    PlayHandover(const PlayHandover&) = delete;
    PlayHandover& operator=(const PlayHandover&) = delete;

    // Starts the output on first (pre-rendering its look-ahead); false, with
    // a one-line reason and first freed, when the output cannot be had.
    bool start(std::unique_ptr<PlayState> first, char* reason, uint32_t reasonBytes);
    void play() { output_.play(); }
    // Stops the output and frees every state, handed over or not.
    void stop();

    bool failed(char* reason, uint32_t reasonBytes) const { return output_.failed(reason, reasonBytes); }
    uint32_t playedFrames() const { return output_.playedFrames(); }

    // Hands a state over, in place of one published before that the callback
    // has not taken yet.
    void publish(std::unique_ptr<PlayState> state);
    // Frees what the callback handed back.
    void collect();
    // What the output held at stream frame played, once the callback has
    // written that block and while the ring has not yet been round again.
    std::optional<Heard> heardAt(uint32_t played) const;

    // The generation of the state playing.
    int32_t takenGeneration() const { return takenGeneration_.load(); }
    // The song frame of the next frame the callback renders.
    int32_t renderedFrame() const { return renderedFrame_.load(); }
    // The stream frame just past the song, once it ended; -1 before.
    int32_t songEndStreamFrame() const { return songEndStreamFrame_.load(); }
    void togglePause() { paused_.store(!paused_.load()); }

private:
    // What was written to each block of the stream. The callback clears the
    // tag, stores the fields, then sets the tag; a reader that sees the same
    // tag before and after has a consistent entry. The ring is far longer
    // than the look-ahead, so an entry is not rewritten while it is heard.
    struct BlockEntry {
        std::atomic<int32_t> tag{-1};   // the stream block number
        std::atomic<int32_t> frame{0};
        std::atomic<int32_t> endFrame{0};
        std::atomic<int32_t> order{0};
        std::atomic<int32_t> pattern{0};
        std::atomic<int32_t> row{0};
        std::atomic<int32_t> peaks{0};   // left << 16 | right, of the 16-bit output
        std::atomic<int32_t> generation{0};
        std::atomic<bool> paused{false};
        std::atomic<bool> finished{false};
    };

    static void renderFrames(void* handover, int16_t* frames, int32_t count);
    void render(int16_t* frames, int32_t count);
    void takeOver();
    void log(const PlayState& s, int32_t startFrame, const int16_t* frames, int32_t count, bool pause, int32_t done);

    WaveStream output_;
    BlockEntry blockLog_[RingBlocks];
    PlayState* playing_ = nullptr;                 // the callback's
    PlayState* waiting_ = nullptr;                 // the callback's: handed over, not yet due
    std::atomic<PlayState*> pending_{nullptr};     // main -> callback
    std::atomic<PlayState*> retired_{nullptr};     // callback -> main: the state taken over from
    std::atomic<PlayState*> discarded_{nullptr};   // callback -> main: a waiting state a newer one replaced
    std::atomic<int32_t> takenGeneration_{0};
    std::atomic<int32_t> renderedFrame_{0};
    std::atomic<bool> paused_{false};
    std::atomic<int32_t> songEndStreamFrame_{-1};
    float mixLeft_[BlockFrames] = {};
    float mixRight_[BlockFrames] = {};
};
