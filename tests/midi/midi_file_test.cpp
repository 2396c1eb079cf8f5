/*
 * Exercises the MIDI reader and writer on byte images built by hand: Header, Chunk and Track
 * assemble big-endian chunks, File and Join concatenate them, and Read hands the bytes to
 * ReadMidi. One test parses running status, skipped meta and SysEx events, tempo and track name;
 * one writes a file with WriteMidi and reads it back; one feeds malformed files and checks each
 * error's byte offset and wording, and that no tracks come back.
 */
#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fourteen bytes: MThd, length 6, then format and track count as 16-bit big-endian fields with the
// high byte fixed at 0, and the division split high then low, so 0xE728 gives 0xE7, 0x28.
Bytes Header(int format, int tracks, int division)
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks), uint8_t(division >> 8),
            uint8_t(division)};
}

// The length is a separate argument, written big-endian, so a test can announce more bytes than
// the body holds, as Chunk("MTrk", End, 5) does with a four-byte body.
Bytes Chunk(const char* type, const Bytes& body, uint32_t length)
{
    Bytes out(type, type + 4);
    for (int k = 3; k >= 0; --k)
        out.push_back(uint8_t(length >> (8 * k)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Track(const Bytes& body) { return Chunk("MTrk", body, uint32_t(body.size())); }

Bytes File(const Bytes& header, const std::vector<Bytes>& chunks)
{
    Bytes out = header;
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

MidiRead Read(const Bytes& bytes) { return ReadMidi(bytes.data(), bytes.size()); }

// Delta 0 and the end-of-track meta event FF 2F with length 0, the shortest valid ending of a
// track body.
const Bytes End = {0x00, 0xFF, 0x2F, 0x00};

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MidiFile, ReadsRunningStatusSkipsMetaAndSysExAndKeepsTempoAndName)
{
    // The name goes to the track's name field and the time signature is dropped, leaving the tempo
    // as this track's only event.
    const Bytes tempoTrack = Join({0x00, 0xFF, 0x03, 0x03, 'a', 'b', 'c',        // track name
                                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // 500000 us
                                   0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},         // time signature: skipped
                                  End);
    const Bytes notes = Join({0x00, 0x91, 60, 100,         // note on, channel 1
                              0x81, 0x00, 62, 90,          // running status, delta 128
                              0x00, 0xF0, 0x03, 1, 2, 0xF7, // SysEx: skipped, ends the running status
                              0x10, 0x81, 60, 0,           // note off
                              0x00, 0xC1, 5,               // program change: one data byte
                              0x00, 0xE1, 0x00, 0x40},     // pitch bend
                             {0x05, 0xFF, 0x2F, 0x00});
    // Three chunks follow a header announcing two tracks; read.file.tracks is expected to hold
    // only the two MTrk chunks, not the XFIH one.
    const MidiRead read = Read(File(Header(1, 2, 96), {Track(tempoTrack), Chunk("XFIH", {1, 2, 3}, 3), Track(notes)}));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.file.format, 1);
    EXPECT_EQ(read.file.ticksPerQuarter, 96);
    ASSERT_EQ(read.file.tracks.size(), 2u);
    EXPECT_EQ(read.file.tracks[0].name, "abc");
    ASSERT_EQ(read.file.tracks[0].events.size(), 1u);
    EXPECT_EQ(read.file.tracks[0].events[0].tempo, 500000u);
    const std::vector<MidiEvent>& e = read.file.tracks[1].events;
    ASSERT_EQ(e.size(), 5u);
    // Delta 0x81 0x00 is a two-byte variable-length quantity, 1 * 128 + 0 = 128, and this note
    // reuses status 0x91.
    EXPECT_EQ(e[1].tick, 128);
    EXPECT_EQ(e[1].status, 0x91);
    EXPECT_EQ(e[1].data1, 62);
    EXPECT_EQ(e[1].data2, 90);
    // 128 plus the SysEx's delta 0 plus 0x10 gives 144; after the SysEx the note off carries its
    // own status 0x81.
    EXPECT_EQ(e[2].tick, 144);
    EXPECT_EQ(e[2].kind(), 0x80);
    // Program change takes one data byte; reading two would misalign every later event.
    EXPECT_EQ(e[3].kind(), 0xC0);
    EXPECT_EQ(e[3].data1, 5);
    EXPECT_EQ(e[4].data2, 0x40);
    // The end-of-track delta of 5 is added to 144, giving 149.
    EXPECT_EQ(read.file.tracks[1].endTick, 149);
}

TEST(MidiFile, WrittenFilesReadBackEventForEvent)
{
    MidiFile file;
    file.ticksPerQuarter = 32;
    file.tracks.resize(2);
    // The fifth field carries the tempo in microseconds per quarter, which needs three bytes in
    // the file.
    file.tracks[0].events.push_back({0, 0xFF, MidiMetaTempo, 0, 461538});
    file.tracks[0].endTick = 1000;
    file.tracks[1].name = "lead";
    // A tick of 300000 needs a three-byte delta, two events share a tick to give a delta of 0, and
    // 0xA0 and 0xC0 cover events with two and with one data byte.
    file.tracks[1].events = {{0, 0x90, 60, 127, 0}, {300000, 0x80, 60, 0, 0}, {300000, 0xA0, 61, 3, 0},
                             {300001, 0xC0, 7, 0, 0}};
    file.tracks[1].endTick = 300002;
    const Bytes bytes = WriteMidi(file);
    const MidiRead read = Read(bytes);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.file.tracks.size(), 2u);
    EXPECT_EQ(read.file.tracks[0].events[0].tempo, 461538u);
    EXPECT_EQ(read.file.tracks[0].endTick, 1000);
    EXPECT_EQ(read.file.tracks[1].name, "lead");
    ASSERT_EQ(read.file.tracks[1].events.size(), 4u);
    // Only tick, status and first data byte are compared for each event.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read.file.tracks[1].events[i].tick, file.tracks[1].events[i].tick);
        EXPECT_EQ(read.file.tracks[1].events[i].status, file.tracks[1].events[i].status);
        EXPECT_EQ(read.file.tracks[1].events[i].data1, file.tracks[1].events[i].data1);
    }
    EXPECT_EQ(read.file.tracks[1].endTick, 300002);
}

