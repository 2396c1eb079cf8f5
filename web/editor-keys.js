// The editor's keys, by physical key (KeyboardEvent.code), so that any
// keyboard layout plays the same piano: the trackers' two rows, the lower
// from Z at the current octave, the upper from Q an octave above.

import {HighestNote, LowestNote} from "./song-model.js";

// Semitones above C of the current octave.
export const PianoKeys = new Map([
    ["KeyZ", 0], ["KeyS", 1], ["KeyX", 2], ["KeyD", 3], ["KeyC", 4], ["KeyV", 5], ["KeyG", 6], ["KeyB", 7],
    ["KeyH", 8], ["KeyN", 9], ["KeyJ", 10], ["KeyM", 11], ["Comma", 12], ["KeyL", 13], ["Period", 14],
    ["Semicolon", 15], ["Slash", 16],
    ["KeyQ", 12], ["Digit2", 13], ["KeyW", 14], ["Digit3", 15], ["KeyE", 16], ["KeyR", 17], ["Digit5", 18],
    ["KeyT", 19], ["Digit6", 20], ["KeyY", 21], ["Digit7", 22], ["KeyU", 23], ["KeyI", 24], ["Digit9", 25],
    ["KeyO", 26], ["Digit0", 27], ["KeyP", 28],
]);

export const ReleaseKeys = new Set(["Backquote", "CapsLock"]);

// The octave the lower row starts at; the upper row's highest key, two
// octaves and a third above it, must stay within the notes an instrument
// plays.
export const FirstOctave = 4;
export const LowestOctave = 0;
export const HighestOctave = Math.floor((HighestNote - 28) / 12);

export function pianoNote(code, octave) {
    const semitone = PianoKeys.get(code);
    if (semitone === undefined) return null;
    const note = 12 * octave + semitone;
    return note >= LowestNote && note <= HighestNote ? note : null;
}

const Names = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"];

// A cell's note as the grid shows it: C-4, a release as ===, no note as ---.
export function noteName(note) {
    if (note === -1) return "---";
    if (note === -2) return "===";
    if (note < 0 || note > 12 * 36 - 1) return "???";
    const octave = Math.floor(note / 12);
    return Names[note % 12] + (octave < 10 ? String(octave) : String.fromCharCode(55 + octave));
}

// A digit typed into a field: the number shifted in from the right, within
// `digits` digits of the base. A value that would pass `most` starts again
// from the digit alone.
export function shiftIn(value, digit, base, digits, most) {
    const span = base ** digits;
    const shifted = ((value < 0 ? 0 : value) * base + digit) % span;
    return shifted <= most ? shifted : digit;
}

// The digit a key types in a field of the base, or null.
export function digitOf(code, base) {
    let m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
    if (m) return Number(m[1]);
    if (base === 16) {
        m = /^Key([A-F])$/.exec(code);
        if (m) return m[1].charCodeAt(0) - 55;
    }
    return null;
}

// The keys of the page, as its help panel lists them: [keys, what they do].
export const KeyTable = [
    ["Z S X D C V G B H N J M , L . ; /", "piano, lower row: C to B at the octave shown, then on into the next"],
    ["Q 2 W 3 E R 5 T 6 Y 7 U I 9 O 0 P", "piano, upper row: an octave higher"],
    ["` or Caps Lock", "a release"],
    ["[ and ]", "octave down and up"],
    ["- and =", "edit step down and up"],
    ["Esc", "edit mode on and off (off: the piano only plays)"],
    ["Delete", "clears the field under the cursor (on the note: the whole cell), then steps"],
    ["Shift+Delete", "clears the whole cell, then steps"],
    ["Insert / Shift+Insert", "an empty row at the cursor in this track / in every track"],
    ["Backspace / Shift+Backspace", "deletes the row above the cursor in this track / in every track"],
    ["arrows", "move; ← and → go from field to field"],
    ["Tab / Shift+Tab", "next / previous track"],
    ["Page Up / Page Down", "16 rows up / down"],
    ["Home / End", "first / last row"],
    ["Ctrl+← / Ctrl+→", "previous / next order position"],
    ["0-9 (A-F in the effect)", "instrument and velocity in decimal, the effect in hexadecimal (its number, then its parameter: 037 is an arpeggio of 3 and 7 semitones); digits shift in from the right"],
    ["Shift+movement", "select a block"],
    ["Ctrl+C / Ctrl+X / Ctrl+V", "copy / cut / paste a block"],
    ["Ctrl+↑ / Ctrl+↓", "transpose the block (or the note) a semitone up / down"],
    ["Ctrl+Shift+↑ / Ctrl+Shift+↓", "transpose the block (or the note) an octave up / down"],
    ["Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y", "undo, redo"],
    ["Ctrl+S", "save the song as a stream (.f32)"],
    ["Enter", "play the song from the start"],
    ["Shift+Enter", "play from the cursor's row"],
    ["Ctrl+Enter", "loop the pattern"],
    ["Space", "stop; when stopped, play from the cursor's row"],
    ["Scroll Lock", "follow the playing row on and off"],
    ["\\ / Shift+\\", "mute / solo the cursor's track (what plays only: never saved)"],
    ["Alt+R", "record mode on and off: while the song plays, moves of a control that a slot of the cursor's track drives are written into its curve"],
];
