// The editor page: a song written in a pattern grid and heard as it is
// typed. The song lives here as a model (song-model.js) that every edit
// replaces whole; each new song is checked by the page's engine (the
// validator's limits are the editor's), kept in the browser's storage and,
// while the song plays, handed to the AudioWorklet's engine, which goes on
// from where it is with the new song.
import {AudioOutput, SampleRate} from "./audio-output.js";
import {openEngineHost} from "./engine-host.js";
import {openComposer} from "./composer-host.js";
import {KeyTable} from "./editor-keys.js";
import {History} from "./edit-history.js";
import {installEditorHooks} from "./editor-hooks.js";
import {formatTime} from "./player-view.js";
import {PatternEditor} from "./pattern-editor.js";
import {Grid} from "./pattern-grid.js";
import {MidiKeyboard} from "./midi-input.js";
import {MaxStreamBytes, fileSong, watchDrops, watchOpenButton} from "./song-files.js";
import {linkFragment, songOfFragment} from "./song-link.js";
import {bytesOf, floatsOf, parse, write, withoutTracks, insertPosition, deletePosition, setPosition, addPattern, clonePattern, deleteUnusedPatterns, setPatternRows, setTiming} from "./song-model.js";
import {SongStore, sameBytes} from "./song-store.js";
import {SoundEditor} from "./sound-editor.js";

// How long typing may go on before the song is written to the browser's
// storage: every edit is kept, but a burst of them in one write.
const KeepAfterMs = 150;
// How long typing may go on before the packed program is measured: packing
// compresses the whole song.
const SizePause = 250;

class EditorPage {
    constructor(ui, address) {
        this.ui = ui;
        this.host = null;            // the engine host, once compiled
        this.composer = null;        // the composer's module, once compiled
        this.store = null;           // the browser's storage, or null
        this.history = null;         // {song, title} states
        this.editor = null;          // the pattern editor on the current song
        this.bytes = null;           // the current song's stream
        this.openedBytes = null;     // the stream as opened or last saved to a file
        this.muted = new Set();      // tracks left out of playback
        this.soloed = new Set();
        this.follow = true;
        this.position = {frame: 0, order: 0, pattern: 0, row: 0, playing: false, seeking: false, ended: false};
        this.playingSince = 0;       // performance.now() when play was asked for
        this.keepTimer = 0;
        this.sizeTimer = 0;          // the packed program measured after a pause
        this.sounding = new Map();   // piano key code or MIDI key -> the note it sounds
        this.lastKey = null;         // {note, dateMs} of the last piano key, for timing
        this.sounds = null;          // the instrument panel and the curves, once the composer is up
        this.sourceName = "";        // the song's file as songtool would name it (a preset's heading says it)
        this.output = new AudioOutput({onStatus: (m) => this.onStatus(m), onProblem: (text) => this.say(text, true),
                                       latencyHint: 0});
        this.grid = new Grid(ui.grid);
        this.midi = new MidiKeyboard((e) => this.onMidiNote(e));
        this.ready = this.start(address).catch((e) => this.say(`cannot start the editor: ${e.message}`, true));
    }

    say(text, isError) {
        this.ui.message.textContent = text;
        this.ui.message.classList.toggle("error", !!isError);
    }

    async start(address) {
        [this.host, this.composer, this.store] = await Promise.all([openEngineHost(), openComposer(),
                                                                    SongStore.open()]);
        this.sounds = new SoundEditor(this, this.ui);
        const first = await this.firstSong(address);
        this.sourceName = first.name;
        this.useSong(first.bytes, first.title, first.note, first.error);
        // The song asked for is the working song now: a reload opens it, not
        // another new one or the link again.
        if (address.search || address.hash) {
            try {
                history.replaceState(null, "", address.pathname);
            } catch (e) {
                // A page from file:// may not rename itself; a reload then asks again.
            }
        }
        this.listen();
        this.output.prepare().catch(() => {});
        this.midi.start().catch(() => {});
        this.ui.grid.focus();
    }

