// The pattern editor's keys on the song: the cursor, the block selection,
// the clipboard and the edits each key makes, with no page around them. A key
// gives back what it did (an edit to keep, a note to sound, a transport
// action for the page), so the page and the tests drive it alike.

import {EmptyCell, FullVelocity, NoEffect, NoInstrument, NoVelocity, ReleaseNote, cellAt, clearBlock, copyBlock, deleteRow, insertRow, pasteBlock, setCell, transposeBlock} from "./song-model.js";
import {digitOf, FirstOctave, HighestOctave, LowestOctave, pianoNote, ReleaseKeys, shiftIn} from "./editor-keys.js";

export const NoteField = 0;
export const InstrumentField = 1;
export const VelocityField = 2;
export const EffectField = 3;
const FieldCount = 4;
const FieldNames = ["note", "instrument", "velocity", "effect"];
export const PageRows = 16;
export const MostEditStep = 16;

export class PatternEditor {
    constructor(song) {
        this.song = song;
        this.position = 0;           // the order position whose pattern is shown
        this.cursor = { row: 0, track: 0, field: NoteField };
        this.anchor = null;          // where a Shift selection started
        this.selection = null;       // { t0, t1, r0, r1 }
        this.clipboard = null;       // an array of tracks, each an array of cells
        this.octave = FirstOctave;
        this.step = 1;
        this.edit = true;
        // The instrument each track last wrote, for the next note there.
        this.lastInstrument = new Map();
    }

    pattern() {
        const p = this.song.order[this.position];
        return p >= 0 && p < this.song.patterns.length ? p : 0;
    }
    rows() {
        const p = this.song.patterns[this.pattern()];
        return p ? p.rows : 0;
    }
    tracks() {
        return this.song.tracks.length;
    }

    // A new song (opened, undone, redone): the cursor kept where it still fits.
    setSong(song) {
        this.song = song;
        this.position = Math.min(this.position, Math.max(0, song.order.length - 1));
        this.clampCursor();
        if (this.selection) this.selection = this.clipSelection(this.selection);
    }

    clampCursor() {
        this.cursor.row = Math.max(0, Math.min(this.cursor.row, this.rows() - 1));
        this.cursor.track = Math.max(0, Math.min(this.cursor.track, this.tracks() - 1));
    }

    clipSelection(s) {
        const r1 = Math.min(s.r1, this.rows() - 1);
        const t1 = Math.min(s.t1, this.tracks() - 1);
        return s.r0 <= r1 && s.t0 <= t1 ? { ...s, r1, t1 } : null;
    }

    // The instrument a note on the cursor's track is written with: the one
    // this track last wrote, else the last one its cells above the cursor
    // name, else 0.
    currentInstrument() {
        const count = this.song.instruments.length;
        const known = this.lastInstrument.get(this.cursor.track);
        if (known !== undefined && known < count)
            return known;
        for (let row = this.cursor.row; row >= 0; row--) {
            const instrument = cellAt(this.song, this.pattern(), this.cursor.track, row).instrument;
            if (instrument >= 0 && instrument < count)
                return instrument;
        }
        return 0;
    }

    setPosition(position) {
        this.position = Math.max(0, Math.min(position, this.song.order.length - 1));
        this.selection = null;
        this.anchor = null;
        this.clampCursor();
    }

    moveTo(row, track, field, extend) {
        if (extend) {
            if (!this.anchor) this.anchor = { row: this.cursor.row, track: this.cursor.track };
        } else {
            this.anchor = null;
            this.selection = null;
        }
        this.cursor.row = row;
        this.cursor.track = track;
        if (field !== undefined) this.cursor.field = field;
        this.clampCursor();
        if (extend) {
            const a = this.anchor;
            this.selection = {
                t0: Math.min(a.track, this.cursor.track), t1: Math.max(a.track, this.cursor.track),
                r0: Math.min(a.row, this.cursor.row), r1: Math.max(a.row, this.cursor.row),
            };
        }
    }

    stepDown() {
        if (this.step > 0) this.moveTo(Math.min(this.cursor.row + this.step, this.rows() - 1), this.cursor.track);
    }

    // The block an action applies to: the selection, or the cursor's cell.
    block() {
        return this.selection ||
            { t0: this.cursor.track, t1: this.cursor.track, r0: this.cursor.row, r1: this.cursor.row };
    }

