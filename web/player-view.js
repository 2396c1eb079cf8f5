// The player's view: the song's title, the time, the order position,
// pattern and row, a peak meter per channel, a spectrogram and the
// arrangement as a strip of order positions; its buttons, keys and drops
// call the page's actions.
import {SampleRate} from "./audio-output.js";
import {watchDrops, watchOpenButton} from "./song-files.js";

// "M:SS.s", to the nearest tenth, as songtool shows time.
export function formatTime(frames) {
    const tenths = Math.floor((Math.max(0, frames) * 10 + SampleRate / 2) / SampleRate);
    const seconds = Math.floor(tenths / 10) % 60;
    return `${Math.floor(tenths / 600)}:${seconds < 10 ? "0" : ""}${seconds}.${tenths % 10}`;
}

// A colour per byte of the analyser's level, dark blue through orange to white.
const palette = (() => {
    const stops = [[0, 0, 0, 0], [70, 20, 30, 110], [140, 170, 40, 90], [200, 240, 150, 40], [255, 255, 240, 200]];
    const table = new Uint8ClampedArray(256 * 4);
    for (let v = 0; v < 256; v++) {
        let k = 1;
        while (stops[k][0] < v)
            k++;
        const a = stops[k - 1], b = stops[k], t = (v - a[0]) / (b[0] - a[0] || 1);
        for (let c = 0; c < 3; c++)
            table[4 * v + c] = a[c + 1] + t * (b[c + 1] - a[c + 1]);
        table[4 * v + 3] = 255;
    }
    return table;
})();

const Scroll = 2;   // the spectrogram's pixels per frame drawn

export class PlayerView {
    // ui: the page's elements, by role (title, source, play, time, position,
    // open, file, message, meters, spectrogram, strip, progress, dropzone).
    // actions: togglePlay(), seek(order), step(delta), prepareAudio(),
    // openFile(file).
    constructor(ui, actions) {
        this.ui = ui;
        this.actions = actions;
        this.lengthFrames = 0;
        this.position = null;                   // as last shown, for drawing
        this.meterBars = [];
        this.meterShown = new Float32Array(0);  // each meter's height, 0 to 1
        this.analyser = null;                   // the spectrogram's, once drawing
        this.spectrum = null;
        this.column = null;
        this.binOfRow = null;
        this.listen();
    }

    say(text, isError) {
        this.ui.message.textContent = text;
        this.ui.message.classList.toggle("error", !!isError);
    }

    // What the page shows, as text.
    shown() {
        const ui = this.ui;
        return {time: ui.time.textContent, position: ui.position.textContent,
                message: ui.message.textContent, error: ui.message.classList.contains("error")};
    }

    enablePlay() {
        this.ui.play.disabled = false;
    }

    // engine: the page's engine, holding the song named name.
    showSong(engine, name) {
        this.ui.title.textContent = engine.title || "tarvelune";
        document.title = engine.title || "tarvelune";
        this.ui.source.textContent = name;
        this.lengthFrames = engine.lengthFrames;
        this.buildStrip(engine.orderStarts, engine.orderPatterns);
        this.buildMeters(engine.channelCount);
    }

    buildStrip(starts, patterns) {
        const strip = this.ui.strip, end = this.lengthFrames;
        strip.textContent = "";
        for (let i = 0; i < patterns.length; i++) {
            const start = i < starts.length ? starts[i] : end;
            const next = i + 1 < starts.length ? starts[i + 1] : end;
            const cell = document.createElement("button");
            cell.type = "button";
            cell.tabIndex = -1;
            cell.style.flexGrow = Math.max(1, next - start);
            cell.textContent = patterns[i];
            cell.title = `order ${i} · pattern ${patterns[i]} · ${formatTime(start)}`;
            cell.addEventListener("click", () => this.actions.seek(i));
            strip.appendChild(cell);
        }
    }

    buildMeters(count) {
        this.ui.meters.textContent = "";
        this.meterBars = [];
        for (let i = 0; i < count; i++) {
            const meter = document.createElement("div");
            meter.className = "meter";
            meter.innerHTML = '<div class="bar"><div class="fill"></div></div><div class="label"></div>';
            meter.querySelector(".label").textContent = i + 1;
            meter.title = `channel ${i + 1}`;
            this.ui.meters.appendChild(meter);
            this.meterBars.push(meter.querySelector(".fill"));
        }
        this.meterShown = new Float32Array(count);
    }