    // The song the address asks for (?new, or #song= a link), else the
    // working song kept in the browser, else the built-in one. A song that
    // replaces the working one puts it among the recent songs first.
    async firstSong(address) {
        const working = this.store ? await this.store.working().catch(() => undefined) : undefined;
        const keepWorking = async () => {
            if (working && this.store)
                await this.store.remember(working.bytes, working.title, working.name).catch(() => {});
        };
        if (address.searchParams.has("new")) {
            await keepWorking();
            const bytes = this.composer.newSong();
            this.host.engine.load(bytes);
            return {bytes, title: "", note: "A new song.", name: "new song"};
        }
        // A link that cannot be opened says why, and the working song opens.
        let refused = "";
        const linked = await songOfFragment(address.hash, MaxStreamBytes);
        if (linked) {
            const error = linked.error || this.host.engine.load(linked.bytes);
            if (error === null) {
                await keepWorking();
                return {bytes: streamOf(this.host.engine), title: this.host.engine.title,
                        note: "The song of the link.", name: "linked song"};
            }
            refused = `the link's song: ${error}`;
        }
        if (working && this.host.engine.load(working.bytes) === null)
            return {bytes: working.bytes, title: working.title || "", note: refused, error: refused !== "",
                    name: working.name || "working song"};
        this.host.engine.loadBuiltIn();
        return {bytes: streamOf(this.host.engine), title: "", note: refused, error: refused !== "",
                name: "embedded song"};
    }

    // A checked stream becomes the song edited, with nothing to undo.
    useSong(bytes, title, note, isError) {
        const song = parse(floatsOf(bytes));
        this.history = new History({song, title});
        this.editor = this.editor || new PatternEditor(song);
        this.editor.setSong(song);
        this.editor.setPosition(0);
        this.editor.moveTo(0, 0, 0);
        this.openedBytes = bytes;
        this.muted.clear();
        this.soloed.clear();
        this.songChanged(bytes, title);
        this.sounds.songOpened();
        this.say(note || "", !!isError);
        this.stop();
    }

    get song() { return this.history.state.song; }
    get title() { return this.history.state.title; }

    // --- edits -------------------------------------------------------------------

    // A new state, if the engine takes its song: kept for undo, stored,
    // and heard from the first row the output has not rendered yet.
    commit(song, title, label, {amend = false} = {}) {
        const bytes = song === this.song ? this.bytes : bytesOf(write(song));
        // An edit that changes nothing (a cleared empty cell) leaves nothing to undo.
        if (title === this.title && sameBytes(bytes, this.bytes))
            return true;
        if (song !== this.song) {
            const error = this.host.engine.load(bytes);
            // A song the engine refuses leaves it holding the last one.
            if (error !== null) {
                this.say(`not done: ${error}`, true);
                return false;
            }
        }
        if (amend)
            this.history.amend({song, title});
        else
            this.history.push({song, title}, label);
        this.editor.setSong(song);
        this.songChanged(bytes, title);
        return true;
    }

    applyEdit(edit) {
        if (this.commit(edit.song, this.title, edit.label)) {
            if (edit.after)
                edit.after();
            this.say("");
        }
        this.draw();
    }

    undo() { this.travel(() => this.history.undo(), "undone"); }
    redo() { this.travel(() => this.history.redo(), "redone"); }

    travel(step, what) {
        const label = step();
        if (label === null) {
            this.say(`nothing to be ${what}`);
            return;
        }
        const bytes = bytesOf(write(this.song));
        this.host.engine.load(bytes);
        this.editor.setSong(this.song);
        this.songChanged(bytes, this.title);
        this.say(`${label} ${what}`);
        this.draw();
    }

    songChanged(bytes, title) {
        this.bytes = bytes;
        this.ui.title.value = title;
        document.title = title ? `${title} - tarvelune editor` : "tarvelune editor";
        this.scheduleKeep();
        if (this.output.connected)
            this.output.update(this.playbackBytes());
        this.showSettings();
        this.showOrder();
        this.showSize();
        if (this.sounds)
            this.sounds.songChanged();
        this.draw();
    }

    // The song as it plays: without the tracks muted, or all but the soloed.
    playbackBytes() {
        const left = new Set();
        for (let t = 0; t < this.song.tracks.length; t++)
            if (this.muted.has(t) || (this.soloed.size > 0 && !this.soloed.has(t)))
                left.add(t);
        return left.size === 0 ? this.bytes : bytesOf(write(withoutTracks(this.song, left)));
    }

