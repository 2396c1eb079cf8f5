// The editor's sounds and curves: the instrument panel, the pictures of the
// sound, presets, instruments added and removed, the automation lanes of the
// cursor's track and the recording of a control's moves into them. Every
// change is an edit of the page (undo, storage, the validator's checks);
// a control's value is heard at once through the worklet, and kept in the
// song when the control is let go.
import {CurveLanes} from "./curve-lanes.js";
import {InstrumentPanel, settingPart} from "./instrument-panel.js";
import {SoundPictures} from "./sound-pictures.js";
import {addInstrument, changeCurves, removeInstrument, setInstrumentRow, setInstrumentValue, setRouting} from "./song-model.js";

// A control's steps this close together are one edit to undo.
const AmendWithinMs = 1000;
// A new instrument starts as this library preset.
const NewInstrumentPreset = "pluck";

// A curve's value at a row, as the sequencer evaluates it: an exact point's
// value; else, linear, the line through the points around the row (the
// first segment going on backwards before the first point), held after the
// last; a step curve holds the last point's value (the first's before it).
// In float32, as the engine's Lerp.
export function curveValue(curve, row) {
    const points = curve.points;
    if (points.length === 0)
        return 0;
    for (const [r, v] of points) {
        if (r === row)
            return v;
        if (r > row)
            break;
    }
    let a = 0;
    while (a + 1 < points.length && points[a + 1][0] <= row)
        a++;
    if (curve.interpolate === 0 || a + 1 >= points.length)
        return points[a][1];
    const f = Math.fround;
    const [r0, v0] = points[a], [r1, v1] = points[a + 1];
    if (r1 === r0)
        return v0;
    return f(f(f(f(row - r0) * f(v1 - v0)) / f(r1 - r0)) + v0);
}

export class SoundEditor {
    constructor(page, ui) {
        this.page = page;
        this.ui = ui;
        this.instrument = 0;
        this.chosen = false;      // the panel's instrument chosen by hand, not by the cursor
        this.recording = false;
        this.pass = null;         // the recorded pass under way: {song, points: [{pattern, row, value}]}
        this.lastEdit = null;     // {label, at}: the last control edit, to amend
        this.resetRows = [];      // each instrument's row as opened or as its preset was loaded
        this.panel = new InstrumentPanel(ui.parameters, page.composer, {
            change: (parameter, value, final) => this.change(parameter, value, final),
            reset: (parameter) => this.reset(parameter),
            refused: (text) => page.say(`not done: ${text}`, true),
        });
        this.parameters = this.panel.parameters;
        this.constructed = this.parameters.map((p) => p.constructed);
        this.pictures = new SoundPictures(ui.pictures);
        this.lanes = new CurveLanes(ui.curves, {
            parameterNames: this.parameters.map((p) => p.name),
            routing: (routed, map) => this.edit(setRouting(page.song, page.editor.cursor.track, routed, map),
                                                "routing"),
            addCurve: () => this.addCurve(),
            removeCurve: (index) => this.editCurves((curves) => curves.splice(index, 1), "remove curve"),
            setCurve: (index, curve) => this.editCurves((curves) => { curves[index] = curve; }, "curve"),
            valuesOf: (index) => this.curveValues(index),
            settingText: (parameter, value) =>
                `${settingPart(page.composer.valueSetting(parameter, value))} ${this.parameters[parameter].unit}`,
            cursorRow: () => page.editor.cursor.row,
            refused: (text) => page.say(`not done: ${text}`, true),
        });
        this.listen();
        this.library = page.composer.library();
        for (const name of this.library)
            ui.presetChoice.appendChild(new Option(name, name));
    }

    listen() {
        const ui = this.ui;
        ui.instrumentChoice.addEventListener("change", () => {
            this.instrument = Number(ui.instrumentChoice.value);
            this.chosen = true;
            this.show();
        });
        ui.instrumentAdd.addEventListener("click", () => this.addInstrument(this.libraryRow(NewInstrumentPreset)));
        ui.instrumentDuplicate.addEventListener("click",
            () => this.addInstrument(this.page.song.instruments[this.instrument].values));
        ui.instrumentRemove.addEventListener("click", () => this.removeInstrument());
        ui.presetChoice.addEventListener("change", () => {
            const name = ui.presetChoice.value;
            ui.presetChoice.value = "";
            if (name)
                this.usePreset(this.page.composer.libraryPreset(name), `${name}.toml`);
        });
        ui.presetOpen.addEventListener("click", () => ui.presetFile.click());
        ui.presetFile.addEventListener("change", async () => {
            const file = ui.presetFile.files[0];
            ui.presetFile.value = "";
            if (file)
                await this.openPreset(file);
        });
        ui.presetSave.addEventListener("click", () => this.savePreset());
        ui.record.addEventListener("click", () => this.toggleRecording());
    }

    // --- what the page tells ---------------------------------------------------------

