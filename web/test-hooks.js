// window.tarvelune, what tests/web/browser drives the page with: its state,
// the audio output's figures and recording, and offline renders on an engine
// of their own. Samples go out as base64 of interleaved little-endian floats,
// a piece at a time.
import {RenderQuantum} from "./audio-output.js";
import {BlockFrames} from "./engine-host.js";
import {fromBase64} from "./page-files.js";
import {formatTime} from "./player-view.js";

export function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
}

export function piece(samples, start, frames) {
    const end = Math.min(samples.length / 2, start + frames);
    const view = new Uint8Array(samples.buffer, samples.byteOffset + 8 * start, 8 * Math.max(0, end - start));
    return toBase64(view);
}

export function interleave(left, right) {
    const samples = new Float32Array(2 * left.length);
    for (let i = 0; i < left.length; i++) {
        samples[2 * i] = left[i];
        samples[2 * i + 1] = right[i];
    }
    return samples;
}

// Renders the song the engine holds, the whole song a render quantum at a
// time as the worklet asks for it. Returns the frames and the milliseconds
// it took; with keep, the samples too.
function renderOffline(engine, keep) {
    const left = new Float32Array(RenderQuantum), right = new Float32Array(RenderQuantum);
    // Room for the song and the rest of the engine's last block, which the
    // render runs to.
    const room = keep ? engine.lengthFrames + BlockFrames : 0;
    const samples = new Float32Array(2 * room);
    let frames = 0;
    const started = performance.now();
    for (;;) {
        const n = engine.render(left, right, RenderQuantum);
        if (n === 0)
            break;
        if (keep) {
            if (frames + n > room)
                return {error: `the song renders past its length of ${engine.lengthFrames} frames`};
            for (let i = 0; i < n; i++) {
                samples[2 * (frames + i)] = left[i];
                samples[2 * (frames + i) + 1] = right[i];
            }
        }
        frames += n;
    }
    return {frames, ms: performance.now() - started, samples: keep ? samples.subarray(0, 2 * frames) : null};
}

// page: the player page (ready, position, host, output, view).
export function installTestHooks(page) {
    const held = {offline: null, recording: null};   // samples handed out in pieces
    window.tarvelune = {
        ready: page.ready,
        formatTime,
        state: () => {
            const p = page.position, engine = page.host && page.host.engine;
            return {frame: p.frame, order: p.order, pattern: p.pattern, row: p.row,
                    playing: p.playing, seeking: p.seeking, ended: p.ended, ...page.view.shown(),
                    orderStarts: engine ? engine.orderStarts.slice() : []};
        },
        stats: () => page.output.stats(),
        timeWorklet: () => page.output.time(),
        // songBase64 null for the built-in song; with keep, holds the samples
        // for offlinePiece.
        renderOffline(songBase64, keep) {
            const engine = page.host.newEngine();
            let error = null;
            if (songBase64 === null)
                engine.loadBuiltIn();
            else
                error = engine.load(fromBase64(songBase64));
            if (error !== null)
                return {error};
            const r = renderOffline(engine, keep);
            held.offline = r.samples || null;
            return r.error ? {error: r.error} : {frames: r.frames, ms: r.ms};
        },
        offlinePiece: (start, frames) => piece(held.offline, start, frames),
        recordingDone: () => page.output.recording !== null,
        recordingPiece(start, frames) {
            if (held.recording === null)
                held.recording = interleave(page.output.recording.left, page.output.recording.right);
            return piece(held.recording, start, frames);
        },
    };
}