    scheduleKeep() {
        if (!this.store)
            return;
        clearTimeout(this.keepTimer);
        const bytes = this.bytes, title = this.title;
        this.keepTimer = setTimeout(() => {
            this.keepTimer = 0;
            this.store.keepWorking(bytes, title, this.sourceName).catch((e) => this.say(`cannot keep the song in this browser: ${e.message}`, true));
        }, KeepAfterMs);
    }

    // Whether the song differs from the file it was opened from or last saved to.
    unsaved() {
        return !sameBytes(this.bytes, this.openedBytes);
    }

    // --- keys ----------------------------------------------------------------------

    listen() {
        const ui = this.ui;
        document.addEventListener("keydown", (e) => this.onKeyDown(e));
        document.addEventListener("keyup", (e) => this.onKeyUp(e));
        ui.grid.addEventListener("mousedown", (e) => this.onGridMouse(e));
        ui.grid.addEventListener("wheel", (e) => {
            e.preventDefault();
            this.editor.moveTo(this.editor.cursor.row + Math.sign(e.deltaY) * 4, this.editor.cursor.track);
            this.draw();
        }, {passive: false});
        new ResizeObserver(() => this.draw(true)).observe(ui.grid);
        const click = (id, action) => ui[id].addEventListener("click", () => {
            action();
            this.draw();
        });
        click("playSong", () => this.playSong());
        click("playRow", () => this.playFromRow());
        click("loop", () => this.loopPattern());
        click("stop", () => this.stop());
        ui.follow.addEventListener("change", () => { this.follow = ui.follow.checked; });
        click("octaveDown", () => this.editor.key("BracketLeft"));
        click("octaveUp", () => this.editor.key("BracketRight"));
        click("stepDown", () => this.editor.key("Minus"));
        click("stepUp", () => this.editor.key("Equal"));
        click("mode", () => this.editor.key("Escape"));
        click("saveStream", () => this.saveStream());
        click("savePage", () => this.savePage());
        click("saveProgram", () => this.saveProgram());
        click("saveMidi", () => this.saveMidi());
        click("copyLink", () => this.copyLink());
        click("newSong", () => this.newSong());
        click("helpButton", () => {
            ui.help.hidden = !ui.help.hidden;
            ui.helpButton.setAttribute("aria-expanded", String(!ui.help.hidden));
        });
        click("orderInsert", () => this.orderEdit("insert"));
        click("orderDuplicate", () => this.orderEdit("duplicate"));
        click("orderDelete", () => this.orderEdit("delete"));
        click("orderPatternDown", () => this.orderEdit("pattern-down"));
        click("orderPatternUp", () => this.orderEdit("pattern-up"));
        click("patternNew", () => this.patternEdit("new"));
        click("patternClone", () => this.patternEdit("clone"));
        click("patternDeleteUnused", () => this.patternEdit("delete-unused"));
        ui.patternRows.addEventListener("change", () => this.setting("rows", ui.patternRows));
        ui.tempo.addEventListener("change", () => this.setting("tempo", ui.tempo));
        ui.rowsPerBeat.addEventListener("change", () => this.setting("rowsPerBeat", ui.rowsPerBeat));
        ui.title.addEventListener("change", () => this.setTitle(ui.title.value));
        ui.recent.addEventListener("change", () => this.openRecent(ui.recent.value));
        ui.recent.addEventListener("focus", () => this.showRecent());
        watchOpenButton(ui.open, ui.file, (file) => this.openFile(file));
        // A preset dropped goes to the panel's instrument; any other file is a song.
        watchDrops(document.body, (file) => (/\.toml$/i.test(file.name) ? this.sounds.openPreset(file) : this.openFile(file)),
                   (over) => { ui.dropzone.hidden = !over; });
        window.addEventListener("beforeunload", (e) => {
            if (this.history && this.unsaved()) {
                e.preventDefault();
                e.returnValue = "";
            }
        });
        this.showKeys();
        this.showRecent();
    }

