// A MIDI keyboard, where the browser offers Web MIDI: every input's note
// ons and offs, from whichever channel, as {on, key, velocity}. Inputs that
// come later (a keyboard plugged in while the page is open) are heard too.

const NoteOff = 0x80;
const NoteOn = 0x90;

export class MidiKeyboard {
    constructor(onNote) {
        this.onNote = onNote;
        this.access = null;
        this.watched = new Set();
    }

    // False where the browser has no Web MIDI or the listener refuses it.
    async start() {
        if (typeof navigator.requestMIDIAccess !== "function")
            return false;
        this.access = await navigator.requestMIDIAccess();
        this.watchInputs();
        this.access.onstatechange = () => this.watchInputs();
        return true;
    }

    watchInputs() {
        for (const input of this.access.inputs.values()) {
            if (this.watched.has(input))
                continue;
            this.watched.add(input);
            input.onmidimessage = (e) => this.onMessage(e.data);
        }
    }

    onMessage(data) {
        if (!data || data.length < 3)
            return;
        const status = data[0] & 0xf0;
        const key = data[1] & 0x7f, velocity = data[2] & 0x7f;
        // A note on of velocity 0 is a note off, as running status sends it.
        if (status === NoteOn && velocity > 0)
            this.onNote({on: true, key, velocity});
        else if (status === NoteOff || status === NoteOn)
            this.onNote({on: false, key, velocity});
    }
}
