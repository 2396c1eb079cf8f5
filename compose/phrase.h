#pragma once

#include "compose/song_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A phrase to audition one instrument with: notes one after another on one
// track, each its own pattern (so each is an order position of its own),
// held for three quarters of its rows and released before the next.

// Rows a phrase's beat is divided into.
constexpr int32_t PhraseRowsPerBeat = 4;
// Rows a note lasts when no length is given: two beats.
constexpr int32_t PhraseRowsPerNote = 8;
// The fewest rows a note may have: one to sound, one to release.
constexpr int32_t PhraseMinRowsPerNote = 2;

// A note name: a letter A to G (either case), an optional # or b, and an
// octave 0 to 9, as "A2", "C#3", "Bb4". The stream's note number is
// 12 × octave + the semitone above C: A4 is 57, which sounds at 440 Hz with
// the instrument's octave setting at 4. Names below C0 or above B9 are out of
// range. Returns -1 for anything else.
int32_t NoteNumber(std::string_view name);

// The note names of a space-separated list, in order.
struct NotesRead {
    std::vector<int32_t> notes;
    std::string error;  // why the list is not one; empty when read

    bool ok() const { return error.empty(); }
};
NotesRead ReadNotes(std::string_view text);

// The rows each note of a phrase of count notes lasts when it runs for rows
// in all: an even share, the last note taking what is left. Empty when the
// share is below PhraseMinRowsPerNote.
std::vector<int32_t> PhraseNoteRows(int32_t count, int32_t rows);

// The phrase as a song: instrument 0 is the row given, the tempo is bpm, and
// the notes share rows as PhraseNoteRows says (which must not be empty).
SongDescription BuildPhrase(const std::vector<float>& instrument, const std::vector<int32_t>& notes, int32_t bpm,
                            int32_t rows);