    onKeyDown(e) {
        const ctrl = e.ctrlKey || e.metaKey;
        const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement;
        // The page's own meaning of these keys, wherever the focus is.
        if (ctrl && !e.altKey && (e.code === "KeyS" || (!typing && (e.code === "KeyZ" || e.code === "KeyY")))) {
            e.preventDefault();
            if (e.repeat)
                return;
            if (e.code === "KeyS")
                this.saveStream();
            else if (e.code === "KeyY" || e.shiftKey)
                this.redo();
            else
                this.undo();
            return;
        }
        if (e.target !== this.ui.grid || !this.editor)
            return;
        // A held piano key repeats nothing: one note per press.
        if (e.repeat && this.sounding.has(e.code)) {
            e.preventDefault();
            return;
        }
        const r = this.editor.key(e.code, {shift: e.shiftKey, ctrl, alt: e.altKey});
        if (r === null)
            return;
        e.preventDefault();
        if (r.play !== undefined) {
            // When the key went down, on the clock the worklet reports on.
            this.lastKey = {note: r.play, dateMs: performance.timeOrigin + e.timeStamp};
            this.sound(e.code, r.play, -1);
        }
        if (r.edit)
            this.applyEdit(r.edit);
        if (r.refused)
            this.say(`not done: ${r.refused}`, true);
        if (r.action)
            this.action(r.action);
        this.sounds.cursorMoved();
        this.draw();
    }

    onKeyUp(e) {
        if (this.sounding.has(e.code))
            this.silence(e.code);
    }

    action(name) {
        switch (name) {
        case "undo": return this.undo();
        case "redo": return this.redo();
        case "save": return this.saveStream();
        case "play-song": return this.playSong();
        case "play-from-row": return this.playFromRow();
        case "loop-pattern": return this.loopPattern();
        case "stop-or-play-from-row": return this.position.playing ? this.stop() : this.playFromRow();
        case "follow":
            this.follow = !this.follow;
            this.ui.follow.checked = this.follow;
            return;
        case "record": return this.sounds.toggleRecording();
        case "mute": return this.toggleMute(this.editor.cursor.track);
        case "solo": return this.toggleSolo(this.editor.cursor.track);
        }
    }

    onGridMouse(e) {
        const box = this.ui.grid.getBoundingClientRect();
        const hit = this.grid.hit(e.clientX - box.left, e.clientY - box.top, this.editor.rows(), this.editor.tracks());
        if (hit)
            this.editor.moveTo(hit.row, hit.track, hit.field, e.shiftKey);
        this.sounds.cursorMoved();
        this.ui.grid.focus();
        e.preventDefault();
        this.draw();
    }

    // --- sound -----------------------------------------------------------------------

    // A note on the instrument the cursor's track plays, heard at once.
    sound(key, note, velocity) {
        this.silence(key);
        this.sounding.set(key, note);
        const instrument = this.editor.currentInstrument();
        // Sent before the key's edit is worked out, when the output runs.
        if (this.output.connected && this.output.graph.context.state === "running") {
            this.output.preview(instrument, note, velocity);
            return;
        }
        this.ensureOutput().then(() => this.output.preview(instrument, note, velocity))
            .catch((e) => this.say(e.message, true));
    }

    silence(key) {
        const note = this.sounding.get(key);
        if (note === undefined)
            return;
        this.sounding.delete(key);
        if (this.output.connected)
            this.output.previewOff(note);
    }

    // MIDI velocity 1 to 126 is the stream's, 127 full velocity, as songtool
    // import-midi takes them.
    onMidiNote({on, key, velocity}) {
        const note = key - 12;
        const code = `midi-${key}`;
        if (!on) {
            this.silence(code);
            if (this.sounding.size === 0 && this.editor.edit && this.lastMidiNote === key)
                this.applyEdit(this.editor.enterRelease());
            return;
        }
        if (note < 0 || note > 127)
            return;
        this.lastMidiNote = key;
        this.sound(code, note, velocity);
        const edit = this.editor.enterNote(note, velocity >= 127 ? 128 : velocity);
        if (edit)
            this.applyEdit(edit);
    }

    async ensureOutput() {
        if (!this.output.connected) {
            await this.output.connect(this.host.module, {bytes: this.playbackBytes()}, 0, {playing: false});
            this.output.onStatus = (m) => this.onStatus(m);
        }
        await this.output.resume();
    }

