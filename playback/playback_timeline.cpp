/*
 * Builds, from a compiled song's event list, one start frame and one pattern per PatternMarker,
 * plus the end frame and the frames per row. orderAt does a binary search over the ascending
 * starts. startOf and endOf turn an order position into a frame range, falling back to endFrame_
 * past the last position. placeAt combines these into an order, pattern and row. Moving a timeline
 * hands over its single block and empties the source.
 */
#include "playback/playback_timeline.h"

#include "base/allocation.h"
#include "sequencer/compiled_song.h"
#include "sequencer/song_event.h"

bool PlaybackTimeline::build(const CompiledSong& song)
{
    release();
    // Each order entry the list reached opens with one marker, and the list
    // holds MaxEvents at the most: room enough for every marker, the starts
    // and patterns in one block.
    const int32_t most = song.orderCount() < MaxEvents ? song.orderCount() : MaxEvents;
    starts_ = AllocArray<int32_t>(2 * most);
    if (starts_ == nullptr)
        return false;
    // The patterns share the starts' allocation, so the one FreeBlock in release frees both.
    patterns_ = starts_ + most;
    const SongEvent* const events = song.events();
    const int32_t count = song.eventCount();
    for (int32_t i = 0; i < count; ++i) {
        if (events[i].kind == EventKind::PatternMarker) {
            starts_[orders_] = events[i].sampleTime;
            patterns_[orders_] = events[i].pattern;
            ++orders_;
        }
    }
    // With no events the end frame is 0.
    endFrame_ = count > 0 ? events[count - 1].sampleTime : 0;
    // Kept at 1 or more so that placeAt's divisions never divide by zero.
    samplesPerRow_ = song.samplesPerRow() > 0 ? song.samplesPerRow() : 1;
    return true;
}

void PlaybackTimeline::release()
{
    FreeBlock(starts_);
    starts_ = nullptr;
    patterns_ = nullptr;
    orders_ = 0;
    endFrame_ = 0;
    samplesPerRow_ = 1;
}

void PlaybackTimeline::take(PlaybackTimeline& other)
{
    starts_ = other.starts_;
    patterns_ = other.patterns_;
    orders_ = other.orders_;
    endFrame_ = other.endFrame_;
    samplesPerRow_ = other.samplesPerRow_;
    other.starts_ = nullptr;
    other.patterns_ = nullptr;
    // The pointers are cleared first, so release only resets the counts and frees nothing the new
    // owner holds.
    other.release();
}

int32_t PlaybackTimeline::orderAt(int32_t frame) const
{
    // The count of starts at or before frame, by halving.
    int32_t low = 0;
    int32_t high = orders_;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (starts_[middle] <= frame)
            low = middle + 1;
        else
            high = middle;
    }
    // With starts {0, 500, 900} and frame 600, low ends at 2 and position 1 is returned; a frame
    // before every start gives 0.
    return low > 0 ? low - 1 : 0;
}

int32_t PlaybackTimeline::startOf(int32_t order) const
{
    return order >= 0 && order < orders_ ? starts_[order] : endFrame_;
}

PlaybackPlace PlaybackTimeline::placeAt(int32_t frame) const
{
    PlaybackPlace place;
    place.order = orderAt(frame);
    place.pattern = orders_ > 0 ? patterns_[place.order] : 0;
    const int32_t start = startOf(place.order);
    // With samplesPerRow 100, start 500 and end 900 there are 4 rows, so frame 1200 gives row 7,
    // which is clamped to 3. An empty position has 0 rows, and its row ends at 0.
    const int32_t rows = (endOf(place.order) - start) / samplesPerRow_;
    int32_t row = (frame > start ? frame - start : 0) / samplesPerRow_;
    if (row > rows - 1)
        row = rows - 1;
    place.row = row > 0 ? row : 0;
    return place;
}
