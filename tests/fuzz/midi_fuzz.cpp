// Feeds arbitrary bytes to the MIDI file reader as songtool import-midi gives
// it a file: what it refuses gets one line starting with the byte offset and
// no tracks; what it reads, written out and read again, gives the same events.

#include "midi/midi_file.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MidiRead read = ReadMidi(data, size);
    if (!read.ok()) {
        Require(read.error.rfind("byte ", 0) == 0);
        Require(read.error.find('\n') == std::string::npos);
        Require(read.file.tracks.empty());
        return 0;
    }
    Require(read.file.ticksPerQuarter > 0 && !read.file.tracks.empty());
    // Ticks fit the writer's deltas only when no gap is wider than a quantity holds.
    for (const MidiTrack& track : read.file.tracks) {
        int64_t tick = 0;
        for (const MidiEvent& e : track.events) {
            Require(e.tick >= tick);
            if (e.tick - tick > 0x0FFFFFFF)
                return 0;
            tick = e.tick;
        }
        Require(track.endTick >= tick);
        if (track.endTick - tick > 0x0FFFFFFF)
            return 0;
    }
    const std::vector<uint8_t> bytes = WriteMidi(read.file);
    const MidiRead again = ReadMidi(bytes.data(), bytes.size());
    Require(again.ok());
    Require(again.file.tracks.size() == read.file.tracks.size());
    for (size_t t = 0; t < read.file.tracks.size(); ++t) {
        const MidiTrack& a = read.file.tracks[t];
        const MidiTrack& b = again.file.tracks[t];
        Require(a.endTick == b.endTick && a.events.size() == b.events.size());
        for (size_t i = 0; i < a.events.size(); ++i)
            Require(a.events[i].tick == b.events[i].tick && a.events[i].status == b.events[i].status &&
                    a.events[i].data1 == b.events[i].data1 && a.events[i].data2 == b.events[i].data2 &&
                    a.events[i].tempo == b.events[i].tempo);
    }
    return 0;
}
