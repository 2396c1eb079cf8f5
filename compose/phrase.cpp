/*
 * Parses note names into stream note numbers and turns a note list into a one-track audition song.
 * ReadNotes splits text on spaces and tabs and converts each word with NoteNumber; BuildPhrase
 * divides the rows with PhraseNoteRows and gives each note a pattern of its share.
 */
#include "compose/phrase.h"

#include <algorithm>
#include <cctype>

namespace {

// Semitones above C of the letters A to G.
constexpr int32_t LetterSemitones[] = {9, 11, 0, 2, 4, 5, 7};

} // namespace

int32_t NoteNumber(std::string_view name)
{
    if (name.size() < 2 || name.size() > 3)
        return -1;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'G')
        return -1;
    int32_t semitone = LetterSemitones[letter - 'A'];
    // An accidental can cross an octave: Cb4 gives 12*4 - 1 = 47, the same number as B3, while B#9
    // gives 120 and Cb0 gives -1, both rejected by the range check below.
    if (name.size() == 3) {
        if (name[1] == '#')
            ++semitone;
        else if (name[1] == 'b')
            --semitone;
        else
            return -1;
    }
    const char octave = name.back();
    if (octave < '0' || octave > '9')
        return -1;
    const int32_t note = 12 * (octave - '0') + semitone;
    return note >= 0 && note <= 12 * 9 + 11 ? note : -1;
}

NotesRead ReadNotes(std::string_view text)
{
    NotesRead read;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        const std::string_view name = text.substr(at, end - at);
        const int32_t note = NoteNumber(name);
        // One bad word discards every note read so far, so the result is either a full list or an
        // error.
        if (note < 0) {
            read.notes.clear();
            read.error = "'" + std::string(name) + "' is not a note from C0 to B9 (a letter, # or b, an octave)";
            return read;
        }
        read.notes.push_back(note);
        at = end;
    }
    if (read.notes.empty())
        read.error = "no notes given";
    return read;
}

std::vector<int32_t> PhraseNoteRows(int32_t count, int32_t rows)
{
    // Example: 5 notes over 12 rows share 2 each, the last getting 2 + 12 % 5 = 4; 7 notes over 12
    // rows give a share of 1 and return empty.
    if (count <= 0 || rows / count < PhraseMinRowsPerNote)
        return {};
    std::vector<int32_t> share(static_cast<size_t>(count), rows / count);
    share.back() += rows % count;
    return share;
}

SongDescription BuildPhrase(const std::vector<float>& instrument, const std::vector<int32_t>& notes, int32_t bpm,
                            int32_t rows)
{
    SongDescription song;
    song.tempo = bpm;
    song.rowsPerBeat = PhraseRowsPerBeat;
    song.instruments = {instrument};
    song.tracks = {SongTrack{}};
    const std::vector<int32_t> share = PhraseNoteRows(static_cast<int32_t>(notes.size()), rows);
    for (size_t i = 0; i < share.size(); ++i) {
        SongPattern pattern;
        pattern.rows = share[i];
        // Released a quarter of the note before its end, at least a row.
        const int32_t release = share[i] - std::max<int32_t>(1, share[i] / 4);
        pattern.tracks = {SongTrackSection{{}, {{0, {notes[i], 0}}, {release, {ReleaseNote}}}}};
        song.patterns.push_back(pattern);
        song.order.push_back(static_cast<int32_t>(i));
    }
    return song;
}
