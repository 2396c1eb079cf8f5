// A song stream as the editor holds it: its records parsed into plain
// objects that no edit changes in place (an edit makes new ones for what it
// touches and shares the rest), so that undo is keeping the old song, and
// every record an edit did not touch is written back with the very floats it
// was read from. Opening a stream and saving it gives it back byte for byte;
// so does undoing every edit. A record an edit made is written the plain way:
// integers as exact floats, cells once per row in row order.
//
// The stream handed to parse must have passed the engine's validator; parse
// reads it as the player's loader does (integers truncated toward zero, a
// flag present when it is not 0, a cell record outside its pattern dropped,
// later records of a cell overwriting note and instrument, and velocity and
// effect where they are given).

export const NoNote = -1;
export const ReleaseNote = -2;
export const NoInstrument = -1;
export const NoVelocity = -1;
export const NoEffect = -1;
export const CurveSlots = 14;
// What the player plays: stream notes 0 to 127 on an instrument.
export const LowestNote = 0;
export const HighestNote = 127;
// A cell's velocity, 128 being full.
export const FullVelocity = 128;

export const EmptyCell = Object.freeze({
    note: NoNote, instrument: NoInstrument, velocity: NoVelocity, effect: NoEffect, effectParam: 0,
});

export function isEmptyCell(cell) {
    return cell.note === NoNote && cell.instrument === NoInstrument && cell.velocity === NoVelocity &&
        cell.effect === NoEffect;
}

// The floats a record was read from, by the record's object.
const rawOf = new WeakMap();

// The loader's one conversion from float to integer: toward zero, and the
// least int32 where the float has no integer to give.
export function truncate(x) {
    if (!(x > -2147483649 && x < 2147483648)) return -2147483648;
    return Math.trunc(x) | 0;
}

class Reader {
    constructor(floats) {
        this.floats = floats;
        this.at = 0;
    }
    value() { return this.floats[this.at++]; }
    integer() { return truncate(this.value()); }
    flag() { return this.value() !== 0; }
    // The floats read since `from`, copied.
    since(from) { return this.floats.slice(from, this.at); }
}

function keep(record, reader, from) {
    rawOf.set(record, reader.since(from));
    return Object.freeze(record);
}

function readCurve(r) {
    const slot = r.integer();
    const interpolate = r.integer();
    const length = r.integer();
    const count = r.integer();
    const points = [];
    for (let k = 0; k < count; k++) {
        const row = r.integer();
        points.push(Object.freeze([row, r.value()]));
    }
    return Object.freeze({ slot, interpolate, length, points: Object.freeze(points) });
}

function readSection(r, rows) {
    const curves = [];
    if (r.flag()) {
        const count = r.integer();
        for (let c = 0; c < count; c++) curves.push(readCurve(r));
    }
    const cells = new Map();
    const count = r.integer();
    for (let c = 0; c < count; c++) {
        const row = r.integer();
        const note = r.integer();
        const instrument = r.integer();
        const velocity = r.integer();
        const effect = r.integer();
        const effectParam = effect >= 0 ? r.integer() : 0;
        if (row < 0 || row >= rows) continue;
        const cell = { ...(cells.get(row) || EmptyCell), note, instrument };
        if (velocity >= 0) cell.velocity = velocity;
        if (effect >= 0) {
            cell.effect = effect;
            cell.effectParam = effectParam;
        }
        cells.set(row, cell);
    }
    for (const [row, cell] of cells) cells.set(row, Object.freeze(cell));
    return Object.freeze({ curves: Object.freeze(curves), cells });
}

// A counted list of records, each kept with its floats; the list with its
// count's floats.
function readRecords(r, readOne) {
    const from = r.at;
    const count = r.integer();
    const countRaw = r.since(from);
    const records = [];
    for (let i = 0; i < count; i++) {
        const start = r.at;
        records.push(keep(readOne(), r, start));
    }
    rawOf.set(records, countRaw);
    return Object.freeze(records);
}

