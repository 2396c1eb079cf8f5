// The composer's module on the page (composer.wasm, web/composer/): the tools
// songtool has for making and saving songs, compiled from the same sources,
// so that the editor and songtool write the same bytes. A new song, a MIDI
// file imported, and a song saved as a MIDI file, a packed page or a packed
// 32-bit Windows program (the player and the page template are carried by
// the editor's page).
import {fileBytes} from "./page-files.js";

class Composer {
    constructor(module, player, template) {
        this.instance = new WebAssembly.Instance(module, stubs(module));
        this.x = this.instance.exports;
        if (this.x._initialize)
            this.x._initialize();
        this.player = player;        // the 32-bit Windows player, whole
        this.template = template;    // the one-file player page, its song element empty
    }

    bytes(address, size) {
        return new Uint8Array(this.x.memory.buffer, address, size);
    }

    text(address) {
        const u8 = new Uint8Array(this.x.memory.buffer);
        let end = address;
        while (u8[end] !== 0)
            end++;
        return new TextDecoder().decode(u8.subarray(address, end));
    }

    // Calls a composer function, each byte array or text copied into its
    // memory (an address and a length), each number passed as it is;
    // {bytes, warnings, error}: the output copied out, or the reason.
    call(name, ...inputs) {
        const x = this.x;
        const placed = [];
        const args = [];
        for (const input of inputs) {
            if (typeof input === "number") {
                args.push(input);
                continue;
            }
            const bytes = typeof input === "string" ? new TextEncoder().encode(input) : input;
            const address = x.tc_alloc(bytes.length);
            if (address === 0)
                throw new Error("the composer has no memory for its input");
            this.bytes(address, bytes.length).set(bytes);
            placed.push(address);
            args.push(address, bytes.length);
        }
        const ok = x[name](...args);
        for (const address of placed)
            x.tc_free(address);
        if (!ok)
            return {bytes: null, warnings: [], error: this.text(x.tc_error())};
        const bytes = this.bytes(x.tc_output(), x.tc_output_size()).slice();
        const warnings = this.text(x.tc_warnings()).split("\n").filter((line) => line !== "");
        return {bytes, warnings, error: null};
    }

    // The stream of a new song (see the README: presets from the library, a
    // track each, one pattern).
    newSong() {
        return this.call("tc_new_song").bytes;
    }

    // songtool import-midi with its default options: {stream, warnings} or
    // {error}.
    importMidi(bytes) {
        const r = this.call("tc_import_midi", bytes);
        return {stream: r.bytes, warnings: r.warnings, error: r.error};
    }

    exportMidi(stream) {
        return this.call("tc_export_midi", stream);
    }

    packProgram(stream, title) {
        return this.call("tc_pack_program", this.player, stream, title);
    }

    packPage(stream, title) {
        return this.call("tc_pack_page", this.template, stream, title);
    }

    // The parameter table: for each parameter {index, name, kind, unit, low,
    // high, constructed, names?, values?}, the preset reader's own.
    parameters() {
        if (!this.table)
            this.table = JSON.parse(new TextDecoder().decode(this.call("tc_parameters").bytes));
        return this.table;
    }

    // The normalised float a preset reads for `NAME = text`: {value} or
    // {error}.
    settingValue(parameter, text) {
        const r = this.call("tc_setting_value", parameter, text);
        if (r.error !== null)
            return {value: null, error: r.error};
        return {value: new DataView(r.bytes.buffer).getFloat32(0, true), error: null};
    }

    // The value's text as a preset writes it (a number in the unit, a name,
    // or a { value, normalised } table).
    valueSetting(parameter, value) {
        const bits = new Uint32Array(new Float32Array([value]).buffer)[0];
        return new TextDecoder().decode(this.call("tc_value_setting", parameter, bits).bytes);
    }

    // Instrument i of a stream as songtool instruments --write writes it,
    // the stream named name: {bytes, warnings, error}.
    writePreset(stream, instrument, name) {
        return this.call("tc_write_preset", stream, instrument, name);
    }

    // A preset's row, or "NAME:LINE: reason": {row, error}.
    readPreset(text, name) {
        const r = this.call("tc_read_preset", text, name);
        if (r.error !== null)
            return {row: null, error: r.error};
        return {row: new Float32Array(r.bytes.buffer.slice(r.bytes.byteOffset, r.bytes.byteOffset + r.bytes.length)),
                error: null};
    }

    library() {
        return JSON.parse(new TextDecoder().decode(this.call("tc_library").bytes));
    }

    libraryPreset(name) {
        return new TextDecoder().decode(this.call("tc_library_preset", name).bytes);
    }
}

function stubs(module) {
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
        if (entry.kind !== "function")
            continue;
        imports[entry.module] = imports[entry.module] || {};
        // The C library asks for the environment, which a page has none of:
        // ENOSYS, so it takes none rather than reading counts never written.
        imports[entry.module][entry.name] = entry.name === "proc_exit"
            ? (code) => { throw new Error(`the composer stopped (${code})`); }
            : entry.name.startsWith("environ_") ? () => 52 : () => 0;
    }
    return imports;
}

export async function openComposer() {
    const [wasm, player, template] = await Promise.all([fileBytes("composer.wasm"), fileBytes("tarvelune-win32.exe"),
                                                        fileBytes("tarvelune.html")]);
    return new Composer(await WebAssembly.compile(wasm), player, template);
}
