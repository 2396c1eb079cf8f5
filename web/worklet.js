// The audio thread's side of the player page and the editor: the song
// synthesised block by block as the audio graph asks for it, replaced while
// it plays, looped, an instrument's parameter changed as it sounds, one
// voice watched by a scope, and preview notes over it; and a recorder that
// captures what the player node produces. Runs in an
// AudioWorkletGlobalScope, loaded after engine.js in the same module (the
// page joins the two), so TarveluneEngine is a global here.
//
// process() makes no arrays of its own: the engine copies its samples
// straight into the output's channel arrays, and the levels go into one array
// made with the song, the scope's samples into one made with the node. Only
// the messages, the status about 20 a second, a preview note's first sound
// and a parameter change's first quantum, make objects.

// What the audio graph asks for at a time, in frames, and the engine's own
// block (20 ms), which it renders whole and hands out in such slices.
const RenderQuantum = 128;
const BlockFrames = 882;

// A seek renders the song silently from its start up to the order position,
// a slice per process() call, sized to take about SeekSliceMs of the render
// quantum's 2.9 ms. Where the scope has no clock finer than Date's
// milliseconds (as in Chromium), the slice stays at its start: 160 ms of
// song, which an engine rendering 100 times faster than real time does in
// 1.6 ms.
const SeekSliceMs = 1.2;
const SeekSliceStart = 8 * BlockFrames;
const SeekSliceMost = 64 * BlockFrames;
// The page hears where the song is about every 50 ms.
const StatusEveryFrames = Math.round(sampleRate / 20);
// The best clock the scope has: Chromium's worklet scope has no performance,
// so there it is Date's milliseconds.
const fineClock = typeof performance !== "undefined" && typeof performance.now === "function";
const now = fineClock ? () => performance.now() : () => Date.now();
const clockName = fineClock ? "performance.now" : "Date.now";

// song: {bytes} of a file, {element} the text of a page's song element, or
// neither for the built-in song. Null, or the engine's reason.
function loadSong(engine, song) {
    if (song.bytes)
        return engine.load(song.bytes);
    if (song.element)
        return engine.loadSongElement(song.element);
    engine.loadBuiltIn();
    return null;
}

// The browser compiles a module's functions when they are first called: a
// song and a preview rendered once, on an engine of their own, while the
// node is made, so that no process() call pays for it.
function warmUp(wasm) {
    const engine = new TarveluneEngine(wasm);
    engine.loadBuiltIn();
    const left = new Float32Array(RenderQuantum), right = new Float32Array(RenderQuantum);
    engine.preview(0, 48, -1);
    engine.render(left, right, RenderQuantum);
    engine.previewOff(48);
}

