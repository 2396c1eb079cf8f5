// The audio thread's side of the player page: the song synthesised block by
// block as the audio graph asks for it, and a recorder that captures what
// the player node produces. Runs in an AudioWorkletGlobalScope, loaded after
// engine.js in the same module (the page joins the two), so TarveluneEngine is
// a global here.
//
// Nothing in process() allocates: the engine renders straight into the
// output's channel arrays, and the levels go into one array made with the
// song. Only the status messages, about 20 a second, make objects.

// Frames of silent rendering a seek may do in one process() call. The engine
// renders a few hundred times faster than real time, so this is well under a
// millisecond of the block's 2.9 ms.
const SeekSliceFrames = 8192;
// The page hears where the song is about every 50 ms.
const StatusEveryFrames = Math.round(sampleRate / 20);
// A clock for the render time, finer than Date's where the scope has one.
const now = typeof performance !== "undefined" && performance.now ? () => performance.now() : () => Date.now();

class TarvelunePlayer extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.engine = new TarveluneEngine(o.wasm);
        this.playing = false;
        this.seeking = false;
        this.ended = false;
        this.sinceStatus = 0;
        this.busyMs = 0;        // time spent rendering, summed over the calls below
        this.renderCalls = 0;   // process() calls that rendered song frames
        this.firstSent = false;
        this.useSong(o.song);
        if (o.startOrder > 0)
            this.seek(o.startOrder);
        this.playing = !!o.playing;
        this.port.onmessage = (e) => this.onMessage(e.data);
    }

    // The song is checked by the page before it is sent, so a failure here
    // means the two engines disagree; it is reported, and the old song stays.
    useSong(song) {
        let error = null;
        if (song.bytes)
            error = this.engine.load(song.bytes);
        else if (song.element)
            error = this.engine.loadSongElement(song.element);
        else
            this.engine.loadBuiltIn();
        if (error === null) {
            this.levels = new Float32Array(this.engine.channelCount);
            this.ended = false;
            this.seeking = false;
        }
        return error;
    }

    seek(order) {
        this.engine.seekToOrder(order);
        this.seeking = true;
        this.ended = false;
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
            this.seek(m.order);
            break;
        case "load": {
            const error = this.useSong(m.song);
            this.port.postMessage({type: "loaded", error});
            break;
        }
        }
        this.sendStatus();
    }

    sendStatus() {
        this.sinceStatus = 0;
        const p = this.engine.position();
        if (!this.seeking)
            this.engine.channelLevels(this.levels);
        this.port.postMessage({
            type: "status",
            frame: p.frame, order: p.order, pattern: p.pattern, row: p.row,
            playing: this.playing, seeking: this.seeking, ended: this.ended,
            levels: this.levels.slice(),
            busyMs: this.busyMs, renderCalls: this.renderCalls,
        });
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0], right = out[1];
        const frames = left.length;
        if (this.seeking) {
            // Silence until the engine stands at the new place.
            left.fill(0);
            right.fill(0);
            if (this.engine.seekStep(SeekSliceFrames)) {
                this.seeking = false;
                this.sendStatus();
            }
            return true;
        }
        if (!this.playing || this.ended) {
            left.fill(0);
            right.fill(0);
        } else {
            const start = now();
            const written = this.engine.render(left, right, frames);
            this.busyMs += now() - start;
            this.renderCalls++;
            if (written < frames) {
                left.fill(0, written);
                right.fill(0, written);
            }
            if (!this.firstSent) {
                this.firstSent = true;
                this.port.postMessage({type: "first", time: currentTime});
            }
            if (written === 0) {
                this.ended = true;
                this.playing = false;
                this.sendStatus();
                return true;
            }
        }
        this.sinceStatus += frames;
        if (this.sinceStatus >= StatusEveryFrames)
            this.sendStatus();
        return true;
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
