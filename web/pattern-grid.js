// The pattern grid, drawn on a canvas as trackers show it: a row number,
// then a column per track of note, instrument, velocity and effect. Only the
// rows and tracks in view are drawn, so a long pattern or a wide song costs
// what the window shows.

import {cellAt, NoEffect, NoInstrument, NoVelocity} from "./song-model.js";
import {noteName} from "./editor-keys.js";

export const Fields = ["note", "instrument", "velocity", "effect"];
// Characters of each field and the gap after it.
const FieldChars = [3, 3, 3, 3];
const Gap = 1;
export const TrackChars = FieldChars.reduce((a, b) => a + b + Gap, 0) + 1;
export const RowNumberChars = 4;

const Colours = {
    background: "#10141a",
    beat: "#18202a",
    bar: "#202b38",
    text: "#c8d2dc",
    faint: "#4a5866",
    note: "#e8eef4",
    release: "#f0a040",
    instrument: "#80c0ff",
    velocity: "#a0e0a0",
    effect: "#e0a0e0",
    rowNumber: "#6a7a8a",
    cursorRow: "#26384c",
    cursor: "#3d6fa0",
    cursorEdit: "#a04040",
    selection: "rgba(120, 170, 255, 0.25)",
    playing: "rgba(255, 210, 80, 0.22)",
    divider: "#2a3642",
};

export function fieldText(cell, field) {
    switch (field) {
    case 0: return noteName(cell.note);
    case 1: return cell.instrument === NoInstrument ? "---" : cell.instrument >= 0 && cell.instrument < 1000
        ? String(cell.instrument).padStart(3, "0") : "???";
    case 2: return cell.velocity === NoVelocity ? "---" : cell.velocity >= 0 && cell.velocity < 1000
        ? String(cell.velocity).padStart(3, "0") : "???";
    default: {
        if (cell.effect === NoEffect) return "---";
        if (cell.effect < 0 || cell.effect > 15 || cell.effectParam < 0 || cell.effectParam > 255) return "???";
        return (cell.effect * 256 + cell.effectParam).toString(16).toUpperCase().padStart(3, "0");
    }
    }
}

const FieldColours = ["note", "instrument", "velocity", "effect"];

export class Grid {
    constructor(canvas) {
        this.canvas = canvas;
        this.context = canvas.getContext("2d");
        this.font = "14px ui-monospace, 'DejaVu Sans Mono', monospace";
        this.context.font = this.font;
        this.charWidth = Math.ceil(this.context.measureText("0").width);
        this.rowHeight = 18;
        this.headerHeight = 0;
        this.firstRow = 0;
        this.firstTrack = 0;
        this.width = 0;
        this.height = 0;
    }

    // Rows and tracks that fit.
    visibleRows() {
        return Math.max(1, Math.floor(this.height / this.rowHeight));
    }
    visibleTracks() {
        return Math.max(1, Math.floor((this.width - RowNumberChars * this.charWidth) / (TrackChars * this.charWidth)));
    }
    trackX(t) {
        return (RowNumberChars + (t - this.firstTrack) * TrackChars) * this.charWidth;
    }
    fieldX(t, field) {
        let chars = 0;
        for (let f = 0; f < field; f++) chars += FieldChars[f] + Gap;
        return this.trackX(t) + chars * this.charWidth;
    }

    resize() {
        const ratio = window.devicePixelRatio || 1;
        const box = this.canvas.getBoundingClientRect();
        this.width = Math.max(1, Math.floor(box.width));
        this.height = Math.max(1, Math.floor(box.height));
        this.canvas.width = Math.round(this.width * ratio);
        this.canvas.height = Math.round(this.height * ratio);
        this.context.setTransform(ratio, 0, 0, ratio, 0, 0);
        this.context.font = this.font;
    }

    // Keeps row and track in view: the row a few rows from the edges (in the
    // middle when centre), the track within the tracks shown.
    scrollTo(row, track, rows, tracks, centre) {
        const shown = this.visibleRows();
        if (centre) {
            this.firstRow = row - Math.floor(shown / 2);
        } else {
            const margin = Math.min(4, Math.floor(shown / 4));
            if (row < this.firstRow + margin) this.firstRow = row - margin;
            if (row > this.firstRow + shown - 1 - margin) this.firstRow = row - shown + 1 + margin;
        }
        this.firstRow = Math.max(0, Math.min(this.firstRow, Math.max(0, rows - shown)));
        const across = this.visibleTracks();
        if (track < this.firstTrack) this.firstTrack = track;
        if (track >= this.firstTrack + across) this.firstTrack = track - across + 1;
        this.firstTrack = Math.max(0, Math.min(this.firstTrack, Math.max(0, tracks - across)));
    }