TEST(MidiFile, MalformedFilesNameTheByteAndTheFault)
{
    const Bytes note = {0x00, 0x90, 60, 100};
    // Each case pairs a file with the start of the expected error; offsets count from the first
    // file byte, so the header ends at 14 and a first track's events begin at 22.
    const struct {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "byte 0: not a MIDI file"},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, "byte 4: the header is cut short"},
        {"header length past the end", Join({'M', 'T', 'h', 'd', 0, 0, 0, 60}, {0, 0, 0, 1, 0, 96}),
         "byte 4: a header length of 60 bytes runs past"},
        {"format 2", File(Header(2, 1, 96), {Track(End)}), "byte 8: format 2"},
        {"format 0 with two tracks", File(Header(0, 2, 96), {Track(End), Track(End)}), "byte 10: format 0 with 2"},
        {"0 ticks per quarter", File(Header(1, 1, 0), {Track(End)}), "byte 12: 0 ticks per quarter"},
        {"SMPTE division", File(Header(1, 1, 0xE728), {Track(End)}), "byte 12: SMPTE"},
        {"chunk past the end", File(Header(1, 1, 96), {Chunk("MTrk", End, 5)}), "byte 14: a chunk of 5 bytes"},
        {"fewer tracks than announced", File(Header(1, 2, 96), {Track(End)}),
         "byte 26: the header announces 2 tracks, the file ends after 1"},
        {"running status with no status", File(Header(1, 1, 96), {Track(Join({0x00, 60, 100}, End))}),
         "byte 23: track 0: a data byte with no running status"},
        {"running status after a meta event",
         File(Header(1, 1, 96), {Track(Join({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x00, 0x00, 60, 0}, End))}),
         "byte 31: track 0: a data byte with no running status"},
        {"channel event cut short", File(Header(1, 1, 96), {Track({0x00, 0x90, 60})}),
         "byte 23: track 0: a channel event cut short"},
        {"meta event past the track", File(Header(1, 1, 96), {Track({0x00, 0xFF, 0x01, 0x09, 'a', 0x00, 0xFF, 0x2F, 0x00})}),
         "byte 23: track 0: a meta event of 9 bytes runs past"},
        {"SysEx past the track", File(Header(1, 1, 96), {Track({0x00, 0xF0, 0x7F})}),
         "byte 23: track 0: a SysEx event of 127 bytes"},
        {"delta time of five bytes", File(Header(1, 1, 96), {Track(Join({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}, End))}),
         "byte 22: a delta time: a variable-length quantity longer than four bytes"},
        {"delta time cut short", File(Header(1, 1, 96), {Track(Join(note, {0x81}))}),
         "byte 26: a delta time cut short"},
        {"no end of track", File(Header(1, 1, 96), {Track(note)}), "byte 26: track 0: no end-of-track"},
        {"data byte with its top bit", File(Header(1, 1, 96), {Track(Join({0x00, 0x90, 0x80, 1}, End))}),
         "byte 24: track 0: a data byte with its top bit set"},
        {"tempo of two bytes", File(Header(1, 1, 96), {Track(Join({0x00, 0xFF, 0x51, 0x02, 1, 2}, End))}),
         "byte 23: track 0: a tempo event of 2 bytes"},
        {"system message in a track", File(Header(1, 1, 96), {Track(Join({0x00, 0xF8}, End))}),
         "byte 23: track 0: status byte 0xF8"},
    };
    for (const auto& c : cases) {
        const MidiRead read = Read(c.bytes);
        EXPECT_FALSE(read.ok()) << c.what;
        // rfind at position 0 is a starts-with test, so the message may go on after the expected
        // prefix.
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << c.what << ": " << read.error;
        // Errors must stay on one line.
        EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.what;
        // A failed read leaves no partial tracks behind.
        EXPECT_TRUE(read.file.tracks.empty()) << c.what;
    }
}

} // namespace