// The song of a validated stream (a Float32Array).
export function parse(floats) {
    const r = new Reader(floats);
    const timing = keep({ tempo: r.integer(), rowsPerBeat: r.integer(), third: r.integer() }, r, 0);

    const instruments = readRecords(r, () => {
        const n = Math.max(0, r.integer());
        const values = r.floats.slice(r.at, r.at + n);
        r.at += n;
        return { values };
    });

    const tracks = readRecords(r, () => {
        const track = { routed: r.flag(), instrument: 0, map: Object.freeze(new Array(CurveSlots).fill(0)) };
        if (track.routed) {
            track.instrument = r.integer();
            const map = [];
            for (let k = 0; k < CurveSlots; k++) map.push(r.integer());
            track.map = Object.freeze(map);
        }
        return track;
    });

    const patterns = readRecords(r, () => {
        const rows = r.integer();
        const sections = tracks.map(() => readSection(r, rows));
        return { rows, sections: Object.freeze(sections) };
    });

    const from = r.at;
    const orderCount = r.integer();
    const order = [];
    for (let o = 0; o < orderCount; o++) order.push(r.integer());
    Object.freeze(order);
    rawOf.set(order, r.since(from));
    if (r.at !== floats.length) throw new Error(`${floats.length - r.at} floats left over after the order list`);

    return Object.freeze({ timing, instruments, tracks, patterns, order });
}

// --- writing ------------------------------------------------------------------

class Writer {
    constructor() {
        this.parts = [];
        this.pending = [];
        this.length = 0;
    }
    push(...values) {
        for (const v of values) this.pending.push(v);
    }
    // A record's own floats, or its plain form when it has none.
    record(object, plain) {
        const raw = rawOf.get(object);
        if (raw) {
            this.flush();
            this.parts.push(raw);
            this.length += raw.length;
        } else {
            plain(this);
        }
    }
    flush() {
        if (this.pending.length === 0) return;
        const part = Float32Array.from(this.pending);
        this.parts.push(part);
        this.length += part.length;
        this.pending = [];
    }
    floats() {
        this.flush();
        const out = new Float32Array(this.length);
        let at = 0;
        for (const part of this.parts) {
            out.set(part, at);
            at += part.length;
        }
        return out;
    }
}

function writeSection(w, section) {
    if (section.curves.length > 0) {
        w.push(1, section.curves.length);
        for (const c of section.curves) {
            w.push(c.slot, c.interpolate, c.length, c.points.length);
            for (const [row, value] of c.points) w.push(row, value);
        }
    } else {
        w.push(0);
    }
    const rows = [...section.cells.keys()].filter((row) => !isEmptyCell(section.cells.get(row))).sort((a, b) => a - b);
    w.push(rows.length);
    for (const row of rows) {
        const c = section.cells.get(row);
        w.push(row, c.note, c.instrument, c.velocity, c.effect);
        if (c.effect >= 0) w.push(c.effectParam);
    }
}

// The stream of a song, a Float32Array.
export function write(song) {
    const w = new Writer();
    w.record(song.timing, (w) => w.push(song.timing.tempo, song.timing.rowsPerBeat, song.timing.third));
    w.record(song.instruments, (w) => w.push(song.instruments.length));
    for (const instrument of song.instruments) {
        w.record(instrument, (w) => {
            w.push(instrument.values.length);
            for (const v of instrument.values) w.push(v);
        });
    }
    w.record(song.tracks, (w) => w.push(song.tracks.length));
    for (const track of song.tracks) {
        w.record(track, (w) => {
            if (!track.routed) return w.push(0);
            w.push(1, track.instrument, ...track.map);
        });
    }
    w.record(song.patterns, (w) => w.push(song.patterns.length));
    for (const pattern of song.patterns) {
        w.record(pattern, (w) => {
            w.push(pattern.rows);
            for (const section of pattern.sections) writeSection(w, section);
        });
    }
    w.record(song.order, (w) => w.push(song.order.length, ...song.order));
    return w.floats();
}

// The stream's little-endian bytes.
export function bytesOf(floats) {
    const bytes = new Uint8Array(floats.length * 4);
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < floats.length; i++) view.setFloat32(4 * i, floats[i], true);
    return bytes;
}

