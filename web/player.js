// The player page: the song the page carries (or the built-in one) checked by
// the page's engine, played by the AudioWorklet's, and shown as it plays.
// Served from web/ (scripts/web) the page loads its modules and fetches
// engine.js, worklet.js and tarvelune.wasm; assembled into one file
// (web/assemble.py) it finds them inlined, and the modules joined in one
// script.
import {AudioOutput} from "./audio-output.js";
import {openEngineHost} from "./engine-host.js";
import {PlayerView} from "./player-view.js";
import {MaxStreamBytes, fileSong, pageSong, readSongFile} from "./song-files.js";
import {songOfFragment} from "./song-link.js";
import {installTestHooks} from "./test-hooks.js";

const noLevels = new Float32Array(0);

class PlayerPage {
    // songText: the text of the page's song element.
    constructor(ui, songText, recordSeconds) {
        this.host = null;        // the engine host, once compiled
        this.song = null;        // the Song that plays, once one is checked
        this.startOrder = 0;     // where play starts before the output is connected
        this.starting = null;    // the promise of startOutput while it runs
        // Where the song is, as the worklet last said or a seek will make it.
        this.position = {frame: 0, order: 0, pattern: 0, row: 0, playing: false, seeking: false, ended: false,
                         levels: noLevels};
        this.output = new AudioOutput({recordSeconds, onStatus: (m) => this.onStatus(m),
                                       onProblem: (text) => this.view.say(text, true)});
        this.view = new PlayerView(ui, {
            togglePlay: () => this.togglePlay(),
            seek: (order) => this.seekTo(order),
            step: (delta) => this.seekTo(this.position.order + delta),
            prepareAudio: () => { if (this.song) this.output.prepare(); },
            openFile: (file) => this.openFile(file),
        });
        this.ready = this.start(songText).catch((e) => this.view.say(`cannot start the player: ${e.message}`, true));
    }

    async start(songText) {
        this.host = await openEngineHost();
        const {song, error} = pageSong(this.host.engine, songText);
        if (error !== null) {
            this.view.say(error, true);
            return;
        }
        // A song shared by a link (#song=) plays instead of the page's own,
        // after the same checks as a file; one that fails says why.
        const linked = await songOfFragment(location.hash, MaxStreamBytes);
        const shared = linked && (linked.error ? {song: null, error: `the link's song: ${linked.error}`}
                                               : fileSong(this.host.engine, linked.bytes, "the link's song"));
        if (shared && shared.error !== null)
            this.view.say(shared.error, true);
        this.showSong(shared && shared.song ? shared.song : song);
        this.view.enablePlay();
        // The audio output opened now, while the listener reads the page:
        // making the context is the slow step (the browser starts its audio
        // service). A failure shows when play is pressed.
        this.output.prepare().catch(() => {});
        if (this.output.recordFrames > 0)
            this.togglePlay();
    }

    // song: checked already, and held by the page's engine.
    showSong(song) {
        const engine = this.host.engine;
        this.song = song;
        this.view.showSong(engine, song.name);
        Object.assign(this.position, {frame: 0, order: 0, pattern: engine.orderPatterns[0] || 0, row: 0, ended: false});
        this.view.showPosition(this.position);
    }

    async openFile(file) {
        if (!this.host)
            return;
        const {song, error} = await readSongFile(this.host.engine, file);
        if (error !== null) {
            this.view.say(error, true);
            return;
        }
        this.startOrder = 0;
        this.showSong(song);
        if (this.output.connected)
            this.output.load(song.source);
        this.view.say(`Loaded ${song.name}.`);
    }

    async togglePlay() {
        if (!this.song)
            return;
        if (!this.output.connected) {
            if (this.starting)
                return;
            this.starting = this.startOutput().catch((e) => this.view.say(e.message, true));
            await this.starting;
            this.starting = null;
            this.view.showPosition(this.position);
            return;
        }
        this.position.playing = !this.position.playing;
        if (this.position.playing)
            this.output.play();
        else
            this.output.pause();
        this.view.showPosition(this.position);
    }

    async startOutput() {
        await this.output.connect(this.host.module, this.song.source, this.startOrder);
        this.position.playing = true;
        await this.output.resume();
        this.view.startDrawing(this.output.analyser);
    }

    seekTo(order) {
        if (!this.song)
            return;
        const engine = this.host.engine, count = engine.orderPatterns.length;
        if (count === 0)
            return;
        order = Math.max(0, Math.min(count - 1, order));
        if (this.output.connected)
            this.output.seek(order);
        else
            this.startOrder = order;
        // Shown at once; the worklet's next status confirms it.
        Object.assign(this.position, {frame: engine.orderStarts[order] ?? engine.lengthFrames, order,
                                      pattern: engine.orderPatterns[order], row: 0, ended: false});
        this.view.showPosition(this.position);
    }

    onStatus(status) {
        Object.assign(this.position, status);
        // A status sent while seeking has no position: the one the seek goes
        // to stays shown, and the meters fall.
        if (status.seeking)
            this.position.levels = noLevels;
        this.view.showPosition(this.position);
    }
}

const $ = (id) => document.getElementById(id);
// The one-file page (its files inlined) has no editor beside it.
if (document.querySelector("script[data-file]"))
    $("to-editor").remove();
const ui = {
    title: $("title"), source: $("source"), play: $("play"), time: $("time"),
    position: $("position"), open: $("open"), file: $("file"), message: $("message"),
    meters: $("meters"), spectrogram: $("spectrogram"), strip: $("strip"),
    progress: $("progress"), dropzone: $("dropzone"),
};
// ?record=SECONDS: the recording hook starts playing at load and records.
const recordSeconds = Number(new URLSearchParams(location.search).get("record")) || 0;
installTestHooks(new PlayerPage(ui, $("tarvelune-song").textContent, recordSeconds));