    async playSong() {
        await this.startAt(0, -1);
    }

    async playFromRow() {
        const order = this.editor.position;
        await this.startAt(this.host.engine.orderStarts[order] + this.editor.cursor.row * this.host.engine.samplesPerRow, -1);
    }

    async loopPattern() {
        const order = this.editor.position;
        await this.startAt(this.host.engine.orderStarts[order], order);
    }

    async startAt(frame, loopOrder) {
        try {
            this.playingSince = performance.now();
            await this.ensureOutput();
            this.output.playFrom(frame, loopOrder, this.playbackBytes());
            this.position.playing = true;
        } catch (e) {
            this.say(e.message, true);
        }
        this.showPosition();
    }

    stop() {
        if (this.output.connected)
            this.output.pause();
        this.position.playing = false;
        this.showPosition();
        this.draw();
    }

    onStatus(status) {
        Object.assign(this.position, status);
        if (this.sounds)
            this.sounds.onStatus(status);
        if (this.follow && this.position.playing && !this.position.seeking) {
            const order = this.position.order;
            if (order !== this.editor.position && order < this.song.order.length)
                this.editor.setPosition(order);
        }
        this.showPosition();
        this.draw();
    }

    toggleMute(t) {
        if (!this.muted.delete(t))
            this.muted.add(t);
        this.playbackChanged();
    }

    toggleSolo(t) {
        if (!this.soloed.delete(t))
            this.soloed.add(t);
        this.playbackChanged();
    }

    playbackChanged() {
        if (this.output.connected)
            this.output.update(this.playbackBytes());
        this.draw();
    }

    // --- order list, patterns and settings ------------------------------------------

    orderEdit(kind) {
        const at = this.editor.position;
        const song = this.song;
        const pattern = song.order[at];
        let next = song, to = at;
        if (kind === "insert") {
            next = insertPosition(song, at + 1, pattern);
            to = at + 1;
        } else if (kind === "duplicate") {
            next = clonePattern(song, pattern);
            next = insertPosition(next, at + 1, next.patterns.length - 1);
            to = at + 1;
        } else if (kind === "delete") {
            if (song.order.length <= 1)
                return this.say("not done: a song plays one order position at least", true);
            next = deletePosition(song, at);
            to = Math.min(at, next.order.length - 1);
        } else {
            const p = pattern + (kind === "pattern-up" ? 1 : -1);
            if (p < 0 || p >= song.patterns.length)
                return this.say(`not done: the song has patterns 0 to ${song.patterns.length - 1}`, true);
            next = setPosition(song, at, p);
        }
        if (this.commit(next, this.title, `order ${kind}`)) {
            this.editor.setPosition(to);
            this.say("");
        }
        this.draw();
    }

    patternEdit(kind) {
        const at = this.editor.position;
        const song = this.song;
        let next = song;
        if (kind === "new")
            next = setPosition(addPattern(song, song.patterns[song.order[at]].rows), at, song.patterns.length);
        else if (kind === "clone")
            next = setPosition(clonePattern(song, song.order[at]), at, song.patterns.length);
        else
            next = deleteUnusedPatterns(song);
        if (next === song)
            return this.say("every pattern is played");
        if (this.commit(next, this.title, `pattern ${kind}`))
            this.say("");
        this.draw();
    }

    setting(kind, input) {
        const value = Number(input.value);
        if (!Number.isInteger(value) || value < 1) {
            this.say(`not done: ${kind === "rows" ? "a pattern's rows" : kind === "tempo" ? "the tempo" : "rows per beat"} must be a whole number from 1`, true);
            this.showSettings();
            return;
        }
        const song = this.song;
        const next = kind === "rows" ? setPatternRows(song, song.order[this.editor.position], value)
            : setTiming(song, {[kind]: value});
        if (!this.commit(next, this.title, kind === "rows" ? "pattern rows" : kind))
            this.showSettings();
        else
            this.say("");
    }

    setTitle(text) {
        const problem = titleProblem(text);
        if (problem) {
            this.say(`not done: ${problem}`, true);
            this.ui.title.value = this.title;
            return;
        }
        if (text !== this.title)
            this.commit(this.song, text, "title");
    }

    // --- files ------------------------------------------------------------------------