    // A note played on the piano or a MIDI keyboard: written at the cursor in
    // edit mode (with the track's instrument and, from a MIDI keyboard, its
    // velocity), then the cursor steps. Returns the edit, or null.
    enterNote(note, velocity = NoVelocity) {
        if (!this.edit || this.cursor.field !== NoteField) return null;
        const p = this.pattern();
        const instrument = this.currentInstrument();
        const cell = cellAt(this.song, p, this.cursor.track, this.cursor.row);
        const song = setCell(this.song, p, this.cursor.track, this.cursor.row,
            { ...cell, note, instrument, velocity });
        this.lastInstrument.set(this.cursor.track, instrument);
        return { song, label: "note", after: () => this.stepDown() };
    }

    enterRelease() {
        if (!this.edit) return null;
        const p = this.pattern();
        const song = setCell(this.song, p, this.cursor.track, this.cursor.row,
            { ...EmptyCell, note: ReleaseNote });
        return { song, label: "release", after: () => this.stepDown() };
    }

    // What a key does: { edit: {song, label, after} } to keep, { play: note }
    // to sound, { action: name } for the page, { handled } for a move, or
    // null when the key is not the editor's.
    key(code, { shift = false, ctrl = false, alt = false } = {}) {
        const rows = this.rows();
        const c = this.cursor;
        if (ctrl) return this.ctrlKey(code, shift);
        if (alt) return code === "KeyR" ? { action: "record" } : null;
        switch (code) {
        case "ArrowUp": this.moveTo(c.row - 1, c.track, undefined, shift); return { handled: true };
        case "ArrowDown": this.moveTo(c.row + 1, c.track, undefined, shift); return { handled: true };
        case "PageUp": this.moveTo(c.row - PageRows, c.track, undefined, shift); return { handled: true };
        case "PageDown": this.moveTo(c.row + PageRows, c.track, undefined, shift); return { handled: true };
        case "Home": this.moveTo(0, c.track, undefined, shift); return { handled: true };
        case "End": this.moveTo(rows - 1, c.track, undefined, shift); return { handled: true };
        case "ArrowLeft":
            if (shift) this.moveTo(c.row, c.track - 1, undefined, true);
            else if (c.field > 0) this.moveTo(c.row, c.track, c.field - 1);
            else if (c.track > 0) this.moveTo(c.row, c.track - 1, FieldCount - 1);
            return { handled: true };
        case "ArrowRight":
            if (shift) this.moveTo(c.row, c.track + 1, undefined, true);
            else if (c.field < FieldCount - 1) this.moveTo(c.row, c.track, c.field + 1);
            else if (c.track < this.tracks() - 1) this.moveTo(c.row, c.track + 1, NoteField);
            return { handled: true };
        case "Tab":
            this.moveTo(c.row, shift ? Math.max(0, c.track - 1) : Math.min(this.tracks() - 1, c.track + 1), NoteField);
            return { handled: true };
        case "BracketLeft": this.octave = Math.max(LowestOctave, this.octave - 1); return { handled: true };
        case "BracketRight": this.octave = Math.min(HighestOctave, this.octave + 1); return { handled: true };
        case "Minus": this.step = Math.max(0, this.step - 1); return { handled: true };
        case "Equal": this.step = Math.min(MostEditStep, this.step + 1); return { handled: true };
        case "Escape": this.edit = !this.edit; return { handled: true };
        case "Enter": case "NumpadEnter": return { action: shift ? "play-from-row" : "play-song" };
        case "Space": return { action: "stop-or-play-from-row" };
        case "ScrollLock": return { action: "follow" };
        case "Backslash": return { action: shift ? "solo" : "mute" };
        case "Delete": return this.edit ? this.clearAtCursor(shift) : { handled: true };
        case "Insert": return this.edit ? this.rowEdit(shift, "insert") : { handled: true };
        case "Backspace": return this.edit ? this.rowEdit(shift, "delete") : { handled: true };
        default: break;
        }
        if (ReleaseKeys.has(code)) return this.edit ? {edit: this.enterRelease()} : {handled: true};
        if (c.field === NoteField) {
            const note = pianoNote(code, this.octave);
            if (note === null) return null;
            return { play: note, edit: this.enterNote(note) };
        }
        const typed = this.typeDigit(code);
        if (typed) return typed;
        // Outside the note field the piano still plays, writing nothing.
        const note = pianoNote(code, this.octave);
        return note === null ? null : { play: note };
    }