    // A new song opened: its instruments' rows are what a reset goes back to.
    songOpened() {
        this.resetRows = this.page.song.instruments.map((i) => Float32Array.from(i.values));
        this.instrument = 0;
        this.chosen = false;
        this.pass = null;
        this.songChanged();
    }

    // The song changed (an edit, an undo): the panel, pictures and lanes show it.
    songChanged() {
        const count = this.page.song.instruments.length;
        if (this.instrument >= count)
            this.instrument = Math.max(0, count - 1);
        while (this.resetRows.length < count)
            this.resetRows.push(Float32Array.from(this.page.song.instruments[this.resetRows.length].values));
        this.resetRows.length = count;
        this.showChoices();
        this.show();
    }

    // The cursor moved: unless one was chosen by hand, the panel shows the
    // instrument the cursor's track plays.
    cursorMoved() {
        if (this.chosen)
            return this.showLanes();
        const i = this.page.editor.currentInstrument();
        if (i !== this.instrument && i < this.page.song.instruments.length) {
            this.instrument = i;
            this.ui.instrumentChoice.value = String(i);
            this.show();
        } else {
            this.showLanes();
        }
    }

    onStatus(status) {
        if (status.scope)
            this.pictures.scope(status.scope, status.levels ? status.levels[this.instrument] : 0);
        if (this.pass && status.playing && !status.seeking)
            this.playingAt = {pattern: status.pattern, row: status.row};
    }

    // --- showing ------------------------------------------------------------------------

    showChoices() {
        const select = this.ui.instrumentChoice;
        const song = this.page.song;
        while (select.length > song.instruments.length)
            select.remove(select.length - 1);
        while (select.length < song.instruments.length)
            select.add(new Option("", String(select.length)));
        song.instruments.forEach((instrument, i) => {
            select.options[i].textContent = `${i}: ${this.nameOf(instrument.values) || `instrument ${i}`}`;
        });
        select.value = String(this.instrument);
    }

    // The library preset an instrument's row is, if any.
    nameOf(values) {
        if (!this.libraryRows)
            this.libraryRows = this.library.map((name) => [name, this.libraryRow(name)]);
        for (const [name, row] of this.libraryRows)
            if (row && row.length === values.length && row.every((v, k) => Object.is(v, values[k])))
                return name;
        return null;
    }

    libraryRow(name) {
        const r = this.page.composer.readPreset(this.page.composer.libraryPreset(name), `${name}.toml`);
        return r.row;
    }

    show() {
        const song = this.page.song;
        if (song.instruments.length === 0)
            return;
        this.panel.show(song.instruments[this.instrument].values);
        this.pictures.show(this.page.host.engine, this.instrument);
        if (this.page.output.connected)
            this.page.output.scope(this.instrument);
        this.showLanes();
    }

    showLanes() {
        const e = this.page.editor;
        this.lanes.show(this.page.song, e.pattern(), e.cursor.track);
    }

    curveValues(index) {
        const e = this.page.editor;
        const curve = this.page.song.patterns[e.pattern()].sections[e.cursor.track].curves[index];
        const values = [];
        for (let r = 0; r < e.rows(); r++)
            values.push(curveValue(curve, r));
        return values;
    }

    // --- edits --------------------------------------------------------------------------

    edit(song, label, amend = false) {
        const done = this.page.commit(song, this.page.title, label, {amend});
        if (done)
            this.page.say("");
        this.page.draw();
        return done;
    }

    // A control moved: heard at once; kept in the song when let go, several
    // steps of one control close together being one edit; while recording,
    // a control that a slot of the cursor's track drives writes its curve.
    change(parameter, value, final) {
        const page = this.page;
        if (page.output.connected)
            page.output.setParameter(this.instrument, parameter, value);
        if (this.recordable(parameter)) {
            this.record(parameter, value, final);
            return;
        }
        if (!final)
            return;
        const label = `${this.parameters[parameter].name} of instrument ${this.instrument}`;
        const now = performance.now();
        const amend = this.lastEdit !== null && this.lastEdit.label === label && now - this.lastEdit.at < AmendWithinMs &&
            page.history.lastLabel() === label;
        if (this.edit(setInstrumentValue(page.song, this.instrument, parameter, value, this.constructed), label, amend))
            this.lastEdit = {label, at: now};
        this.pictures.show(page.host.engine, this.instrument);
    }

    reset(parameter) {
        const row = this.resetRows[this.instrument];
        const value = parameter < row.length ? row[parameter] : this.constructed[parameter];
        this.lastEdit = null;
        this.change(parameter, value, true);
    }

    addInstrument(row) {
        if (!row)
            return;
        if (this.edit(addInstrument(this.page.song, row), "add instrument")) {
            this.instrument = this.page.song.instruments.length - 1;
            this.resetRows[this.instrument] = Float32Array.from(row);
            this.chosen = true;
            this.songChanged();
        }
    }

