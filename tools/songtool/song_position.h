#pragma once

#include <cstdint>
#include <string>

class PlaybackTimeline;

// A place in the song as a user names it: an order position (a 0-based index
// into the order list) or a time, M:SS or M:SS.s.
struct SongPosition {
    std::string text;        // as given, for messages
    bool isOrder = false;
    int32_t order = 0;       // when isOrder
    int64_t frame = 0;       // when a time: the frame it names, rounded to the nearest
};

// Parses POS for the option named in messages (e.g. "--from"). Throws
// ToolError(ExitUsage) with one line when it is neither form.
SongPosition ParsePosition(const std::string& text, const std::string& option);

// The frame range a --from/--to pair names; an omitted bound is given as
// nullptr. --from opens at the start of an order position, --to closes at its
// end, so --from 3 --to 3 is order position 3 alone. Without --to the range
// runs to wholeFrames (WholeSong: the end of the last rendered block).
// Throws ToolError(ExitUsage) for a position past the song or a --to not
// after --from; a range that resolves lies within the song, in 32 bits.
struct FrameRange {
    int32_t from = 0;
    int32_t to = 0;
};
FrameRange ResolveRange(const PlaybackTimeline& timeline, const SongPosition* from, const SongPosition* to,
                        int32_t wholeFrames);

// "M:SS.s", to the nearest tenth, as a player shows time.
std::string FormatTime(int64_t frames);