    // The cell and field under a point of the canvas, or null.
    hit(x, y, rows, tracks) {
        const row = this.firstRow + Math.floor(y / this.rowHeight);
        const chars = x / this.charWidth - RowNumberChars;
        if (row < 0 || row >= rows || chars < 0) return null;
        const track = this.firstTrack + Math.floor(chars / TrackChars);
        if (track >= tracks) return null;
        let within = chars - (track - this.firstTrack) * TrackChars;
        let field = 0;
        for (; field < Fields.length - 1; field++) {
            if (within < FieldChars[field] + Gap) break;
            within -= FieldChars[field] + Gap;
        }
        return { row, track, field };
    }

    // view: { song, pattern (index), cursor {row, track, field}, selection
    // {t0, t1, r0, r1} or null, playingRow (or -1), edit (bool) }
    draw(view) {
        const c = this.context;
        const { song, pattern } = view;
        const p = song.patterns[pattern];
        const rows = p ? p.rows : 0;
        const tracks = song.tracks.length;
        const rowsPerBeat = Math.max(1, song.timing.rowsPerBeat);
        c.fillStyle = Colours.background;
        c.fillRect(0, 0, this.width, this.height);
        const shown = this.visibleRows();
        const lastTrack = Math.min(tracks, this.firstTrack + this.visibleTracks());
        const w = this.charWidth;
        const h = this.rowHeight;
        c.textBaseline = "middle";
        for (let i = 0; i < shown; i++) {
            const row = this.firstRow + i;
            if (row >= rows) break;
            const y = i * h;
            // Beats marked, and every fourth beat more.
            if (row % rowsPerBeat === 0) {
                c.fillStyle = row % (rowsPerBeat * 4) === 0 ? Colours.bar : Colours.beat;
                c.fillRect(0, y, this.width, h);
            }
            if (row === view.cursor.row) {
                c.fillStyle = Colours.cursorRow;
                c.fillRect(0, y, this.width, h);
            }
            if (row === view.playingRow) {
                c.fillStyle = Colours.playing;
                c.fillRect(0, y, this.width, h);
            }
            c.fillStyle = Colours.rowNumber;
            c.fillText(String(row).padStart(3, "0"), 0, y + h / 2);
            for (let t = this.firstTrack; t < lastTrack; t++) {
                const cell = cellAt(song, pattern, t, row);
                for (let f = 0; f < Fields.length; f++) {
                    const text = fieldText(cell, f);
                    const x = this.fieldX(t, f);
                    if (row === view.cursor.row && t === view.cursor.track && f === view.cursor.field) {
                        c.fillStyle = view.edit ? Colours.cursorEdit : Colours.cursor;
                        c.fillRect(x - 2, y + 1, FieldChars[f] * w + 4, h - 2);
                    }
                    c.fillStyle = text === "---" ? Colours.faint : f === 0 && cell.note === -2 ? Colours.release
                        : Colours[FieldColours[f]];
                    c.fillText(text, x, y + h / 2);
                }
            }
        }
        const s = view.selection;
        if (s) {
            const r0 = Math.max(s.r0, this.firstRow);
            const r1 = Math.min(s.r1, this.firstRow + shown - 1);
            const t0 = Math.max(s.t0, this.firstTrack);
            const t1 = Math.min(s.t1, lastTrack - 1);
            if (r0 <= r1 && t0 <= t1) {
                c.fillStyle = Colours.selection;
                c.fillRect(this.trackX(t0) - w / 2, (r0 - this.firstRow) * h,
                    (t1 - t0 + 1) * TrackChars * w, (r1 - r0 + 1) * h);
            }
        }
        c.strokeStyle = Colours.divider;
        c.lineWidth = 1;
        for (let t = this.firstTrack; t <= lastTrack; t++) {
            const x = Math.round(this.trackX(t) - w / 2) + 0.5;
            c.beginPath();
            c.moveTo(x, 0);
            c.lineTo(x, Math.min(this.height, (rows - this.firstRow) * h));
            c.stroke();
        }
    }
}