    // A file opened or dropped: a song file, or a MIDI file through the
    // importer songtool uses. One that cannot be opened says why and leaves
    // the song edited as it is.
    async openFile(file) {
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (e) {
            return this.say(`${file.name}: cannot read the file (${e.message})`, true);
        }
        let stream = null, title = "", note = `Opened ${file.name}.`;
        if (isMidi(bytes)) {
            const imported = this.composer.importMidi(bytes);
            if (imported.error !== null)
                return this.say(`${file.name}: ${imported.error}`, true);
            stream = imported.stream;
            if (imported.warnings.length > 0)
                note += ` ${imported.warnings.join("; ")}.`;
        }
        const {error} = fileSong(this.host.engine, stream || bytes, file.name);
        if (error !== null)
            return this.say(error, true);
        if (!stream) {
            stream = streamOf(this.host.engine);
            title = this.host.engine.title;
        }
        await this.replaceWorking();
        this.sourceName = file.name;
        this.useSong(stream, title || file.name.replace(/\.[^.]*$/, "").replace(/[^\x20-\x7e]/g, "").slice(0, 250), note);
    }

    // The working song goes to the recent songs before another replaces it.
    async replaceWorking() {
        if (this.store && this.bytes)
            await this.store.remember(this.bytes, this.title, this.sourceName).catch(() => {});
        this.showRecent();
    }

    async newSong() {
        await this.replaceWorking();
        const bytes = this.composer.newSong();
        this.host.engine.load(bytes);
        this.sourceName = "new song";
        this.useSong(bytes, "", "A new song.");
    }

    async showRecent() {
        if (!this.store)
            return;
        const list = await this.store.recent().catch(() => []);
        this.recent = list;
        const select = this.ui.recent;
        select.length = 1;
        list.forEach((entry, i) => {
            const option = document.createElement("option");
            option.value = String(i);
            option.textContent = `${entry.title || "untitled"} (${new Date(entry.kept).toLocaleString()})`;
            select.appendChild(option);
        });
    }

    async openRecent(index) {
        this.ui.recent.value = "";
        const entry = this.recent && this.recent[Number(index)];
        if (!entry)
            return;
        const error = this.host.engine.load(entry.bytes);
        if (error !== null)
            return this.say(`that song cannot be opened: ${error}`, true);
        await this.replaceWorking();
        this.sourceName = entry.name || "recent song";
        this.useSong(entry.bytes, entry.title, `Opened ${entry.title || "the recent song"}.`);
        this.ui.grid.focus();
    }

    // A save goes through the validator first: a song that would not pass
    // songtool check is not written.
    checkedBytes() {
        const error = this.host.engine.load(this.bytes);
        if (error !== null) {
            this.say(`not saved: ${error}`, true);
            return null;
        }
        return this.bytes;
    }

