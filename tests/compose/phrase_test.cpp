/*
 * Covers the steps that turn a typed phrase into a song. NoteNumber maps one note name to the
 * stream's note number, or to -1. ReadNotes splits a list on whitespace and accepts it only if
 * every note reads. PhraseNoteRows divides a length in rows among the notes. BuildPhrase makes one
 * pattern per note, and WriteSongStream's output must then pass StreamValidator.
 */
#include "compose/phrase.h"

#include "song/stream_validator.h"

#include <gtest/gtest.h>

namespace {

TEST(Phrase, NoteNamesGiveTheStreamsNoteNumbers)
{
    // Numbers rise twelve to the octave from C0 = 0, so A4 = 4·12 + 9 = 57. A sharp or flat may
    // cross an octave: B#3 = 48 = C4 and Cb4 = 47. Results outside 0..119 give -1, so Cb0 and B#9
    // (120) fail.
    const struct {
        const char* name;
        int32_t note;
    } cases[] = {
        {"A4", 57}, {"a4", 57}, {"C0", 0}, {"B9", 119}, {"C#3", 37}, {"Db3", 37}, {"Bb4", 58}, {"E2", 28},
        {"B#3", 48}, {"Cb4", 47},
        // Malformed or out of range.
        {"", -1}, {"A", -1}, {"H2", -1}, {"A10", -1}, {"C-1", -1}, {"Cb0", -1}, {"B#9", -1}, {"A#b4", -1},
        {"Ax4", -1}, {"4A", -1}, {"AB4", -1}, {"A 4", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteNumber(c.name), c.note) << '"' << c.name << '"';
}

TEST(Phrase, ANoteListIsReadWholeOrNotAtAll)
{
    // Tabs and runs of spaces both separate notes, and lowercase is accepted: A2 = 33, a3 = 45.
    const NotesRead read = ReadNotes("  A2 C3\tE3  a3 ");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.notes, (std::vector<int32_t>{33, 36, 40, 45}));

    // One bad token rejects the whole list, and the error quotes that token.
    const NotesRead bad = ReadNotes("A2 H3 E3");
    EXPECT_EQ(bad.error, "'H3' is not a note from C0 to B9 (a letter, # or b, an octave)");
    EXPECT_TRUE(bad.notes.empty());
    EXPECT_EQ(ReadNotes(" ").error, "no notes given");
}

TEST(Phrase, NotesShareTheLengthEvenlyAndEachHasTwoRowsAtLeast)
{
    EXPECT_EQ(PhraseNoteRows(4, 32), (std::vector<int32_t>{8, 8, 8, 8}));
    // 10 rows over 3 notes is 3 each, and the leftover row goes to the last note.
    EXPECT_EQ(PhraseNoteRows(3, 10), (std::vector<int32_t>{3, 3, 4}));
    EXPECT_EQ(PhraseNoteRows(3, 6), (std::vector<int32_t>{2, 2, 2}));
    // 5 rows cannot give each of 3 notes two rows, so nothing is returned. Zero notes likewise
    // gives nothing.
    EXPECT_TRUE(PhraseNoteRows(3, 5).empty());
    EXPECT_TRUE(PhraseNoteRows(0, 8).empty());
}

// Each note is an order position of its own: the note on its first row, the
// release a quarter before its end (at least a row), and a valid stream.
TEST(Phrase, EachNoteIsAPatternWithANoteAndARelease)
{
    // 18 rows over 3 notes is 6 each. A quarter of 6 is taken as 1 row, so each release falls on
    // row 5.
    const SongDescription song = BuildPhrase({0.25f, 0.5f}, {33, 40, 45}, 96, 18);
    EXPECT_EQ(song.tempo, 96);
    EXPECT_EQ(song.rowsPerBeat, PhraseRowsPerBeat);
    ASSERT_EQ(song.instruments.size(), 1u);
    EXPECT_EQ(song.instruments[0], (std::vector<float>{0.25f, 0.5f}));
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_FALSE(song.tracks[0].routed);
    EXPECT_EQ(song.order, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(song.patterns.size(), 3u);
    const int32_t notes[] = {33, 40, 45};
    const int32_t rows[] = {6, 6, 6};
    for (size_t i = 0; i < 3; ++i) {
        const SongPattern& p = song.patterns[i];
        EXPECT_EQ(p.rows, rows[i]);
        ASSERT_EQ(p.tracks.size(), 1u);
        ASSERT_EQ(p.tracks[0].cells.size(), 2u);
        EXPECT_EQ(p.tracks[0].cells[0].row, 0);
        EXPECT_EQ(p.tracks[0].cells[0].cell.note, notes[i]);
        EXPECT_EQ(p.tracks[0].cells[0].cell.instrument, 0);
        EXPECT_EQ(p.tracks[0].cells[1].row, 5);
        EXPECT_EQ(p.tracks[0].cells[1].cell.note, ReleaseNote);
    }
    // 4 rows over 2 notes is 2 each. The quarter is under a row, so it rises to 1 and the release
    // is on row 1. With 16 rows the release is on row 12.
    EXPECT_EQ(BuildPhrase({}, {33, 40}, 120, 4).patterns[0].tracks[0].cells[1].row, 1);
    EXPECT_EQ(BuildPhrase({}, {33}, 120, 16).patterns[0].tracks[0].cells[1].row, 12);

    const std::vector<float> stream = WriteSongStream(song);
    StreamValidator validator;
    EXPECT_TRUE(validator.validate(stream.data(), static_cast<uint32_t>(stream.size()))) << validator.message();
}

} // namespace
