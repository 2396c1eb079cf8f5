#pragma once

#include <cstdint>

class CompiledSong;

// Where the song is at a frame, as a player shows it.
struct PlaybackPlace {
    int32_t order = 0;     // the order position playing
    int32_t pattern = 0;   // its pattern; 0 for a song without order positions
    int32_t row = 0;       // the row within the order position
};

// Where each order position of a compiled song starts in its whole render,
// which pattern it plays, and the frame playback ends on. Read from the event
// list: each PatternMarker opens the next order position, and the song ends
// on the last event (the end marker's sample; the last event kept when the
// list was cut at MaxEvents, which then has fewer order positions than the
// song's order list).
class PlaybackTimeline {
public:
    PlaybackTimeline() = default;
    ~PlaybackTimeline() { release(); }
    PlaybackTimeline(const PlaybackTimeline&) = delete;
    PlaybackTimeline& operator=(const PlaybackTimeline&) = delete;
    // A timeline moves whole: the one moved from is left empty.
    PlaybackTimeline(PlaybackTimeline&& other) noexcept { take(other); }
    PlaybackTimeline& operator=(PlaybackTimeline&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // Reads the order positions of song's event list; allocates. False, and
    // empty, when there is no memory for them.
    bool build(const CompiledSong& song);
    void release();

    // Whether build made it (and release has not emptied it since).
    bool built() const { return starts_ != nullptr; }
    int32_t orders() const { return orders_; }
    // The first frame of each order position, ascending; orders() of them.
    const int32_t* starts() const { return starts_; }
    // The pattern of each order position; orders() of them.
    const int32_t* patterns() const { return patterns_; }
    // The frame playback ends on.
    int32_t endFrame() const { return endFrame_; }
    // Frames per row, at least 1.
    int32_t samplesPerRow() const { return samplesPerRow_; }

    // The order position playing at frame: the last that starts at or before
    // it (the last of several empty ones on the same frame), or 0.
    int32_t orderAt(int32_t frame) const;
    // The first frame of the order position, or endFrame when it has none.
    int32_t startOf(int32_t order) const;
    // The first frame after the order position.
    int32_t endOf(int32_t order) const { return startOf(order + 1); }
    // The order position at frame, its pattern and the row within it; past
    // its last row (the tail after the end of the song), the last row.
    PlaybackPlace placeAt(int32_t frame) const;

private:
    void take(PlaybackTimeline& other);

    int32_t* starts_ = nullptr;     // AllocArray, with the patterns behind the starts
    int32_t* patterns_ = nullptr;
    int32_t orders_ = 0;
    int32_t endFrame_ = 0;
    int32_t samplesPerRow_ = 1;
};
