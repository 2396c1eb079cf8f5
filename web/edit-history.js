// Undo and redo over whole states: a state is a song (which edits never
// change in place) and its title, so undoing every edit is the opened song
// itself, byte for byte.

export class History {
    constructor(state) {
        this.past = [];
        this.future = [];
        this.state = state;
    }

    // The state after an edit; what was undone before it cannot be redone.
    push(state, label) {
        this.past.push({ state: this.state, label });
        this.future = [];
        this.state = state;
    }

    // The state after an edit that goes on with the last one (a control
    // held, a key repeated): it takes that edit's place, one step to undo.
    amend(state) {
        this.future = [];
        this.state = state;
    }

    // The label of the edit undo would take back, or null.
    lastLabel() {
        return this.past.length > 0 ? this.past[this.past.length - 1].label : null;
    }

    canUndo() { return this.past.length > 0; }
    canRedo() { return this.future.length > 0; }

    // The label of the edit undone or redone, or null when there is none.
    undo() {
        const entry = this.past.pop();
        if (!entry) return null;
        this.future.push({ state: this.state, label: entry.label });
        this.state = entry.state;
        return entry.label;
    }

    redo() {
        const entry = this.future.pop();
        if (!entry) return null;
        this.past.push({ state: this.state, label: entry.label });
        this.state = entry.state;
        return entry.label;
    }

    // A new song to edit: nothing to undo into the last one.
    reset(state) {
        this.past = [];
        this.future = [];
        this.state = state;
    }
}