export function floatsOf(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const floats = new Float32Array(bytes.byteLength >> 2);
    for (let i = 0; i < floats.length; i++) floats[i] = view.getFloat32(4 * i, true);
    return floats;
}

// --- reading a song as the grid shows it ---------------------------------------

export function cellAt(song, pattern, track, row) {
    const p = song.patterns[pattern];
    if (!p || track < 0 || track >= p.sections.length) return EmptyCell;
    return p.sections[track].cells.get(row) || EmptyCell;
}

export function trackCount(song) {
    return song.tracks.length;
}

// --- edits: each returns a new song, sharing what it did not change ---------------

function withPatterns(song, patterns) {
    return Object.freeze({ ...song, patterns: Object.freeze(patterns) });
}

function replacePattern(song, index, pattern) {
    const patterns = song.patterns.slice();
    patterns[index] = Object.freeze(pattern);
    return withPatterns(song, patterns);
}

function replaceSection(song, p, t, cells) {
    const pattern = song.patterns[p];
    const sections = pattern.sections.slice();
    sections[t] = Object.freeze({ curves: pattern.sections[t].curves, cells });
    return replacePattern(song, p, { rows: pattern.rows, sections: Object.freeze(sections) });
}

// Cells of one section changed by `change(cells)` on a copy of its map.
function changeCells(song, p, t, change) {
    const cells = new Map(song.patterns[p].sections[t].cells);
    change(cells);
    for (const [row, cell] of cells) {
        if (isEmptyCell(cell)) cells.delete(row);
        else if (!Object.isFrozen(cell)) cells.set(row, Object.freeze(cell));
    }
    return replaceSection(song, p, t, cells);
}

export function setCell(song, p, t, row, cell) {
    return changeCells(song, p, t, (cells) => cells.set(row, { ...EmptyCell, ...cell }));
}

// The cells of tracks t0 ... t1 and rows r0 ... r1 of a pattern: an array of
// tracks, each an array of rows.
export function copyBlock(song, p, t0, t1, r0, r1) {
    const block = [];
    for (let t = t0; t <= t1; t++) {
        const column = [];
        for (let r = r0; r <= r1; r++) column.push(cellAt(song, p, t, r));
        block.push(column);
    }
    return block;
}

// Writes a block with its top left cell at (t, r), cut at the pattern's
// edges.
export function pasteBlock(song, p, t, r, block) {
    const pattern = song.patterns[p];
    let next = song;
    for (let i = 0; i < block.length && t + i < pattern.sections.length; i++) {
        next = changeCells(next, p, t + i, (cells) => {
            for (let k = 0; k < block[i].length && r + k < pattern.rows; k++) cells.set(r + k, { ...block[i][k] });
        });
    }
    return next;
}

export function clearBlock(song, p, t0, t1, r0, r1) {
    let next = song;
    for (let t = t0; t <= t1; t++) {
        next = changeCells(next, p, t, (cells) => {
            for (let r = r0; r <= r1; r++) cells.delete(r);
        });
    }
    return next;
}

// Shifts rows row ... of the tracks down by one, an empty row at `row`; the
// pattern's last row drops out.
export function insertRow(song, p, tracks, row) {
    const rows = song.patterns[p].rows;
    let next = song;
    for (const t of tracks) {
        next = changeCells(next, p, t, (cells) => {
            const moved = new Map();
            for (const [r, cell] of cells) {
                if (r < row) moved.set(r, cell);
                else if (r + 1 < rows) moved.set(r + 1, cell);
            }
            cells.clear();
            for (const [r, cell] of moved) cells.set(r, cell);
        });
    }
    return next;
}

// Removes row `row` of the tracks; the rows below move up and the last row
// becomes empty.
export function deleteRow(song, p, tracks, row) {
    let next = song;
    for (const t of tracks) {
        next = changeCells(next, p, t, (cells) => {
            const moved = new Map();
            for (const [r, cell] of cells) {
                if (r < row) moved.set(r, cell);
                else if (r > row) moved.set(r - 1, cell);
            }
            cells.clear();
            for (const [r, cell] of moved) cells.set(r, cell);
        });
    }
    return next;
}

