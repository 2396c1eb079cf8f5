// The player page: one engine here on the page, which checks every song
// before it goes anywhere and tells the page the song's arrangement, and one
// in the AudioWorklet, which plays. Served from web/ (scripts/web) the page
// fetches engine.js, worklet.js and tarvelune.wasm; assembled into one file
// (scripts/build-web) it finds the same files inlined in elements marked
// data-file, and the worklet module is made from their text, so it loads
// from file:// without a fetch.
"use strict";

(function () {
    const SampleRate = 44100;
    const BlockFrames = 128;                         // one render quantum
    const BudgetMs = 1000 * BlockFrames / SampleRate;  // 2.9 ms
    const OutputGain = 0.95;                          // the players' output level

    const $ = (id) => document.getElementById(id);
    const ui = {
        title: $("title"), source: $("source"), play: $("play"), time: $("time"),
        position: $("position"), open: $("open"), file: $("file"), message: $("message"),
        meters: $("meters"), spectrogram: $("spectrogram"), strip: $("strip"),
        progress: $("progress"), dropzone: $("dropzone"),
    };

    const params = new URLSearchParams(location.search);
    const recordSeconds = Number(params.get("record")) || 0;

    let wasmModule = null;      // compiled once, shared with the worklet
    let workletSource = null;   // the promise of the worklet module's text
    let engine = null;          // the page's engine: checks songs, knows the arrangement
    let song = null;            // {bytes, element, name}: a file's bytes, or the text of the page's
                                // song element, or neither for the built-in song
    let contextReady = null;    // the promise of prepareAudio
    let audio = null;           // {context, node, analyser, recorder} once started
    let starting = null;        // the promise of startAudio while it runs
    let startOrder = 0;         // where play starts before the audio is running
    let playRequestedAt = 0;
    let firstSoundMs = null;
    let timed = null;           // resolves the pending timeWorklet
    let recording = null;       // the recorder's Float32Arrays when done
    let meterBars = [];
    let meterShown = new Float32Array(0);
    const state = {frame: 0, order: 0, pattern: 0, row: 0, playing: false, seeking: false, ended: false,
                   levels: new Float32Array(0)};
    const noLevels = new Float32Array(0);

    // "M:SS.s", to the nearest tenth, as songtool shows time.
    function formatTime(frames) {
        const tenths = Math.floor((Math.max(0, frames) * 10 + SampleRate / 2) / SampleRate);
        const seconds = Math.floor(tenths / 10) % 60;
        return `${Math.floor(tenths / 600)}:${seconds < 10 ? "0" : ""}${seconds}.${tenths % 10}`;
    }

    function fromBase64(text) {
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(binary);
    }

    // A file of the page, inlined or beside it.
    function inlined(name) {
        return document.querySelector(`script[data-file="${name}"]`);
    }
    async function fileText(name) {
        const element = inlined(name);
        if (element)
            return element.textContent;
        const response = await fetch(name);
        if (!response.ok)
            throw new Error(`cannot load ${name}: HTTP ${response.status}`);
        return response.text();
    }
    async function fileBytes(name) {
        const element = inlined(name);
        if (element)
            return fromBase64(element.textContent.trim());
        const response = await fetch(name);
        if (!response.ok)
            throw new Error(`cannot load ${name}: HTTP ${response.status}`);
        return new Uint8Array(await response.arrayBuffer());
    }

    function say(text, isError) {
        ui.message.textContent = text;
        ui.message.classList.toggle("error", !!isError);
    }

    // --- the song shown on the page ------------------------------------------

    function showSong() {
        const name = song.name;
        ui.title.textContent = engine.title || "tarvelune";
        document.title = engine.title || "tarvelune";
        ui.source.textContent = name;
        buildStrip();
        buildMeters(engine.channelCount);
        state.frame = 0;
        state.order = 0;
        state.pattern = engine.orderPatterns[0] || 0;
        state.row = 0;
        state.ended = false;
        showPosition();
    }

    function buildStrip() {
        ui.strip.textContent = "";
        const starts = engine.orderStarts, patterns = engine.orderPatterns;
        const end = engine.lengthFrames;
        for (let i = 0; i < patterns.length; i++) {
            const start = i < starts.length ? starts[i] : end;
            const next = i + 1 < starts.length ? starts[i + 1] : end;
            const cell = document.createElement("button");
            cell.type = "button";
            cell.tabIndex = -1;
            cell.style.flexGrow = Math.max(1, next - start);
            cell.textContent = patterns[i];
            cell.title = `order ${i} · pattern ${patterns[i]} · ${formatTime(start)}`;
            cell.addEventListener("click", () => seekTo(i));
            ui.strip.appendChild(cell);
        }
    }

    function buildMeters(count) {
        ui.meters.textContent = "";
        meterBars = [];
        for (let i = 0; i < count; i++) {
            const meter = document.createElement("div");
            meter.className = "meter";
            meter.innerHTML = '<div class="bar"><div class="fill"></div></div><div class="label"></div>';
            meter.querySelector(".label").textContent = i + 1;
            meter.title = `channel ${i + 1}`;
            ui.meters.appendChild(meter);
            meterBars.push(meter.querySelector(".fill"));
        }
        meterShown = new Float32Array(count);
    }

    function showPosition() {
        ui.time.textContent = `${formatTime(state.frame)} / ${formatTime(engine.lengthFrames)}`;
        ui.position.textContent = `order ${state.order} · pattern ${state.pattern} · row ${state.row}`;
        ui.play.textContent = state.playing ? "❚❚ Pause" : "▶ Play";
        const cells = ui.strip.children;
        for (let i = 0; i < cells.length; i++)
            cells[i].classList.toggle("current", i === state.order);
        const length = engine.lengthFrames;
        ui.progress.style.width = `${length > 0 ? Math.min(100, 100 * state.frame / length) : 0}%`;
    }

    // Checks a song with the page's engine first: one that fails never
    // reaches the audio thread, and the song playing goes on.
    function useSong(bytes, name) {
        const error = engine.load(bytes);
        if (error !== null) {
            say(`${name}: ${error}`, true);
            return false;
        }
        song = {bytes, element: null, name};
        startOrder = 0;
        showSong();
        if (audio)
            audio.node.port.postMessage({type: "load", song: {bytes, element: null}});
        say(`Loaded ${name}.`);
        return true;
    }

    async function openFile(file) {
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (e) {
            say(`${file.name}: cannot read the file (${e.message})`, true);
            return;
        }
        useSong(bytes, file.name);
    }

    // --- audio ------------------------------------------------------------------

    // The audio context with the worklet's module loaded: begun at the first
    // press of a key or a pointer on the page (a gesture lets it start), so
    // that the opening of the audio output, the slowest step, is under way
    // before play is pressed.
    function prepareAudio() {
        if (contextReady === null) {
            contextReady = openContext();
            contextReady.catch(() => { contextReady = null; });
        }
        return contextReady;
    }

    async function openContext() {
        let context;
        try {
            context = new AudioContext({sampleRate: SampleRate, latencyHint: "interactive"});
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
                                                 encodeURIComponent(await workletSource));
        } catch (e) {
            context.close();
            throw e;
        }
        return context;
    }

    async function startAudio() {
        const context = await prepareAudio();
        buildGraph(context);
        state.playing = true;
        if (context.state !== "running")
            await context.resume();
        requestAnimationFrame(draw);
    }

    function buildGraph(context) {
        const node = new AudioWorkletNode(context, "tarvelune-player", {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
            processorOptions: {wasm: wasmModule, song: {bytes: song.bytes, element: song.element},
                               playing: recordSeconds === 0, startOrder},
        });
        node.port.onmessage = (e) => onPlayerMessage(e.data);
        node.onprocessorerror = () => say("the audio thread stopped with an error", true);
        const gain = new GainNode(context, {gain: OutputGain});
        node.connect(gain).connect(context.destination);
        const analyser = new AnalyserNode(context, {fftSize: 2048, smoothingTimeConstant: 0,
                                                   minDecibels: -100, maxDecibels: -15});
        node.connect(analyser);
        let recorder = null;
        if (recordSeconds > 0) {
            recorder = new AudioWorkletNode(context, "tarvelune-recorder", {
                numberOfInputs: 1, numberOfOutputs: 0, channelCount: 2,
                channelCountMode: "explicit", channelInterpretation: "discrete",
                processorOptions: {frames: Math.round(recordSeconds * SampleRate)},
            });
            // The song starts once the recorder hears the player.
            recorder.port.onmessage = (e) => {
                if (e.data.type === "live")
                    node.port.postMessage({type: "play"});
                else
                    recording = e.data;
            };
            node.connect(recorder);
        }
        audio = {context, node, analyser, recorder};
    }

    function onPlayerMessage(m) {
        if (m.type === "status") {
            // A status sent while seeking has no position: the one the seek
            // goes to stays shown, and the meters fall.
            Object.assign(state, m);
            if (m.seeking)
                state.levels = noLevels;
            showPosition();
        } else if (m.type === "timed") {
            if (timed)
                timed(m);
            timed = null;
        } else if (m.type === "first") {
            if (firstSoundMs === null && playRequestedAt > 0) {
                const c = audio.context;
                firstSoundMs = performance.now() - playRequestedAt + 1000 * ((c.baseLatency || 0) + (c.outputLatency || 0));
            }
        } else if (m.type === "loaded" && m.error !== null) {
            say(`the audio thread refused the song: ${m.error}`, true);
        }
    }

    async function togglePlay() {
        if (!song)
            return;
        if (!audio) {
            if (starting)
                return;
            playRequestedAt = performance.now();
            starting = startAudio().catch((e) => say(e.message, true));
            await starting;
            starting = null;
            showPosition();
            return;
        }
        state.playing = !state.playing;
        audio.node.port.postMessage({type: state.playing ? "play" : "pause"});
        showPosition();
    }

    function seekTo(order) {
        if (!song)
            return;
        const count = engine.orderPatterns.length;
        if (count === 0)
            return;
        order = Math.max(0, Math.min(count - 1, order));
        if (audio) {
            audio.node.port.postMessage({type: "seek", order});
        } else {
            startOrder = order;
        }
        // Shown at once; the worklet's next status confirms it.
        state.order = order;
        state.pattern = engine.orderPatterns[order];
        state.row = 0;
        state.frame = engine.orderStarts[order] ?? engine.lengthFrames;
        state.ended = false;
        showPosition();
    }

    // --- drawing ------------------------------------------------------------------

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

    const Scroll = 2;   // pixels per frame drawn
    let spectrum = null, column = null, binOfRow = null;

    function draw() {
        const canvas = ui.spectrogram, g = canvas.getContext("2d");
        const h = canvas.height, w = canvas.width;
        if (spectrum === null) {
            spectrum = new Uint8Array(audio.analyser.frequencyBinCount);
            column = g.createImageData(Scroll, h);
            // Rows on a log scale of frequency, 30 Hz at the bottom to 16 kHz.
            binOfRow = new Uint16Array(h);
            const hzPerBin = SampleRate / audio.analyser.fftSize;
            for (let y = 0; y < h; y++) {
                const hz = 30 * Math.pow(16000 / 30, (h - 1 - y) / (h - 1));
                binOfRow[y] = Math.min(spectrum.length - 1, Math.round(hz / hzPerBin));
            }
        }
        // Paused or seeking, the picture stands still.
        if (state.playing && !state.seeking) {
            audio.analyser.getByteFrequencyData(spectrum);
            g.drawImage(canvas, -Scroll, 0);
            const data = column.data;
            for (let y = 0; y < h; y++) {
                const v = spectrum[binOfRow[y]];
                for (let x = 0; x < Scroll; x++)
                    data.set(palette.subarray(4 * v, 4 * v + 4), 4 * (y * Scroll + x));
            }
            g.putImageData(column, w - Scroll, 0);
        }
        drawMeters();
        requestAnimationFrame(draw);
    }

    // Peak meters over 48 dB, as songtool play's; they fall back slowly.
    function drawMeters() {
        const levels = state.levels;
        for (let i = 0; i < meterBars.length; i++) {
            const peak = i < levels.length ? levels[i] : 0;
            const db = peak > 0 ? 20 * Math.log10(peak) : -100;
            const height = Math.max(0, Math.min(1, (db + 48) / 48));
            meterShown[i] = Math.max(height, meterShown[i] - 0.02);
            meterBars[i].style.height = `${(100 * meterShown[i]).toFixed(1)}%`;
        }
    }

    // --- input ----------------------------------------------------------------------

    ui.play.addEventListener("click", () => togglePlay());
    ui.open.addEventListener("click", () => ui.file.click());
    ui.file.addEventListener("change", () => {
        if (ui.file.files.length > 0)
            openFile(ui.file.files[0]);
        ui.file.value = "";
    });

    document.addEventListener("pointerdown", () => { if (song) prepareAudio(); }, {capture: true});
    document.addEventListener("keydown", (e) => {
        if (song && !e.repeat && e.key !== "Escape")
            prepareAudio();
        if (e.ctrlKey || e.altKey || e.metaKey)
            return;
        if (e.key === " ") {
            e.preventDefault();
            if (!e.repeat)
                togglePlay();
        } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
            e.preventDefault();
            seekTo(state.order + (e.key === "ArrowLeft" ? -1 : 1));
        }
    });
    // Space has done its work on keydown; a focused button must not click too.
    document.addEventListener("keyup", (e) => { if (e.key === " ") e.preventDefault(); });

    let dragDepth = 0;
    document.addEventListener("dragenter", (e) => {
        e.preventDefault();
        dragDepth++;
        ui.dropzone.hidden = false;
    });
    document.addEventListener("dragleave", () => {
        if (--dragDepth <= 0) {
            dragDepth = 0;
            ui.dropzone.hidden = true;
        }
    });
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
        e.preventDefault();
        dragDepth = 0;
        ui.dropzone.hidden = true;
        const files = e.dataTransfer && e.dataTransfer.files;
        if (files && files.length > 0)
            openFile(files[0]);
    });

    // --- start ------------------------------------------------------------------------

    async function start() {
        // Fetched now, so that play has less to wait for; a failure shows when
        // play is pressed.
        workletSource = Promise.all([fileText("engine.js"), fileText("worklet.js")]).then(([e, w]) => e + "\n" + w);
        workletSource.catch(() => {});
        wasmModule = await TarveluneEngine.compile(await fileBytes("tarvelune.wasm"));
        engine = new TarveluneEngine(wasmModule);
        const carried = $("tarvelune-song").textContent;
        if (carried.trim() !== "") {
            // A page that carries a damaged song says so (the engine's
            // reason names the page's song) and plays nothing, as a damaged
            // packed player does.
            const error = engine.loadSongElement(carried);
            if (error !== null) {
                say(error, true);
                return;
            }
            song = {bytes: null, element: carried, name: "the song this page carries"};
        } else {
            engine.loadBuiltIn();
            song = {bytes: null, element: null, name: "the built-in song"};
        }
        showSong();
        ui.play.disabled = false;
        // The audio output opened now, while the listener reads the page:
        // making the context is the slow step (the browser starts its audio
        // service), and one made before a gesture waits, suspended, for play
        // to resume it. A failure shows when play is pressed.
        prepareAudio().catch(() => {});
        if (recordSeconds > 0)
            togglePlay();
    }

    // --- hooks for tests ---------------------------------------------------------------

    const ready = start().catch((e) => say(`cannot start the player: ${e.message}`, true));

    window.tarvelune = {
        ready,
        formatTime,
        state: () => ({
            frame: state.frame, order: state.order, pattern: state.pattern, row: state.row,
            playing: state.playing, seeking: state.seeking, ended: state.ended,
            time: ui.time.textContent, position: ui.position.textContent,
            message: ui.message.textContent, error: ui.message.classList.contains("error"),
            orderStarts: engine ? engine.orderStarts.slice() : [],
        }),
        // How long the first sound took to reach the output after play was
        // pressed.
        stats: () => {
            const c = audio && audio.context;
            return {firstSoundMs, baseLatency: c ? c.baseLatency : null, outputLatency: c ? c.outputLatency : null};
        },
        // The song's render time per 128-frame block on the audio thread,
        // against the block's 2.9 ms; playback glitches while it is measured.
        timeWorklet: () => new Promise((resolve) => {
            timed = (m) => resolve({blocks: m.blocks, averageMs: m.ms / m.blocks, budgetMs: BudgetMs,
                                    budgetPercent: 100 * m.ms / m.blocks / BudgetMs});
            audio.node.port.postMessage({type: "time"});
        }),
        // Renders a song on a fresh engine here on the page, the whole song in
        // blocks of one render quantum; songBase64 null for the built-in song.
        // Returns the frames and the milliseconds it took; with keep, holds
        // the samples for offlinePiece.
        renderOffline(songBase64, keep) {
            const e = new TarveluneEngine(wasmModule);
            if (songBase64 === null) {
                e.loadBuiltIn();
            } else {
                const error = e.load(fromBase64(songBase64));
                if (error !== null)
                    return {error};
            }
            const left = new Float32Array(BlockFrames), right = new Float32Array(BlockFrames);
            // Room for the song and the rest of the player's last 20 ms
            // block, which the render runs to.
            const room = keep ? e.lengthFrames + 4096 : 0;
            const samples = new Float32Array(2 * room);
            let frames = 0;
            const started = performance.now();
            for (;;) {
                const n = e.render(left, right, BlockFrames);
                if (n === 0)
                    break;
                if (keep) {
                    if (frames + n > room)
                        return {error: `the song renders past its length of ${e.lengthFrames} frames`};
                    for (let i = 0; i < n; i++) {
                        samples[2 * (frames + i)] = left[i];
                        samples[2 * (frames + i) + 1] = right[i];
                    }
                }
                frames += n;
            }
            const ms = performance.now() - started;
            offline = keep ? samples.subarray(0, 2 * frames) : null;
            return {frames, ms};
        },
        offlinePiece: (start, frames) => piece(offline, start, frames),
        // The recording, or the samples of the last offline render, as base64
        // of interleaved little-endian floats, a piece at a time.
        recordingDone: () => recording !== null,
        recordingPiece(start, frames) {
            if (recordingInterleaved === null) {
                const n = recording.left.length;
                recordingInterleaved = new Float32Array(2 * n);
                for (let i = 0; i < n; i++) {
                    recordingInterleaved[2 * i] = recording.left[i];
                    recordingInterleaved[2 * i + 1] = recording.right[i];
                }
            }
            return piece(recordingInterleaved, start, frames);
        },
    };
    let recordingInterleaved = null;
    let offline = null;

    function piece(samples, start, frames) {
        const end = Math.min(samples.length / 2, start + frames);
        const view = new Uint8Array(samples.buffer, samples.byteOffset + 8 * start, 8 * Math.max(0, end - start));
        return toBase64(view);
    }
})();