    removeInstrument() {
        const song = this.page.song;
        if (song.instruments.length <= 1)
            return this.page.say("not done: a song keeps one instrument at least", true);
        const i = this.instrument;
        if (this.edit(removeInstrument(song, i), "remove instrument")) {
            this.resetRows.splice(i, 1);
            this.songChanged();
        }
    }

    usePreset(text, name) {
        const r = this.page.composer.readPreset(text, name);
        if (r.error !== null)
            return this.page.say(r.error, true);
        if (this.edit(setInstrumentRow(this.page.song, this.instrument, r.row), `preset ${name}`)) {
            this.resetRows[this.instrument] = Float32Array.from(r.row);
            this.page.say(`Instrument ${this.instrument} is now ${name}.`);
            this.songChanged();
        }
    }

    async openPreset(file) {
        let text;
        try {
            text = await file.text();
        } catch (e) {
            return this.page.say(`${file.name}:0: cannot read the file (${e.message})`, true);
        }
        this.usePreset(text, file.name);
    }

    savePreset() {
        const page = this.page;
        const r = page.composer.writePreset(page.bytes, this.instrument, page.sourceName);
        if (r.error !== null)
            return page.say(`not saved: ${r.error}`, true);
        page.download(r.bytes, `instrument-${this.instrument}.toml`, "application/toml");
        page.say(`Saved instrument-${this.instrument}.toml.` + (r.warnings.length ? ` ${r.warnings.join("; ")}` : ""));
    }

    // --- curves -------------------------------------------------------------------------

    editCurves(change, label) {
        const e = this.page.editor;
        this.edit(changeCurves(this.page.song, e.pattern(), e.cursor.track, change), label);
    }

    // A curve on the first slot the track's curves leave free in this
    // pattern, one point at row 0 with the value the parameter it drives
    // has now.
    addCurve() {
        const song = this.page.song, e = this.page.editor, t = e.cursor.track;
        const curves = song.patterns[e.pattern()].sections[t].curves;
        const used = new Set(curves.map((c) => c.slot));
        let slot = 0;
        while (slot < 14 && used.has(slot))
            slot++;
        if (slot >= 14)
            return this.page.say("not done: the track's curves use every slot in this pattern", true);
        const parameter = song.tracks[t].map[slot];
        const row = t < song.instruments.length ? song.instruments[t].values : [];
        const value = parameter < row.length ? row[parameter] : this.constructed[parameter] ?? 0;
        this.editCurves((list) => list.push({slot, interpolate: 1, length: song.patterns[e.pattern()].rows,
                                             points: [[0, value]]}), "add curve");
    }

    // --- recording moves ------------------------------------------------------------------

    toggleRecording() {
        this.recording = !this.recording;
        this.ui.record.setAttribute("aria-pressed", String(this.recording));
        this.page.say(this.recording ? "Recording: moves of a control the cursor's track's curves drive are written into them while the song plays."
                                     : "");
    }

    // Whether a move of the parameter goes into a curve: recording, playing,
    // and a slot of the cursor's track driving it on the instrument of the
    // track's index (curves of track t drive instrument t).
    recordable(parameter) {
        const page = this.page;
        const t = page.editor.cursor.track;
        const track = page.song.tracks[t];
        return this.recording && page.position.playing && !page.position.seeking && this.instrument === t &&
            track && track.routed && track.map.includes(parameter);
    }

    // A move while recording: a point at the row playing, where the value
    // changed; the pass is one edit once the control is let go.
    record(parameter, value, final) {
        const page = this.page;
        const t = page.editor.cursor.track;
        const slot = page.song.tracks[t].map.indexOf(parameter);
        const at = this.playingAt || {pattern: page.position.pattern, row: page.position.row};
        if (!this.pass)
            this.pass = {song: page.song, points: [], last: null};
        const pass = this.pass;
        if (pass.last === null || pass.last.value !== Math.fround(value) || pass.last.pattern !== at.pattern) {
            pass.song = writePoint(pass.song, at.pattern, t, slot, at.row, Math.fround(value));
            pass.points.push({pattern: at.pattern, track: t, slot, row: at.row, value: Math.fround(value)});
            pass.last = {pattern: at.pattern, value: Math.fround(value)};
        }
        if (final) {
            const song = pass.song;
            this.lastRecorded = pass.points;
            this.pass = null;
            this.edit(song, "recorded moves");
        }
    }
}

// The song with a point at (row, value) in the curve of slot in pattern p's
// track t (a new curve there, step-free, if it has none).
function writePoint(song, p, t, slot, row, value) {
    return changeCurves(song, p, t, (curves) => {
        const k = curves.findIndex((c) => c.slot === slot);
        if (k < 0) {
            curves.push({slot, interpolate: 1, length: song.patterns[p].rows, points: [[row, value]]});
            return;
        }
        const points = curves[k].points.filter(([r]) => r !== row);
        points.push([row, value]);
        points.sort((a, b) => a[0] - b[0]);
        curves[k] = {...curves[k], points};
    });
}