// Moves the notes of the block by `semitones`; releases and empty cells stay.
// Throws, changing nothing, when a note would leave 0 ... 127.
export function transposeBlock(song, p, t0, t1, r0, r1, semitones) {
    let next = song;
    for (let t = t0; t <= t1; t++) {
        next = changeCells(next, p, t, (cells) => {
            for (const [r, cell] of cells) {
                if (r < r0 || r > r1 || cell.note < 0) continue;
                const note = cell.note + semitones;
                if (note < LowestNote || note > HighestNote)
                    throw new RangeError(`transposing would take a note outside ${LowestNote} to ${HighestNote}`);
                cells.set(r, { ...cell, note });
            }
        });
    }
    return next;
}

// --- order list, patterns and settings -----------------------------------------------

function withOrder(song, order) {
    return Object.freeze({ ...song, order: Object.freeze(order) });
}

export function insertPosition(song, at, pattern) {
    const order = song.order.slice();
    order.splice(at, 0, pattern);
    return withOrder(song, order);
}

export function deletePosition(song, at) {
    const order = song.order.slice();
    order.splice(at, 1);
    return withOrder(song, order);
}

export function setPosition(song, at, pattern) {
    const order = song.order.slice();
    order[at] = pattern;
    return withOrder(song, order);
}

function emptySections(count) {
    const sections = [];
    for (let t = 0; t < count; t++) sections.push(Object.freeze({ curves: Object.freeze([]), cells: new Map() }));
    return Object.freeze(sections);
}

// A new pattern of `rows` empty rows, after the others.
export function addPattern(song, rows) {
    return withPatterns(song, [...song.patterns, Object.freeze({ rows, sections: emptySections(song.tracks.length) })]);
}

// A copy of pattern p, its cells and curves, after the others.
export function clonePattern(song, p) {
    const source = song.patterns[p];
    return withPatterns(song, [...song.patterns, Object.freeze({ rows: source.rows, sections: source.sections })]);
}

// Removes the patterns no order position plays, renumbering the order list.
export function deleteUnusedPatterns(song) {
    const used = new Set(song.order);
    const renumbered = new Map();
    const patterns = [];
    song.patterns.forEach((pattern, index) => {
        if (!used.has(index)) return;
        renumbered.set(index, patterns.length);
        patterns.push(pattern);
    });
    if (patterns.length === song.patterns.length) return song;
    return withOrder(withPatterns(song, patterns), song.order.map((p) => renumbered.get(p)));
}

// Pattern p with `rows` rows: cells past the last row go; curves stay as
// they are (a point past the last row still shapes the rows before it).
export function setPatternRows(song, p, rows) {
    const pattern = song.patterns[p];
    const sections = pattern.sections.map((section) => {
        const cells = new Map([...section.cells].filter(([r]) => r < rows));
        return Object.freeze({ curves: section.curves, cells });
    });
    return replacePattern(song, p, { rows, sections: Object.freeze(sections) });
}

export function setTiming(song, change) {
    return Object.freeze({ ...song, timing: Object.freeze({ ...song.timing, ...change }) });
}

// The song with the cells of some tracks left out, for playback with tracks
// muted: their curves stay, so the instruments they drive sound as before.
export function withoutTracks(song, muted) {
    if (muted.size === 0) return song;
    const patterns = song.patterns.map((pattern) => Object.freeze({
        rows: pattern.rows,
        sections: Object.freeze(pattern.sections.map((section, t) =>
            muted.has(t) ? Object.freeze({ curves: section.curves, cells: new Map() }) : section)),
    }));
    return withPatterns(song, patterns);
}

// --- instruments, routing and curves ------------------------------------------------

function withInstruments(song, instruments) {
    return Object.freeze({...song, instruments: Object.freeze(instruments)});
}

// Instrument i with parameter j set to the normalised value. A row shorter
// than j is first filled with `constructed` (each parameter's value as a
// voice is built, which a row that stops short leaves in force), so that
// the values between keep what they are.
export function setInstrumentValue(song, i, j, value, constructed) {
    const old = song.instruments[i].values;
    const values = new Float32Array(Math.max(old.length, j + 1));
    values.set(old);
    for (let k = old.length; k < j; k++)
        values[k] = constructed[k];
    values[j] = value;
    const instruments = song.instruments.slice();
    instruments[i] = Object.freeze({values});
    return withInstruments(song, instruments);
}

