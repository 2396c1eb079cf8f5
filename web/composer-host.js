// The composer's module on the page (composer.wasm, web/composer/): the tools
// songtool has for making and saving songs, compiled from the same sources,
// so that the editor and songtool write the same bytes. A new song, a MIDI
// file imported, and a song saved as a MIDI file, a packed page or a packed
// 32-bit Windows program (the player and the page template are carried by
// the editor's page).
import {fileBytes} from "./page-files.js";

// What a packed program adds to its player: the song's floats, the title and
// the pack's footer.
const PackFooterBytes = 24;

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

    // Calls a composer function with byte arrays copied into its memory;
    // {bytes, warnings, error}: the output copied out, or the reason.
    call(name, ...inputs) {
        const x = this.x;
        const placed = inputs.map((input) => {
            const bytes = typeof input === "string" ? new TextEncoder().encode(input) : input;
            const address = x.tc_alloc(bytes.length);
            if (address === 0)
                throw new Error("the composer has no memory for its input");
            this.bytes(address, bytes.length).set(bytes);
            return [address, bytes.length];
        });
        const ok = x[name](...placed.flat());
        for (const [address] of placed)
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

    // The size of the packed program, without packing it.
    packedProgramBytes(floats, titleBytes) {
        return this.player.length + 4 * floats + titleBytes + PackFooterBytes;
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
