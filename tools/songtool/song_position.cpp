/*
 * Turns --from and --to texts into positions, then turns those positions into a frame range
 * checked against a song's timeline, and turns frames back into M:SS.s text. ParsePosition bounds
 * every digit run before converting it. ResolveRange checks each bound against the timeline,
 * converts it, and refuses an empty or reversed range. FormatTime serves its messages and the play
 * status line.
 */
#include "tools/songtool/song_position.h"

#include "base/engine_constants.h"
#include "playback/playback_timeline.h"
#include "tools/songtool/tool_error.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool AllDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// An empty text is shown as '' so the message never has a bare gap.
[[noreturn]] void Malformed(const std::string& option, const std::string& text)
{
    throw ToolError(ExitUsage, option + " " + (text.empty() ? std::string("''") : text) +
                                   ": not a position; give an order position (e.g. 3) or a time M:SS or M:SS.s");
}

std::string Describe(const SongPosition& position)
{
    return position.isOrder ? "order position " + position.text : position.text;
}

} // namespace

SongPosition ParsePosition(const std::string& text, const std::string& option)
{
    SongPosition position;
    position.text = text;
    // Digits are bounded before they are converted, so no value can overflow.
    if (AllDigits(text)) {
        // Six digits cap an order at 999999, so stoi cannot overflow. Leading zeros count toward
        // the cap, so "0000003" is refused.
        if (text.size() > 6)
            Malformed(option, text);
        position.isOrder = true;
        position.order = std::stoi(text);
        return position;
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        Malformed(option, text);
    const std::string minutes = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    std::string fraction;
    const size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        fraction = rest.substr(dot + 1);
        rest = rest.substr(0, dot);
        if (!AllDigits(fraction) || fraction.size() > 6)
            Malformed(option, text);
    }
    // Seconds must be exactly two digits up to 59 and minutes one to four digits. So "1:5",
    // "1:60", ":30" and "1:30:00" are all refused.
    if (!AllDigits(minutes) || minutes.size() > 4 || rest.size() != 2 || !AllDigits(rest) || std::stoi(rest) > 59)
        Malformed(option, text);
    int64_t scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
        scale *= 10;
    const int64_t parts = fraction.empty() ? 0 : std::stoll(fraction);
    const int64_t seconds = std::stoll(minutes) * 60 + std::stoll(rest);
    // Integer arithmetic: a time names the same frame however it is written.
    position.frame = seconds * SampleRate + (parts * SampleRate + scale / 2) / scale;
    return position;
}

FrameRange ResolveRange(const PlaybackTimeline& timeline, const SongPosition* from, const SongPosition* to,
                        int32_t wholeFrames)
{
    const int32_t orders = timeline.orders();
    auto check = [&](const SongPosition& position, const char* option, bool opening) {
        // ParsePosition never makes a negative order, so only the upper bound is checked.
        if (position.isOrder && position.order >= orders)
            throw ToolError(ExitUsage, std::string(option) + " " + position.text + ": the song has " +
                                           std::to_string(orders) + " order positions, 0 to " +
                                           std::to_string(orders - 1));
        const int32_t end = timeline.endFrame();
        // An opening time must lie strictly before the end so something is left to play; a closing
        // time may equal the end.
        if (!position.isOrder && (opening ? position.frame >= end : position.frame > end))
            throw ToolError(ExitUsage, std::string(option) + " " + position.text + ": " +
                                           (opening ? "at or past" : "past") + " the end of the song (" +
                                           FormatTime(end) + ")");
    };
    FrameRange range;
    range.from = 0;
    range.to = wholeFrames;
    if (from != nullptr) {
        check(*from, "--from", true);
        // The cast cannot truncate, because check has kept the frame at or below the end, which is
        // held in an int32_t.
        range.from = from->isOrder ? timeline.startOf(from->order) : static_cast<int32_t>(from->frame);
    }
    if (to != nullptr) {
        check(*to, "--to", false);
        range.to = to->isOrder ? timeline.endOf(to->order) : static_cast<int32_t>(to->frame);
    }
    // "--from 3 --to 3" passes because --to closes at endOf; "--from 3 --to 2" fails here.
    if (range.to <= range.from)
        throw ToolError(ExitUsage, "--to " + (to != nullptr ? Describe(*to) : std::string("the end")) +
                                       " is not after --from " + Describe(*from) + ": nothing to play");
    return range;
}

std::string FormatTime(int64_t frames)
{
    if (frames < 0)
        frames = 0;
    // Rounding to tenths happens before the split, so a frame count just under a minute prints
    // 1:00.0 and never 0:60.0. Negative counts print 0:00.0.
    const int64_t tenths = (frames * 10 + SampleRate / 2) / SampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}