// Instrument i's whole row, as a preset reads.
export function setInstrumentRow(song, i, row) {
    const instruments = song.instruments.slice();
    instruments[i] = Object.freeze({values: Float32Array.from(row)});
    return withInstruments(song, instruments);
}

// Whether track t belongs to instrument t: the song has a track per
// instrument, and t's curves drive instrument t as every track's do.
export function tracksTiedToInstruments(song) {
    return song.tracks.length === song.instruments.length;
}

const NewTrack = Object.freeze({routed: false, instrument: 0, map: Object.freeze(new Array(CurveSlots).fill(0))});

// A new instrument of the row after the others; where each instrument has
// its track, it gets one too.
export function addInstrument(song, row) {
    const tied = tracksTiedToInstruments(song);
    let next = withInstruments(song, [...song.instruments, Object.freeze({values: Float32Array.from(row)})]);
    if (tied)
        next = addTrack(next);
    return next;
}

export function addTrack(song) {
    const tracks = [...song.tracks, NewTrack];
    const patterns = song.patterns.map((p) => Object.freeze({
        rows: p.rows,
        sections: Object.freeze([...p.sections, Object.freeze({curves: Object.freeze([]), cells: new Map()})]),
    }));
    return Object.freeze({...song, tracks: Object.freeze(tracks), patterns: Object.freeze(patterns)});
}

// Removes instrument i: cells that play it go, cells of later ones are
// renumbered; where each instrument has its track, track i goes with it
// (its cells and curves), and later tracks move up.
export function removeInstrument(song, i) {
    const tied = tracksTiedToInstruments(song);
    const instruments = song.instruments.filter((_, k) => k !== i);
    const renumber = (cell) => {
        if (cell.instrument === i)
            return null;
        return cell.instrument > i ? {...cell, instrument: cell.instrument - 1} : cell;
    };
    const patterns = song.patterns.map((p) => Object.freeze({
        rows: p.rows,
        sections: Object.freeze(p.sections.filter((_, t) => !tied || t !== i).map((section) => {
            const cells = new Map();
            for (const [row, cell] of section.cells) {
                const kept = renumber(cell);
                if (kept)
                    cells.set(row, Object.freeze(kept));
            }
            return Object.freeze({curves: section.curves, cells});
        })),
    }));
    const tracks = tied ? song.tracks.filter((_, t) => t !== i) : song.tracks;
    return Object.freeze({...song, instruments: Object.freeze(instruments), tracks: Object.freeze(tracks),
                          patterns: Object.freeze(patterns)});
}

// Track t's routing: whether its curves are applied, and the parameter each
// slot drives.
export function setRouting(song, t, routed, map) {
    const tracks = song.tracks.slice();
    tracks[t] = Object.freeze({routed, instrument: routed ? t : 0, map: Object.freeze(map.slice())});
    return Object.freeze({...song, tracks: Object.freeze(tracks)});
}

// The curves of track t in pattern p changed by change(curves) on a copy of
// their list; a curve is {slot, interpolate, length, points: [[row, value]]},
// its points in rising row order, each row once.
export function changeCurves(song, p, t, change) {
    const pattern = song.patterns[p];
    const curves = pattern.sections[t].curves.slice();
    change(curves);
    const sections = pattern.sections.slice();
    sections[t] = Object.freeze({
        curves: Object.freeze(curves.map((c) => Object.isFrozen(c) ? c : Object.freeze({
            ...c, points: Object.freeze(c.points.map((point) => Object.freeze([point[0], Math.fround(point[1])]))),
        }))),
        cells: pattern.sections[t].cells,
    });
    return replacePattern(song, p, {rows: pattern.rows, sections: Object.freeze(sections)});
}

// A curve's points with one at row set to value (added, or moved there).
export function withPoint(points, row, value) {
    const kept = points.filter(([r]) => r !== row);
    kept.push([row, value]);
    return kept.sort((a, b) => a[0] - b[0]);
}
