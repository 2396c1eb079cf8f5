// The audio output of the player page and the editor: an AudioContext at
// 44,100 Hz, the AudioWorklet node that synthesises the song on the audio
// thread (worklet.js, with engine.js before it in one module), the messages
// to and from it (the editor's too: a song updated while it plays, played
// from a frame with an order position looped, preview notes, an
// instrument's parameter changed as it sounds, a scope on one voice), the
// recorder that tests capture what it plays with, and the figures a
// benchmark reads.
import {fileText} from "./page-files.js";

export const SampleRate = 44100;
// What the audio graph asks of the worklet at a time, in frames: not the
// engine's 20 ms block, which it hands out in such slices.
export const RenderQuantum = 128;
const BudgetMs = 1000 * RenderQuantum / SampleRate;   // 2.9 ms
const OutputGain = 0.95;                               // the players' output level
const SoundedKept = 64;                                // preview notes' first sounds kept

export class AudioOutput {
    // recordSeconds > 0 records the first that many seconds the worklet
    // plays. onStatus(m) hears the worklet's status: playing, seeking and
    // ended, and, except while it seeks, frame, order, pattern, row, the
    // channels' levels (each instrument's peak since the last status) and,
    // with a scope chosen, scopeInstrument and scope (its voice's last 1024
    // samples, a Float32Array). onProblem(text) hears a failure on the audio
    // thread, one line. latencyHint: the AudioContext's ("interactive" for a
    // listener; 0, the least the browser gives, for an editor whose keys
    // must be heard at once).
    constructor({recordSeconds = 0, onStatus, onProblem, latencyHint = "interactive"}) {
        this.recordFrames = Math.round(recordSeconds * SampleRate);
        this.latencyHint = latencyHint;
        this.onStatus = onStatus;
        this.onProblem = onProblem;
        // Fetched at once, so that play has less to wait for; a failure
        // shows when play is pressed.
        this.workletSource = Promise.all([fileText("engine.js"), fileText("worklet.js")])
            .then(([engine, worklet]) => engine + "\n" + worklet);
        this.workletSource.catch(() => {});
        this.contextReady = null;   // the promise of prepare()
        this.graph = null;          // {context, node, analyser, recorder} once connected
        this.moves = 0;             // seeks and loads sent, each numbered
        this.requestedAt = 0;       // performance.now() when connect was called
        this.firstSoundMs = null;
        this.timed = null;          // resolves the pending time()
        this.timingAsked = null;    // resolves the pending timing()
        this.recording = null;      // {left, right} once the recorder is done
        // What a recorder starts once it hears the player: the song, for a
        // recording asked for at construction.
        this.recordStart = () => this.play();
        // Messages to the player held while a recorder does not hear it yet,
        // so that the recording holds all they make it play; null otherwise.
        this.held = null;
        this.lastUpdate = null;     // {frame}: where the last update was first heard
        // {instrument, parameter, frame, songFrame} of the last parameter
        // change: the context frame (the worklet's currentFrame) and the song
        // frame from which it is heard.
        this.lastApplied = null;
        this.updates = 0;           // updates and plays sent, each numbered: a reply to an older one is stale
        // The last preview notes' first sounds, {note, frame, dateMs}: the
        // song frame (the worklet's currentFrame) and Date.now() of the
        // quantum that first played each.
        this.sounded = [];
    }

    get connected() {
        return this.graph !== null;
    }

    // What the worklet plays, for a display to analyse; null until connected.
    get analyser() {
        return this.graph && this.graph.analyser;
    }

    // The context with the worklet's module loaded, opened once. Worth
    // calling before play is pressed: opening the output is the slowest
    // step, and a context made before a gesture waits, suspended, for
    // resume(). A failure is one line, and the next call tries again.
    prepare() {
        if (this.contextReady === null) {
            this.contextReady = this.openContext();
            this.contextReady.catch(() => { this.contextReady = null; });
        }
        return this.contextReady;
    }

