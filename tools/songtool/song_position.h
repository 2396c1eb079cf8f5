#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SongPlayer;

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

// Where each order position starts and where the song ends, in frames, from
// the compiled event list: each PatternMarker opens the next order position.
// A list cut short has fewer starts than the song has orders.
struct SongTimeline {
    std::vector<int32_t> orderStarts;
    std::vector<int32_t> orderPatterns;
    int32_t endFrame = 0;   // the sample playback ends on

    static SongTimeline Of(const SongPlayer& player);

    // The order position playing at a frame: the last that starts at or
    // before it (the last of several empty ones on the same frame), or 0.
    int32_t orderAt(int64_t frame) const;
    // The first frame of the order position, or endFrame when it has no start.
    int32_t startOf(int32_t order) const;
    // The first frame after the order position.
    int32_t endOf(int32_t order) const;
};

// The frame range a --from/--to pair names; an omitted bound is given as
// nullptr. --from opens at the start of an order position, --to closes at its
// end, so --from 3 --to 3 is order position 3 alone. Without --to the range
// runs to wholeFrames (the end of the last rendered block). Throws
// ToolError(ExitUsage) for a position past the song or a --to not after --from.
struct FrameRange {
    int64_t from = 0;
    int64_t to = 0;
};
FrameRange ResolveRange(const SongTimeline& timeline, const SongPosition* from, const SongPosition* to,
                        int64_t wholeFrames);

// "M:SS.s", to the nearest tenth, as a player shows time.
std::string FormatTime(int64_t frames);