class TarvelunePlayer extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.wasm = o.wasm;
        this.engine = new TarveluneEngine(o.wasm);
        this.playing = false;
        this.seeking = false;
        this.ended = false;
        this.sinceStatus = 0;
        this.firstSent = false;
        this.seekSlice = SeekSliceStart;
        // The number of the page's last seek or load acted on, in every
        // status: a status sent before it is about the old place.
        this.move = 0;
        // Preview notes started since the last process(), which reports
        // them once they sound.
        this.started = [];
        // Parameters changed since the last process(), which reports the
        // context frame each is heard from.
        this.applied = [];
        // The instrument whose voice the statuses show (-1: none), kept
        // across loads, and where its samples go.
        this.scopeInstrument = -1;
        this.scopeSamples = new Float32Array(1024);
        // process()'s own time since the node was made.
        this.longestMs = 0;
        this.totalMs = 0;
        this.calls = 0;
        this.overMs = 0;
        this.useSong(o.song);
        if (o.startOrder > 0)
            this.seek(o.startOrder);
        this.playing = !!o.playing;
        this.port.onmessage = (e) => this.onMessage(e.data);
        warmUp(o.wasm);
    }

    // The song is checked by the page before it is sent, so a failure here
    // means the two engines disagree; it is reported, and the old song stays.
    useSong(song) {
        const error = loadSong(this.engine, song);
        if (error === null) {
            this.song = song;
            this.levels = new Float32Array(this.engine.channelCount);
            this.ended = false;
            this.seeking = false;
            this.engine.scopeInstrument(this.scopeInstrument);
        }
        return error;
    }

    // A parameter of an instrument, heard from the next quantum (or, when the
    // block playing came from before an update, from the next block): the
    // frames until then are counted at message time, from the song's next
    // frame, and turned into a context frame by the quantum that plays next.
    setParameter(m) {
        const songFrame = this.engine.setParameter(m.instrument, m.parameter, m.value);
        const sounding = this.playing && !this.seeking && !this.ended;
        const ahead = songFrame !== null && sounding ? songFrame - this.engine.position().frame : 0;
        this.applied.push({instrument: m.instrument, parameter: m.parameter, songFrame, ahead});
    }

    seek(order) {
        this.engine.seekToOrder(order);
        this.seeking = true;
        this.ended = false;
    }

    // The song of bytes from its start, silently rendered up to frame (a
    // slice per process() call, as a seek), loopOrder looped (-1: none), and
    // played.
    playFrom(m) {
        const error = this.useSong({bytes: m.bytes});
        if (error !== null) {
            this.port.postMessage({type: "loaded", error});
            return;
        }
        this.engine.seekToFrame(Math.max(0, m.frame));
        this.engine.loopOrder(m.loopOrder);
        this.seeking = true;
        this.playing = true;
    }

    // The song replaced as it plays; the page hears from which frame.
    update(bytes, id) {
        const error = this.engine.update(bytes);
        if (error === null) {
            this.song = {bytes};
            if (this.levels.length !== this.engine.channelCount)
                this.levels = new Float32Array(this.engine.channelCount);
        }
        this.port.postMessage({type: "updated", id, frame: error === null ? this.engine.updatedFrame : null, error});
    }

    onMessage(m) {
        switch (m.type) {
        case "play":
            if (this.ended && !this.seeking)
                this.seek(0);
            this.playing = true;
            break;
        case "pause":
            this.playing = false;
            break;
        case "seek":
            this.move = m.move;
            this.seek(m.order);
            break;
        case "load": {
            this.move = m.move;
            const error = this.useSong(m.song);
            this.port.postMessage({type: "loaded", error});
            break;
        }
        case "playFrom":
            this.move = m.move;
            this.playFrom(m);
            break;
        case "update":
            this.update(m.bytes, m.id);
            break;
        case "preview":
            if (this.engine.preview(m.instrument, m.note, m.velocity))
                this.started.push(m.note);
            return;
        case "previewOff":
            this.engine.previewOff(m.note);
            return;
        case "setParameter":
            this.setParameter(m);
            return;
        case "scope":
            if (this.engine.scopeInstrument(m.instrument))
                this.scopeInstrument = m.instrument;
            return;
        case "time":
            this.timeRenders();
            return;
        case "timing":
            this.port.postMessage({type: "timing", longestMs: this.longestMs,
                                   meanMs: this.calls > 0 ? this.totalMs / this.calls : 0,
                                   calls: this.calls, overMs: this.overMs, clock: clockName});
            return;
        }
        this.sendStatus();
    }

    // For tests: the render time per render quantum on this thread, as
    // process() renders them, over the whole song at once (the scope may have
    // only Date's milliseconds, too coarse for one quantum), on an engine of
    // its own so that playback stays where it is. Holds the thread for the
    // whole measurement, a glitch in what plays.
    timeRenders() {
        const e = new TarveluneEngine(this.wasm);
        loadSong(e, this.song);
        const left = new Float32Array(RenderQuantum), right = new Float32Array(RenderQuantum);
        let blocks = 0;
        const start = now();
        while (e.render(left, right, RenderQuantum) > 0)
            blocks++;
        this.port.postMessage({type: "timed", blocks, ms: now() - start});
    }

    // While a seek renders its way to the order position, the page keeps
    // showing where it goes rather than where the silent render is.
    sendStatus() {
        this.sinceStatus = 0;
        const status = {type: "status", move: this.move, playing: this.playing, seeking: this.seeking,
                        ended: this.ended};
        if (!this.seeking) {
            const p = this.engine.position();
            status.frame = p.frame;
            status.order = p.order;
            status.pattern = p.pattern;
            status.row = p.row;
            status.levels = this.engine.channelLevels(this.levels).slice();
            if (this.scopeInstrument >= 0) {
                status.scopeInstrument = this.scopeInstrument;
                status.scope = this.engine.scope(this.scopeSamples);
            }
        }
        this.port.postMessage(status);
    }

    process(inputs, outputs) {
        const started = now();
        const out = outputs[0];
        this.render(out[0], out[1]);
        // A preview note started by a message sounds from this quantum on.
        for (const note of this.started)
            this.port.postMessage({type: "sounded", note, frame: currentFrame, dateMs: Date.now()});
        this.started.length = 0;
        for (const a of this.applied)
            this.port.postMessage({type: "applied", instrument: a.instrument, parameter: a.parameter,
                                   frame: a.songFrame === null ? null : currentFrame + a.ahead,
                                   songFrame: a.songFrame});
        this.applied.length = 0;
        const ms = now() - started;
        this.longestMs = Math.max(this.longestMs, ms);
        this.totalMs += ms;
        this.calls++;
        // With a clock of whole milliseconds a call is seen as 1 whenever
        // it spans a tick: one seen as 2 or more took a millisecond at least.
        if (ms >= 2)
            this.overMs++;
        return true;
    }

    // The song, or silence while it seeks, is paused or has ended; the
    // preview voices over either.
    render(left, right) {
        const frames = left.length;
        if (this.seeking) {
            // Silence until the engine stands at the new place.
            this.engine.renderPreview(left, right, frames);
            const start = now();
            const done = this.engine.seekStep(this.seekSlice);
            if (fineClock) {
                const ms = now() - start;
                const scaled = ms > 0 ? Math.round(this.seekSlice * SeekSliceMs / ms) : SeekSliceMost;
                this.seekSlice = Math.max(BlockFrames, Math.min(SeekSliceMost, scaled, 2 * this.seekSlice));
            }
            if (done) {
                this.seeking = false;
                this.sendStatus();
            }
            return;
        }
        if (!this.playing || this.ended) {
            this.engine.renderPreview(left, right, frames);
        } else {
            // The frames after the song's end are silence, or the previews.
            const written = this.engine.render(left, right, frames);
            if (!this.firstSent) {
                this.firstSent = true;
                this.port.postMessage({type: "first"});
            }
            if (written === 0) {
                this.ended = true;
                this.playing = false;
                this.sendStatus();
                return;
            }
        }
        this.sinceStatus += frames;
        if (this.sinceStatus >= StatusEveryFrames)
            this.sendStatus();
    }
}