    async openContext() {
        let context;
        try {
            context = new AudioContext({sampleRate: SampleRate, latencyHint: this.latencyHint});
        } catch (e) {
            throw new Error(`this browser will not play at ${SampleRate} Hz: ${e.message}`);
        }
        try {
            if (context.sampleRate !== SampleRate)
                throw new Error(`this browser plays at ${context.sampleRate} Hz, not ${SampleRate} Hz`);
            if (!context.audioWorklet)
                throw new Error("this browser has no AudioWorklet");
            // A data: URL, since a page from file:// may load neither a file
            // nor a blob: URL as a worklet module.
            await context.audioWorklet.addModule("data:text/javascript;charset=utf-8," +
                                                 encodeURIComponent(await this.workletSource));
        } catch (e) {
            context.close();
            throw e;
        }
        return context;
    }

    // The worklet's node on the prepared context, playing song (a Song's
    // source) from order position startOrder on an engine made from wasm
    // (a WebAssembly.Module), or with playing false only standing there
    // until played (previews sound meanwhile); then resume().
    async connect(wasm, song, startOrder, {playing = true} = {}) {
        this.requestedAt = performance.now();
        const context = await this.prepare();
        const recording = this.recordFrames > 0;
        const node = new AudioWorkletNode(context, "tarvelune-player", {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
            processorOptions: {wasm, song, playing: playing && !recording, startOrder},
        });
        node.port.onmessage = (e) => this.onPlayerMessage(e.data);
        node.onprocessorerror = () => this.onProblem("the audio thread stopped with an error");
        const gain = new GainNode(context, {gain: OutputGain});
        node.connect(gain).connect(context.destination);
        const analyser = new AnalyserNode(context, {fftSize: 2048, smoothingTimeConstant: 0,
                                                   minDecibels: -100, maxDecibels: -15});
        node.connect(analyser);
        const recorder = recording ? this.connectRecorder(context, node, this.recordStart) : null;
        this.graph = {context, node, analyser, recorder};
    }

    // Records the next `seconds` of what the player plays, as the ?record=
    // hook does, and calls start() once the recorder hears the player, so
    // that the recording holds the first frame start makes it play.
    // Unconnected, start() is called at once to connect it: what it asks of
    // the player waits until the recorder hears it.
    record(seconds, start) {
        this.recordFrames = Math.round(seconds * SampleRate);
        this.recording = null;
        if (this.graph) {
            this.graph.recorder = this.connectRecorder(this.graph.context, this.graph.node, start);
            return;
        }
        this.recordStart = () => {};
        start();
    }

    connectRecorder(context, node, onLive) {
        const recorder = new AudioWorkletNode(context, "tarvelune-recorder", {
            numberOfInputs: 1, numberOfOutputs: 0, channelCount: 2,
            channelCountMode: "explicit", channelInterpretation: "discrete",
            processorOptions: {frames: this.recordFrames},
        });
        // A node's connections take effect a few blocks after connect():
        // until the recorder hears the player, what the player is asked waits.
        this.held = [];
        recorder.port.onmessage = (e) => {
            if (e.data.type === "live") {
                const held = this.held;
                this.held = null;
                for (const message of held)
                    node.port.postMessage(message);
                onLive();
            } else {
                this.recording = e.data;
            }
        };
        node.connect(recorder);
        return recorder;
    }

    // To the player, or held while a recorder does not hear it yet.
    post(message) {
        if (this.held !== null)
            this.held.push(message);
        else
            this.graph.node.port.postMessage(message);
    }

    async resume() {
        const context = this.graph.context;
        if (context.state !== "running")
            await context.resume();
    }

    play() {
        this.post({type: "play"});
    }

    pause() {
        this.post({type: "pause"});
    }

    seek(order) {
        this.post({type: "seek", order, move: ++this.moves});
    }

    // song: a Song's source, checked already by the page's engine.
    load(song) {
        this.post({type: "load", song, move: ++this.moves});
    }

    // bytes (a stream, checked already by the page's engine) replace the song
    // as it plays: heard from the first frame not yet rendered, which the
    // worklet reports and lastUpdate keeps.
    update(bytes) {
        this.post({type: "update", bytes, id: ++this.updates});
    }