    ctrlKey(code, shift) {
        switch (code) {
        case "KeyZ": return { action: shift ? "redo" : "undo" };
        case "KeyY": return { action: "redo" };
        case "KeyS": return { action: "save" };
        case "KeyC": this.clipboard = this.copy(); return { handled: true };
        case "KeyX": {
            this.clipboard = this.copy();
            const b = this.block();
            return { edit: { song: clearBlock(this.song, this.pattern(), b.t0, b.t1, b.r0, b.r1), label: "cut" } };
        }
        case "KeyV": {
            if (!this.clipboard) return { handled: true };
            const song = pasteBlock(this.song, this.pattern(), this.cursor.track, this.cursor.row, this.clipboard);
            return { edit: { song, label: "paste" } };
        }
        case "ArrowUp": case "ArrowDown": {
            const b = this.block();
            const semitones = (code === "ArrowUp" ? 1 : -1) * (shift ? 12 : 1);
            try {
                return { edit: { song: transposeBlock(this.song, this.pattern(), b.t0, b.t1, b.r0, b.r1, semitones),
                    label: "transpose" } };
            } catch (error) {
                return { refused: error.message };
            }
        }
        case "ArrowLeft": this.setPosition(this.position - 1); return { handled: true };
        case "ArrowRight": this.setPosition(this.position + 1); return { handled: true };
        case "Enter": case "NumpadEnter": return { action: "loop-pattern" };
        default: return null;
        }
    }

    copy() {
        const b = this.block();
        return copyBlock(this.song, this.pattern(), b.t0, b.t1, b.r0, b.r1);
    }

    clearAtCursor(whole) {
        const c = this.cursor;
        const p = this.pattern();
        const cell = cellAt(this.song, p, c.track, c.row);
        let next;
        if (whole || c.field === NoteField) next = EmptyCell;
        else if (c.field === InstrumentField) next = { ...cell, instrument: NoInstrument };
        else if (c.field === VelocityField) next = { ...cell, velocity: NoVelocity };
        else next = { ...cell, effect: NoEffect, effectParam: 0 };
        return { edit: { song: setCell(this.song, p, c.track, c.row, next), label: "clear", after: () => this.stepDown() } };
    }

    rowEdit(all, kind) {
        const c = this.cursor;
        const p = this.pattern();
        const tracks = all ? [...Array(this.tracks()).keys()] : [c.track];
        if (kind === "insert") return { edit: { song: insertRow(this.song, p, tracks, c.row), label: "insert row" } };
        if (c.row === 0) return { handled: true };
        return {
            edit: { song: deleteRow(this.song, p, tracks, c.row - 1), label: "delete row",
                after: () => this.moveTo(c.row - 1, c.track) },
        };
    }

    typeDigit(code) {
        const c = this.cursor;
        const base = c.field === EffectField ? 16 : 10;
        const digit = digitOf(code, base);
        if (digit === null) return null;
        if (!this.edit) return { handled: true };
        const p = this.pattern();
        const cell = cellAt(this.song, p, c.track, c.row);
        let next;
        if (c.field === InstrumentField) {
            const instrument = shiftIn(cell.instrument, digit, 10, 3, this.song.instruments.length - 1);
            if (instrument >= this.song.instruments.length) return { refused: `the song has no instrument ${instrument}` };
            next = { ...cell, instrument };
            this.lastInstrument.set(c.track, instrument);
        } else if (c.field === VelocityField) {
            next = { ...cell, velocity: shiftIn(cell.velocity, digit, 10, 3, FullVelocity) };
        } else {
            const value = cell.effect < 0 ? 0 : cell.effect * 256 + cell.effectParam;
            const shifted = shiftIn(value, digit, 16, 3, 0xfff);
            next = { ...cell, effect: shifted >> 8, effectParam: shifted & 0xff };
        }
        return { edit: { song: setCell(this.song, p, c.track, c.row, next), label: FieldNames[c.field] } };
    }
}
