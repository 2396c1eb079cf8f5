// window.tarveluneEditor, what tests/web/editor and bench/editor drive the
// editor with besides its keys: what it shows and holds, a recording of
// what the AudioWorklet plays, and the figures of its timing. Samples go out
// as base64 of interleaved little-endian floats, a piece at a time.
import {toBase64, interleave, piece} from "./test-hooks.js";

export function installEditorHooks(page) {
    const held = {recording: null};
    window.tarveluneEditor = {
        ready: page.ready,
        state() {
            const e = page.editor;
            const p = page.position;
            return {
                message: page.ui.message.textContent, error: page.ui.message.classList.contains("error"),
                title: page.history ? page.title : "", floats: page.bytes ? page.bytes.length / 4 : 0,
                cursor: e ? {...e.cursor} : null, orderPosition: e ? e.position : 0,
                pattern: e ? e.pattern() : 0, rows: e ? e.rows() : 0, tracks: e ? e.tracks() : 0,
                selection: e && e.selection ? {...e.selection} : null,
                octave: e ? e.octave : 0, step: e ? e.step : 0, edit: e ? e.edit : false,
                canUndo: page.history ? page.history.canUndo() : false,
                canRedo: page.history ? page.history.canRedo() : false,
                playing: p.playing, seeking: p.seeking, ended: p.ended, frame: p.frame, order: p.order, row: p.row,
                playingPattern: p.pattern, unsaved: page.history ? page.unsaved() : false,
                focused: document.activeElement === page.ui.grid,
                size: page.ui.size.textContent, link: page.link || null,
                orderStarts: page.host ? page.host.engine.orderStarts.slice() : [],
                samplesPerRow: page.host ? page.host.engine.samplesPerRow : 0,
            };
        },
        // The song edited now, as Ctrl+S would save it.
        songBase64: () => toBase64(page.bytes),
        // Plays the song from its start and records `seconds` of what the
        // worklet plays, from the block in which the recorder first hears it.
        record(seconds, fromFrame = 0) {
            held.recording = null;
            page.output.record(seconds, () => page.startAt(fromFrame, -1));
        },
        recordingDone: () => page.output.recording !== null,
        recordingPiece(start, frames) {
            if (held.recording === null)
                held.recording = interleave(page.output.recording.left, page.output.recording.right);
            return piece(held.recording, start, frames);
        },
        // The frame the worklet was at when the last song it took began to
        // play, as the worklet said.
        lastUpdate: () => page.output.lastUpdate,
        // Milliseconds from the last piano key's keydown to the quantum the
        // worklet rendered its note in (both on Date's clock), once; null
        // until the worklet has said so.
        keyToSound() {
            const key = page.lastKey;
            if (!key)
                return null;
            const heard = [...page.output.sounded].reverse().find((s) => s.note === key.note && s.dateMs >= key.dateMs - 1);
            if (!heard)
                return null;
            page.lastKey = null;
            return {ms: heard.dateMs - key.dateMs};
        },
        // The instrument panel: which instrument it shows, and each control's
        // text as shown.
        panel() {
            const sounds = page.sounds;
            return {instrument: sounds.instrument, recording: sounds.recording,
                    values: Array.from(sounds.panel.values || []),
                    shown: sounds.panel.controls.map((c) => c.input ? c.input.value : c.select ? c.select.value
                        : c.check ? String(c.check.checked) : null)};
        },
        pictures: () => page.sounds.pictures.data,
        parameterNames: () => page.sounds.parameters.map((p) => p.name),
        // The curves the lanes show for the cursor's track in the pattern of
        // order position `position` (the cursor put on track `track` there),
        // or for where the cursor is.
        curvesShown(position, track) {
            if (position !== undefined) {
                page.editor.setPosition(position);
                page.editor.moveTo(0, track, 0);
                page.sounds.cursorMoved();
                page.sounds.showLanes();
            }
            return page.sounds.lanes.shown;
        },
        lastRecorded: () => page.sounds.lastRecorded || null,
        lastApplied: () => page.output.lastApplied,
        stats: () => page.output.stats(),
        timing: () => page.output.timing(),
    };
}
