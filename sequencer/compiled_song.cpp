#include "sequencer/compiled_song.h"

#include "base/allocation.h"
#include "instrument/instrument.h"
#include "song/pattern.h"
#include "song/track_routing.h"

CompiledSong::CompiledSong()
{
    // The list is allocated once and reused by every compilation, so appending
    // never allocates.
    events_ = AllocArray<SongEvent>(MaxEvents);
}

CompiledSong::~CompiledSong()
{
    release();
    FreeBlock(events_);
}

void CompiledSong::release()
{
    CountedArray<Instrument>::destroy(instruments_);
    FreeBlock(routing_);
    CountedArray<Pattern>::destroy(patterns_);
    FreeBlock(orderList_);
    instruments_ = nullptr;
    routing_ = nullptr;
    patterns_ = nullptr;
    orderList_ = nullptr;
    instrumentCount_ = trackCount_ = patternCount_ = orderCount_ = eventCount_ = 0;
}