    // bytes as the song from its start, rendered silently up to frame (a
    // slice a quantum, as a seek), loopOrder looped (-1: none), and played.
    playFrom(frame, loopOrder, bytes) {
        this.lastUpdate = null;
        ++this.updates;
        this.post({type: "playFrom", frame, loopOrder, bytes, move: ++this.moves});
    }

    // A note on instrument of the song (velocity 0 to 128, -1 full), outside
    // the song, sounding from the worklet's next quantum, playing or not.
    preview(instrument, note, velocity) {
        this.post({type: "preview", instrument, note, velocity});
    }

    previewOff(note) {
        this.post({type: "previewOff", note});
    }

    // Sets parameter (0 to 34) of instrument to the normalised value on the
    // song's voice, from the worklet's next quantum, a note sounding or not,
    // and on the preview voices playing the instrument (engine.js's
    // setParameter); lastApplied tells from which frame. Send the edited
    // song too (update) once the edit is done: a seek or load plays the
    // song's rows.
    setParameter(instrument, parameter, value) {
        this.post({type: "setParameter", instrument, parameter, value});
    }

    // The instrument whose voice the statuses show as a scope (-1: none).
    scope(instrument) {
        this.post({type: "scope", instrument});
    }

    onPlayerMessage(m) {
        if (m.type === "status") {
            // One sent before the worklet had the last seek or load would
            // put the page back where the song was.
            const {type, move, ...status} = m;
            if (move === this.moves)
                this.onStatus(status);
        } else if (m.type === "timed") {
            if (this.timed)
                this.timed(m);
            this.timed = null;
        } else if (m.type === "first") {
            if (this.firstSoundMs === null && this.requestedAt > 0) {
                const c = this.graph.context;
                this.firstSoundMs = performance.now() - this.requestedAt +
                                    1000 * ((c.baseLatency || 0) + (c.outputLatency || 0));
            }
        } else if (m.type === "loaded" && m.error !== null) {
            this.onProblem(`the audio thread refused the song: ${m.error}`);
        } else if (m.type === "updated") {
            if (m.error === null && m.id === this.updates)
                this.lastUpdate = {frame: m.frame};
            else
                this.onProblem(`the audio thread refused the song: ${m.error}`);
        } else if (m.type === "applied") {
            if (m.frame !== null)
                this.lastApplied = {instrument: m.instrument, parameter: m.parameter, frame: m.frame,
                                    songFrame: m.songFrame};
        } else if (m.type === "sounded") {
            this.sounded.push({note: m.note, frame: m.frame, dateMs: m.dateMs});
            if (this.sounded.length > SoundedKept)
                this.sounded.shift();
        } else if (m.type === "timing") {
            if (this.timingAsked)
                this.timingAsked({longestMs: m.longestMs, meanMs: m.meanMs, calls: m.calls, overMs: m.overMs,
                                  clock: m.clock});
            this.timingAsked = null;
        }
    }

    // How long the first sound took to reach the output after connect.
    stats() {
        const c = this.graph && this.graph.context;
        return {firstSoundMs: this.firstSoundMs, baseLatency: c ? c.baseLatency : null,
                outputLatency: c ? c.outputLatency : null};
    }

    // The song's render time per render quantum on the audio thread, against
    // the quantum's 2.9 ms; what plays glitches while it is measured.
    time() {
        return new Promise((resolve) => {
            this.timed = (m) => resolve({blocks: m.blocks, averageMs: m.ms / m.blocks, budgetMs: BudgetMs,
                                         budgetPercent: 100 * m.ms / m.blocks / BudgetMs});
            this.post({type: "time"});
        });
    }

    // process()'s own time on the audio thread since connect, for a
    // benchmark: {longestMs, meanMs, calls, clock}, clock naming the clock
    // the worklet measured with (performance.now, or Date.now where its
    // scope has no finer one).
    timing() {
        return new Promise((resolve) => {
            this.timingAsked = resolve;
            this.post({type: "timing"});
        });
    }
}