// Captures `frames` frames of its input for tests, from the first block in
// which the input is connected, and then sends them to the page at once (the
// arrays themselves, not copies). It tells the page when its input is live:
// a node's connections take effect a few blocks after connect(), and the
// page starts the song only then, so that the capture holds its first frame.
class TarveluneRecorder extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const frames = options.processorOptions.frames;
        this.left = new Float32Array(frames);
        this.right = new Float32Array(frames);
        this.at = 0;
        this.live = false;
    }

    process(inputs) {
        const input = inputs[0];
        if (this.left === null)
            return false;
        if (input.length < 2)
            return true;
        if (!this.live) {
            this.live = true;
            this.port.postMessage({type: "live"});
        }
        const at = this.at;
        const count = Math.min(input[0].length, this.left.length - at);
        const l = input[0], r = input[1];
        for (let i = 0; i < count; i++) {
            this.left[at + i] = l[i];
            this.right[at + i] = r[i];
        }
        this.at = at + count;
        if (this.at === this.left.length) {
            this.port.postMessage({type: "done", left: this.left, right: this.right},
                                  [this.left.buffer, this.right.buffer]);
            this.left = this.right = null;
            return false;
        }
        return true;
    }
}

registerProcessor("tarvelune-player", TarvelunePlayer);
registerProcessor("tarvelune-recorder", TarveluneRecorder);