    fileName(extension) {
        const base = this.title.replace(/[\\/:*?"<>|]/g, "").trim() || "song";
        return base + extension;
    }

    download(bytes, name, type) {
        download(bytes, name, type);
    }

    saveStream() {
        const bytes = this.checkedBytes();
        if (bytes === null)
            return;
        download(bytes, this.fileName(".f32"), "application/octet-stream");
        this.openedBytes = bytes;
        this.say(`Saved ${this.fileName(".f32")}.`);
    }

    saveWith(make, extension, type) {
        const bytes = this.checkedBytes();
        if (bytes === null)
            return;
        const made = make(bytes);
        if (made.error !== null)
            return this.say(`not saved: ${made.error}`, true);
        download(made.bytes, this.fileName(extension), type);
        this.say(`Saved ${this.fileName(extension)}.`);
    }

    savePage() { this.saveWith((b) => this.composer.packPage(b, this.title), ".html", "text/html"); }
    saveProgram() { this.saveWith((b) => this.composer.packProgram(b, this.title), ".exe", "application/vnd.microsoft.portable-executable"); }
    saveMidi() { this.saveWith((b) => this.composer.exportMidi(b), ".mid", "audio/midi"); }

    async copyLink() {
        const bytes = this.checkedBytes();
        if (bytes === null)
            return;
        const url = new URL(location.href);
        url.search = "";
        url.hash = await linkFragment(bytes);
        this.link = url.href;
        try {
            await navigator.clipboard.writeText(url.href);
            this.say(`The link is on the clipboard (${url.href.length} characters).`);
        } catch (e) {
            this.say(`The link (the clipboard refused it): ${url.href}`);
        }
    }

    // --- what the page shows ------------------------------------------------------------

    showKeys() {
        const table = this.ui.keyTable;
        for (const [keys, what] of KeyTable) {
            const row = table.insertRow();
            row.insertCell().textContent = keys;
            row.insertCell().textContent = what;
        }
    }

    showSettings() {
        const song = this.song, ui = this.ui;
        const p = song.order[this.editor.position];
        ui.patternNumber.textContent = String(p);
        ui.patternRows.value = String(song.patterns[p].rows);
        ui.tempo.value = String(song.timing.tempo);
        ui.rowsPerBeat.value = String(song.timing.rowsPerBeat);
        ui.octave.textContent = `octave ${this.editor.octave}`;
        ui.step.textContent = `step ${this.editor.step}`;
        ui.mode.textContent = this.editor.edit ? "EDIT" : "PLAY";
        ui.mode.classList.toggle("on", this.editor.edit);
    }

    showOrder() {
        const list = this.ui.order;
        const song = this.song;
        while (list.children.length > song.order.length)
            list.lastChild.remove();
        while (list.children.length < song.order.length) {
            const item = document.createElement("li");
            const button = document.createElement("button");
            button.type = "button";
            const index = list.children.length;
            button.addEventListener("click", () => {
                this.editor.setPosition(index);
                this.draw();
                this.ui.grid.focus();
            });
            item.appendChild(button);
            list.appendChild(item);
        }
        song.order.forEach((p, i) => {
            const button = list.children[i].firstChild;
            button.textContent = `${String(i).padStart(3, "0")}  pattern ${String(p).padStart(3, "0")}`;
        });
    }

    // The packed program's size comes from packing it (the song travels
    // compressed), so it waits for a pause in the typing.
    showSize() {
        const bytes = this.bytes;
        const floats = bytes.length / 4;
        const text = (compressed, packed) => `${floats.toLocaleString("en")} floats · ${compressed} deflated · ` +
            `Windows program ${packed}`;
        this.ui.size.textContent = text("…", "…");
        clearTimeout(this.sizeTimer);
        this.sizeTimer = setTimeout(async () => {
            const compressed = await deflatedSize(bytes);
            if (bytes !== this.bytes)
                return;
            const made = this.composer.packProgram(bytes, this.title);
            const packed = made.bytes ? `${made.bytes.length.toLocaleString("en")} bytes` : "not packed";
            this.ui.size.textContent = text(`${compressed.toLocaleString("en")} bytes`, packed);
        }, SizePause);
    }

    showPosition() {
        const p = this.position, engine = this.host && this.host.engine;
        const length = engine ? engine.lengthFrames : 0;
        this.ui.time.textContent = `${formatTime(p.frame)} / ${formatTime(length)}`;
        this.ui.position.textContent = `order ${p.order} · pattern ${p.pattern} · row ${p.row}`;
        for (const [i, item] of [...this.ui.order.children].entries())
            item.firstChild.classList.toggle("playing", p.playing && i === p.order);
    }

    // The grid and what goes with the cursor, at the next frame.
    draw(resized) {
        if (resized)
            this.resized = true;
        if (this.drawPending || !this.editor)
            return;
        this.drawPending = true;
        requestAnimationFrame(() => {
            this.drawPending = false;
            if (this.resized) {
                this.grid.resize();
                this.resized = false;
            }
            this.paint();
        });
    }

    paint() {
        const e = this.editor;
        const playingHere = this.position.playing && this.position.order === e.position;
        const centre = this.follow && playingHere;
        this.grid.scrollTo(centre ? this.position.row : e.cursor.row, e.cursor.track, e.rows(), e.tracks(), centre);
        this.grid.draw({song: this.song, pattern: e.pattern(), cursor: e.cursor, selection: e.selection,
                        playingRow: playingHere ? this.position.row : -1, edit: e.edit});
        this.showHeaders();
        this.showSettings();
        for (const [i, item] of [...this.ui.order.children].entries())
            item.firstChild.classList.toggle("current", i === e.position);
    }

    showHeaders() {
        const box = this.ui.headers;
        const first = this.grid.firstTrack;
        const count = Math.min(this.editor.tracks() - first, this.grid.visibleTracks());
        while (box.children.length > count)
            box.lastChild.remove();
        while (box.children.length < count) {
            const header = document.createElement("div");
            header.className = "track-header";
            const name = document.createElement("span");
            name.className = "name";
            const mute = document.createElement("button");
            mute.type = "button";
            mute.textContent = "M";
            mute.title = "mute (\\)";
            const solo = document.createElement("button");
            solo.type = "button";
            solo.textContent = "S";
            solo.title = "solo (Shift+\\)";
            header.append(name, mute, solo);
            mute.addEventListener("click", () => this.toggleMute(Number(header.dataset.track)));
            solo.addEventListener("click", () => this.toggleSolo(Number(header.dataset.track)));
            box.appendChild(header);
        }
        for (let i = 0; i < count; i++) {
            const t = first + i;
            const header = box.children[i];
            header.dataset.track = String(t);
            header.style.left = `${this.grid.trackX(t)}px`;
            header.firstChild.textContent = `track ${t}`;
            header.classList.toggle("muted", this.muted.has(t));
            header.children[1].classList.toggle("on", this.muted.has(t));
            header.children[2].classList.toggle("on", this.soloed.has(t));
        }
    }
}

// The stream a loaded file carries (a packed player's or page's song, or
// the file itself), as the page's engine read it.
function streamOf(engine) {
    return engine.stream();
}

function isMidi(bytes) {
    return bytes.length >= 4 && bytes[0] === 0x4d && bytes[1] === 0x54 && bytes[2] === 0x68 && bytes[3] === 0x64;
}

// What a packed player's console title may be: printable ASCII, at most
// 250 characters (empty: the player's own).
function titleProblem(text) {
    if (text.length > 250)
        return "the title is longer than the 250 characters a console title may have";
    if (/[^\x20-\x7e]/.test(text))
        return "the title is not printable text (ASCII letters, digits, spaces and punctuation)";
    return null;
}

async function deflatedSize(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
    return (await new Response(stream).arrayBuffer()).byteLength;
}

function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

const $ = (id) => document.getElementById(id);
const ui = {
    title: $("song-title"), newSong: $("new-song"), open: $("open"), file: $("file"), recent: $("recent"),
    playSong: $("play-song"), playRow: $("play-row"), loop: $("loop"), stop: $("stop"), follow: $("follow"),
    time: $("time"), position: $("position"), octaveDown: $("octave-down"), octave: $("octave"),
    octaveUp: $("octave-up"), stepDown: $("step-down"), step: $("step"), stepUp: $("step-up"), mode: $("mode"),
    saveStream: $("save-stream"), savePage: $("save-page"), saveProgram: $("save-program"),
    saveMidi: $("save-midi"), copyLink: $("copy-link"), size: $("size"), helpButton: $("help-button"),
    message: $("message"), order: $("order"), orderInsert: $("order-insert"), orderDuplicate: $("order-duplicate"),
    orderDelete: $("order-delete"), orderPatternDown: $("order-pattern-down"), orderPatternUp: $("order-pattern-up"),
    patternNumber: $("pattern-number"), patternRows: $("pattern-rows"), patternNew: $("pattern-new"),
    patternClone: $("pattern-clone"), patternDeleteUnused: $("pattern-delete-unused"), tempo: $("tempo"),
    rowsPerBeat: $("rows-per-beat"), headers: $("track-headers"), grid: $("grid"), help: $("help"),
    keyTable: $("key-table"), dropzone: $("dropzone"), curves: $("curves"),
    instrumentChoice: $("instrument-choice"), instrumentAdd: $("instrument-add"),
    instrumentDuplicate: $("instrument-duplicate"), instrumentRemove: $("instrument-remove"),
    presetChoice: $("preset-choice"), presetOpen: $("preset-open"), presetFile: $("preset-file"),
    presetSave: $("preset-save"), record: $("record"), pictures: $("pictures"), parameters: $("parameters"),
};
installEditorHooks(new EditorPage(ui, new URL(location.href)));