    // position: frame, order, pattern, row, playing, seeking, levels.
    showPosition(position) {
        const ui = this.ui, length = this.lengthFrames;
        this.position = position;
        ui.time.textContent = `${formatTime(position.frame)} / ${formatTime(length)}`;
        ui.position.textContent = `order ${position.order} · pattern ${position.pattern} · row ${position.row}`;
        ui.play.textContent = position.playing ? "❚❚ Pause" : "▶ Play";
        const cells = ui.strip.children;
        for (let i = 0; i < cells.length; i++)
            cells[i].classList.toggle("current", i === position.order);
        ui.progress.style.width = `${length > 0 ? Math.min(100, 100 * position.frame / length) : 0}%`;
    }

    // The spectrogram of analyser and the meters, a frame at a time from now on.
    startDrawing(analyser) {
        const canvas = this.ui.spectrogram, h = canvas.height;
        this.analyser = analyser;
        this.spectrum = new Uint8Array(analyser.frequencyBinCount);
        this.column = canvas.getContext("2d").createImageData(Scroll, h);
        // Rows on a log scale of frequency, 30 Hz at the bottom to 16 kHz.
        this.binOfRow = new Uint16Array(h);
        const hzPerBin = SampleRate / analyser.fftSize;
        for (let y = 0; y < h; y++) {
            const hz = 30 * Math.pow(16000 / 30, (h - 1 - y) / (h - 1));
            this.binOfRow[y] = Math.min(this.spectrum.length - 1, Math.round(hz / hzPerBin));
        }
        requestAnimationFrame(() => this.draw());
    }

    draw() {
        // Paused or seeking, the picture stands still.
        if (this.position.playing && !this.position.seeking)
            this.drawColumn();
        this.drawMeters();
        requestAnimationFrame(() => this.draw());
    }

    drawColumn() {
        const canvas = this.ui.spectrogram, g = canvas.getContext("2d");
        const h = canvas.height, spectrum = this.spectrum, data = this.column.data;
        this.analyser.getByteFrequencyData(spectrum);
        g.drawImage(canvas, -Scroll, 0);
        for (let y = 0; y < h; y++) {
            const v = spectrum[this.binOfRow[y]];
            for (let x = 0; x < Scroll; x++)
                data.set(palette.subarray(4 * v, 4 * v + 4), 4 * (y * Scroll + x));
        }
        g.putImageData(this.column, canvas.width - Scroll, 0);
    }

    // Peak meters over 48 dB, as songtool play's; they fall back slowly.
    drawMeters() {
        const levels = this.position.levels, bars = this.meterBars, shown = this.meterShown;
        for (let i = 0; i < bars.length; i++) {
            const peak = i < levels.length ? levels[i] : 0;
            const db = peak > 0 ? 20 * Math.log10(peak) : -100;
            const height = Math.max(0, Math.min(1, (db + 48) / 48));
            shown[i] = Math.max(height, shown[i] - 0.02);
            bars[i].style.height = `${(100 * shown[i]).toFixed(1)}%`;
        }
    }

    listen() {
        const ui = this.ui, actions = this.actions;
        ui.play.addEventListener("click", () => actions.togglePlay());
        watchOpenButton(ui.open, ui.file, (file) => actions.openFile(file));
        watchDrops(document, (file) => actions.openFile(file), (over) => { ui.dropzone.hidden = !over; });
        // A press lets an audio context start: the output opens while the
        // listener goes on to play.
        document.addEventListener("pointerdown", () => actions.prepareAudio(), {capture: true});
        document.addEventListener("keydown", (e) => {
            if (!e.repeat && e.key !== "Escape")
                actions.prepareAudio();
            if (e.ctrlKey || e.altKey || e.metaKey)
                return;
            if (e.key === " ") {
                e.preventDefault();
                if (!e.repeat)
                    actions.togglePlay();
            } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
                e.preventDefault();
                actions.step(e.key === "ArrowLeft" ? -1 : 1);
            }
        });
        // Space has done its work on keydown; a focused button must not click too.
        document.addEventListener("keyup", (e) => { if (e.key === " ") e.preventDefault(); });
    }
}
