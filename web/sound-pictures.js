// Pictures of an instrument's sound from the engine's own figures (the
// page's engine, holding the song): its amplitude and pitch envelopes as
// shapes in time, the filter's and equaliser's magnitude response over
// frequency, one cycle of each oscillator, and while it plays a scope and a
// peak meter of its voice. What was drawn stays in `data`, for tests.

// Where the response is drawn: 20 Hz to 20 kHz, a point every few pixels.
export const ResponsePoints = 240;
const LowestHz = 20;
const HighestHz = 20000;
export const CycleSamples = 256;

export function responseFrequencies() {
    const out = new Float32Array(ResponsePoints);
    for (let i = 0; i < ResponsePoints; i++)
        out[i] = LowestHz * Math.pow(HighestHz / LowestHz, i / (ResponsePoints - 1));
    return out;
}

export class SoundPictures {
    constructor(box) {
        this.box = box;
        this.canvases = {};
        for (const [name, title, wide] of [["amp", "amplitude envelope", false], ["pitch", "pitch envelope", false],
                                          ["response", "filter and equaliser", true],
                                          ["osc1", "oscillator 1", false], ["osc2", "oscillator 2", false],
                                          ["scope", "the voice playing", true]]) {
            const canvas = document.createElement("canvas");
            canvas.title = title;
            canvas.setAttribute("aria-label", title);
            if (wide)
                canvas.className = "wide";
            this.canvases[name] = canvas;
            box.appendChild(canvas);
        }
        this.frequencies = responseFrequencies();
        this.data = null;
    }

    // The pictures of instrument i of the song the engine holds.
    show(engine, i) {
        const data = {
            instrument: i,
            amp: engine.envelopePoints(i, 0),
            pitch: engine.envelopePoints(i, 1),
            frequencies: Array.from(this.frequencies),
            response: Array.from(engine.responseAt(i, this.frequencies)),
            osc1: Array.from(engine.oscillatorCycle(i, 1, CycleSamples)),
            osc2: Array.from(engine.oscillatorCycle(i, 2, CycleSamples)),
        };
        this.data = data;
        this.envelope(this.canvases.amp, data.amp);
        this.envelope(this.canvases.pitch, data.pitch);
        this.curve(this.canvases.response, data.response.map((m) => 20 * Math.log10(Math.max(m, 1e-6))), -48, 24,
                   true);
        this.curve(this.canvases.osc1, data.osc1, -1.1, 1.1, false);
        this.curve(this.canvases.osc2, data.osc2, -1.1, 1.1, false);
    }

    // A scope of the voice's last samples and its peak, while it plays.
    scope(samples, peak) {
        const canvas = this.canvases.scope;
        const c = fit(canvas);
        const w = canvas.width, h = canvas.height;
        c.fillStyle = "#10141a";
        c.fillRect(0, 0, w, h);
        if (samples && samples.length > 1) {
            c.strokeStyle = "#a0e0a0";
            c.beginPath();
            for (let k = 0; k < samples.length; k++) {
                const x = k * w / (samples.length - 1), y = h / 2 - Math.max(-1, Math.min(1, samples[k])) * h / 2;
                if (k === 0)
                    c.moveTo(x, y);
                else
                    c.lineTo(x, y);
            }
            c.stroke();
        }
        const level = Math.max(0, Math.min(1, (20 * Math.log10(Math.max(peak || 0, 1e-5)) + 48) / 48));
        c.fillStyle = level > 0.95 ? "#ff6b6b" : "#f0a040";
        c.fillRect(w - 8, h * (1 - level), 6, h * level);
    }

    // The breakpoints joined by straight lines, time across: start, attack's
    // end, decay's end, the sustain held a while (a quarter of the rest, a
    // tenth of a second at least), then the release.
    envelope(canvas, envelope) {
        const c = fit(canvas);
        const w = canvas.width, h = canvas.height;
        c.fillStyle = "#10141a";
        c.fillRect(0, 0, w, h);
        if (!envelope)
            return;
        const points = envelope.points.slice();
        const decayEnd = points[points.length - 1];
        const hold = Math.max(0.1, 0.25 * (decayEnd.time + envelope.release.seconds));
        points.push({time: decayEnd.time + hold, level: decayEnd.level});
        points.push({time: decayEnd.time + hold + envelope.release.seconds, level: envelope.release.level});
        const end = Math.max(1e-3, ...points.map((p) => p.time));
        const levels = points.map((p) => p.level);
        const lo = Math.min(0, ...levels), hi = Math.max(1e-6, ...levels);
        c.strokeStyle = "#80c0ff";
        c.beginPath();
        points.forEach((p, k) => {
            const x = 2 + p.time / end * (w - 4), y = h - 2 - (p.level - lo) / (hi - lo) * (h - 4);
            if (k === 0)
                c.moveTo(x, y);
            else
                c.lineTo(x, y);
        });
        c.stroke();
    }

    curve(canvas, values, lo, hi, grid) {
        const c = fit(canvas);
        const w = canvas.width, h = canvas.height;
        c.fillStyle = "#10141a";
        c.fillRect(0, 0, w, h);
        if (grid) {
            c.strokeStyle = "#2a3642";
            const zero = h - (0 - lo) / (hi - lo) * h;
            c.beginPath();
            c.moveTo(0, zero);
            c.lineTo(w, zero);
            c.stroke();
        }
        c.strokeStyle = "#e0a0e0";
        c.beginPath();
        values.forEach((v, k) => {
            const x = k * w / Math.max(1, values.length - 1), y = h - (Math.max(lo, Math.min(hi, v)) - lo) / (hi - lo) * h;
            if (k === 0)
                c.moveTo(x, y);
            else
                c.lineTo(x, y);
        });
        c.stroke();
    }
}

function fit(canvas) {
    const box = canvas.getBoundingClientRect();
    const w = Math.max(40, Math.floor(box.width)), h = Math.max(30, Math.floor(box.height));
    if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
    }
    return canvas.getContext("2d");
}
