// Songs as a page gets them: a file opened or dropped (a stream, a packed
// player or a packed page), the page's own song element, or the engine's
// built-in song. Each is checked by the page's engine, which then holds it
// and knows its arrangement; one that fails comes back as a one-line reason
// and leaves the engine with the song it had, so the song playing goes on.

// The most bytes a song's stream may have: the validator's most floats.
export const MaxStreamBytes = 4 * (1 << 24);

// A song in the form every engine loads: a file's bytes, or the text of a
// page's song element as it stands, or neither for the built-in song.
export class Song {
    constructor(bytes, element, name) {
        this.bytes = bytes;        // Uint8Array, or null
        this.element = element;    // the song element's text, or null
        this.name = name;          // as the page names it
    }

    // Plain data for a message: how the AudioWorklet's engine gets it.
    get source() {
        return {bytes: this.bytes, element: this.element};
    }
}

// {song} when the engine took it, else {error}: one line, naming the song.
function checked(song, error) {
    return error === null ? {song, error: null} : {song: null, error};
}

// The page's song element's text: empty, the page plays the built-in song;
// damaged, the engine's reason names the page's song, and the page should
// play nothing, as a damaged packed player does.
export function pageSong(engine, text) {
    if (text.trim() === "") {
        engine.loadBuiltIn();
        return checked(new Song(null, null, "the built-in song"), null);
    }
    return checked(new Song(null, text, "the song this page carries"), engine.loadSongElement(text));
}

export function fileSong(engine, bytes, name) {
    const error = engine.load(bytes);
    return checked(new Song(bytes, null, name), error === null ? null : `${name}: ${error}`);
}

// A File from a file input or a drop.
export async function readSongFile(engine, file) {
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
        return {song: null, error: `${file.name}: cannot read the file (${e.message})`};
    }
    return fileSong(engine, bytes, file.name);
}

// Files dropped anywhere on target go to onFile; onHover(true) while one is
// dragged over it, to show where it may go.
export function watchDrops(target, onFile, onHover) {
    const drag = {depth: 0};    // enter and leave come for every element crossed
    target.addEventListener("dragenter", (e) => {
        e.preventDefault();
        drag.depth++;
        onHover(true);
    });
    target.addEventListener("dragleave", () => {
        if (--drag.depth <= 0) {
            drag.depth = 0;
            onHover(false);
        }
    });
    target.addEventListener("dragover", (e) => e.preventDefault());
    target.addEventListener("drop", (e) => {
        e.preventDefault();
        drag.depth = 0;
        onHover(false);
        const files = e.dataTransfer && e.dataTransfer.files;
        if (files && files.length > 0)
            onFile(files[0]);
    });
}

// A button that opens the file chooser of a hidden file input.
export function watchOpenButton(button, input, onFile) {
    button.addEventListener("click", () => input.click());
    input.addEventListener("change", () => {
        if (input.files.length > 0)
            onFile(input.files[0]);
        input.value = "";
    });
}
