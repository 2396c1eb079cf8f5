/*
 * Reads a Standard MIDI File of format 0 or 1, timed in ticks per quarter note, into tracks of
 * channel events, tempo changes and track names, and writes such a file back. A Bytes cursor walks
 * the data and keeps the first failure's offset and message. ReadMidi checks the header, then
 * hands each MTrk chunk to ReadTrack, bounded by the chunk's end, and skips chunks of other kinds.
 * Any failure discards every track read so far and returns only the error. WriteMidi writes the
 * header, then each track: its name first, each event with its full status byte, and a closing
 * end-of-track event.
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads the bytes in order; the first fault stops it and keeps its offset.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t offset() const { return at_; }
    size_t left() const { return size_ - at_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Only the first message is kept; later calls still return false, so callers can return
    // fail(...) and ReadMidi's loop still finds failed() set.
    bool fail(size_t offset, const std::string& what)
    {
        if (error_.empty())
            error_ = "byte " + std::to_string(offset) + ": " + what;
        return false;
    }
    bool need(size_t count, const char* what)
    {
        return count <= left() || fail(at_, std::string(what) + " cut short by the end of the file");
    }
    // No bounds check here: each caller first compares the offset with the track's end or checks
    // how many bytes the file has left.
    uint8_t byte() { return data_[at_++]; }
    // Big-endian: the bytes 00 00 01 E0 read with count 4 give 480.
    uint32_t big(int count)
    {
        uint32_t value = 0;
        for (int k = 0; k < count; ++k)
            value = (value << 8) | byte();
        return value;
    }
    void skip(size_t count) { at_ += count; }
    // A variable-length quantity: seven bits a byte, at most four bytes.
    bool quantity(uint32_t& value, size_t end, const char* what)
    {
        const size_t start = at_;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_ >= end)
                return fail(start, std::string(what) + " cut short by the end of the track");
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return fail(start, std::string(what) + ": a variable-length quantity longer than four bytes");
    }
    const uint8_t* here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    std::string error_;
};

// Program change and channel pressure carry one data byte; every other channel status carries two.
int DataBytes(uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == MidiProgramChange || kind == MidiChannelPressure ? 1 : 2;
}

// Appends the track's events with absolute ticks (the sum of deltas, in 64 bits) and returns true
// at the end-of-track event, with the cursor just past it. Running status carries over from one
// channel event to the next.
bool ReadTrack(Bytes& in, size_t end, int number, MidiTrack& track)
{
    const std::string label = "track " + std::to_string(number);
    int64_t tick = 0;
    uint8_t running = 0;
    bool named = false;
    while (in.offset() < end) {
        uint32_t delta = 0;
        if (!in.quantity(delta, end, "a delta time"))
            return false;
        tick += delta;
        if (in.offset() >= end)
            return in.fail(in.offset(), label + ": an event cut short by the end of the track");
        const size_t eventAt = in.offset();
        // Peeked, not consumed: a byte below 0x80 is the first data byte under running status and
        // must stay for the data loop.
        uint8_t status = in.here()[0];
        if (status >= 0x80) {
            in.skip(1);
        } else if (running == 0) {
            return in.fail(eventAt, label + ": a data byte with no running status before it");
        } else {
            status = running;
        }
        if (status == MidiMeta) {
            running = 0;   // meta and SysEx events end a running status
            if (in.offset() >= end)
                return in.fail(eventAt, label + ": a meta event cut short by the end of the track");
            const uint8_t type = in.byte();
            uint32_t length = 0;
            if (!in.quantity(length, end, "a meta event's length"))
                return false;
            // Compared with the bytes left before end rather than by adding to the offset, so a
            // huge length cannot wrap around.
            if (length > end - in.offset())
                return in.fail(eventAt, label + ": a meta event of " + std::to_string(length) +
                                            " bytes runs past the end of the track");
            const uint8_t* body = in.here();
            in.skip(length);
            if (type == MidiMetaEndOfTrack) {
                track.endTick = tick;
                return true;   // bytes after the end of the track are not events
            }
            if (type == MidiMetaTempo) {
                if (length != 3)
                    return in.fail(eventAt, label + ": a tempo event of " + std::to_string(length) +
                                                " bytes instead of 3");
                MidiEvent e;
                e.tick = tick;
                e.status = MidiMeta;
                e.data1 = MidiMetaTempo;
                // Three big-endian bytes: 07 A1 20 gives 500000, microseconds per quarter note.
                e.tempo = (uint32_t(body[0]) << 16) | (uint32_t(body[1]) << 8) | body[2];
                track.events.push_back(e);
            } else if (type == MidiMetaTrackName && !named) {
                track.name.assign(reinterpret_cast<const char*>(body), length);
                named = true;
            }
            continue;
        }
        if (status == MidiSysEx || status == MidiSysExEscape) {
            running = 0;
            uint32_t length = 0;
            if (!in.quantity(length, end, "a SysEx event's length"))
                return false;
            if (length > end - in.offset())
                return in.fail(eventAt, label + ": a SysEx event of " + std::to_string(length) +
                                            " bytes runs past the end of the track");
            in.skip(length);
            continue;
        }
        if (status > MidiSysEx)   // the system messages, which a file does not hold
            return in.fail(eventAt, label + ": status byte 0x" + "0123456789ABCDEF"[status >> 4] +
                                        "0123456789ABCDEF"[status & 15] + " is not a file's event");
        running = status;
        MidiEvent e;
        e.tick = tick;
        e.status = status;
        const int count = DataBytes(status);
        for (int k = 0; k < count; ++k) {
            if (in.offset() >= end)
                return in.fail(eventAt, label + ": a channel event cut short by the end of the track");
            const size_t at = in.offset();
            const uint8_t value = in.byte();
            if (value >= 0x80)
                return in.fail(at, label + ": a data byte with its top bit set");
            (k == 0 ? e.data1 : e.data2) = value;
        }
        track.events.push_back(e);
    }
    // Reaching the chunk's end without an end-of-track event is an error, even if every event
    // before it was whole.
    return in.fail(end, label + ": no end-of-track event");
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int count)
{
    for (int k = count - 1; k >= 0; --k)
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Splits value into seven-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last: 200 becomes 81 48.
void PutQuantity(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0 && count < 4);
    for (int k = count - 1; k >= 0; --k)
        out.push_back(static_cast<uint8_t>(groups[k] | (k > 0 ? 0x80 : 0)));
}

} // namespace

MidiRead ReadMidi(const uint8_t* data, size_t size)
{
    MidiRead result;
    Bytes in(data, size);
    // Fewer than 14 bytes or no MThd: a missing tag is reported as not a MIDI file, a present tag
    // with too few bytes as a short header.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
        result.error = size < 4 || std::memcmp(data, "MThd", 4) != 0 ? "byte 0: not a MIDI file (no MThd header)"
                                                                     : "byte 4: the header is cut short";
        return result;
    }
    in.skip(4);
    const uint32_t headerLength = in.big(4);
    // size is at least 14 here, so size - 8 cannot wrap.
    if (headerLength < 6 || headerLength > size - 8) {
        result.error = "byte 4: a header length of " + std::to_string(headerLength) +
                       (headerLength < 6 ? " bytes, less than 6" : " bytes runs past the end of the file");
        return result;
    }
    const int format = static_cast<int>(in.big(2));
    const uint32_t trackCount = in.big(2);
    const uint32_t division = in.big(2);
    if (format > 1) {
        result.error = "byte 8: format " + std::to_string(format) + "; only formats 0 and 1 are read";
        return result;
    }
    // A format 0 file must hold exactly one track.
    if (trackCount == 0 || (format == 0 && trackCount != 1)) {
        result.error = "byte 10: format " + std::to_string(format) + " with " + std::to_string(trackCount) +
                       " tracks";
        return result;
    }
    if (division == 0) {
        result.error = "byte 12: 0 ticks per quarter note";
        return result;
    }
    // A set top bit means SMPTE frames, which this reader rejects.
    if (division & 0x8000) {
        result.error = "byte 12: SMPTE time division; only ticks per quarter note are read";
        return result;
    }
    // A header longer than 6 bytes has its extra bytes skipped.
    in.skip(headerLength - 6);
    result.file.format = format;
    result.file.ticksPerQuarter = static_cast<int>(division);
    while (result.file.tracks.size() < trackCount) {
        const size_t chunkAt = in.offset();
        // A chunk's tag and length take 8 bytes.
        if (in.left() < 8) {
            in.fail(chunkAt, "the header announces " + std::to_string(trackCount) + " tracks, the file ends after " +
                                 std::to_string(result.file.tracks.size()));
            break;
        }
        char type[4];
        std::memcpy(type, in.here(), 4);
        in.skip(4);
        const uint32_t length = in.big(4);
        if (length > in.left()) {
            in.fail(chunkAt, "a chunk of " + std::to_string(length) + " bytes runs past the end of the file");
            break;
        }
        if (std::memcmp(type, "MTrk", 4) != 0) {
            in.skip(length);   // chunks of other kinds are for other readers
            continue;
        }
        MidiTrack track;
        const size_t end = in.offset() + length;
        if (!ReadTrack(in, end, static_cast<int>(result.file.tracks.size()), track))
            break;
        // ReadTrack stops at end-of-track, which may come before the chunk's end; the rest is
        // skipped so the next chunk starts where the length said.
        in.skip(end - in.offset());
        result.file.tracks.push_back(std::move(track));
    }
    // The first failure drops every track read before it, so a caller gets either a whole file or
    // an error.
    if (in.failed()) {
        result.file = MidiFile{};
        result.error = in.error();
    }
    return result;
}

std::vector<uint8_t> WriteMidi(const MidiFile& file)
{
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    PutBig(out, 6, 4);
    // A single track keeps the file's format; more than one is always written as format 1.
    PutBig(out, file.tracks.size() == 1 ? static_cast<uint32_t>(file.format) : 1, 2);
    PutBig(out, static_cast<uint32_t>(file.tracks.size()), 2);
    PutBig(out, static_cast<uint32_t>(file.ticksPerQuarter), 2);
    for (const MidiTrack& track : file.tracks) {
        std::vector<uint8_t> body;
        if (!track.name.empty()) {
            body.insert(body.end(), {0x00, MidiMeta, MidiMetaTrackName});
            PutQuantity(body, static_cast<uint32_t>(track.name.size()));
            body.insert(body.end(), track.name.begin(), track.name.end());
        }
        int64_t tick = 0;
        for (const MidiEvent& e : track.events) {
            // Deltas come from consecutive ticks, so events are taken in nondecreasing tick order,
            // as ReadTrack produces them.
            PutQuantity(body, static_cast<uint32_t>(e.tick - tick));
            tick = e.tick;
            // ReadTrack stores no meta event but tempo, so every meta event is written as a
            // three-byte tempo.
            if (e.status == MidiMeta) {
                body.insert(body.end(), {MidiMeta, MidiMetaTempo, 0x03});
                PutBig(body, e.tempo, 3);
                continue;
            }
            body.push_back(e.status);
            body.push_back(e.data1);
            if (DataBytes(e.status) == 2)
                body.push_back(e.data2);
        }
        // An endTick earlier than the last event puts the end-of-track at the last event's tick,
        // with delta 0.
        PutQuantity(body, static_cast<uint32_t>(std::max(track.endTick, tick) - tick));
        body.insert(body.end(), {MidiMeta, MidiMetaEndOfTrack, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBig(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}
