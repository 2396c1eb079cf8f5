// What the editor keeps in the browser (IndexedDB), so that a reload or a
// crashed tab loses nothing: the working song (its stream and title) after
// every edit, and the songs it replaced, newest first, to go back to.

const Database = "tarvelune-editor";
const Store = "songs";
const WorkingKey = "working";
const RecentKey = "recent";
// Songs kept behind the working one.
export const RecentSongs = 12;

function request(r) {
    return new Promise((resolve, reject) => {
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
    });
}

export class SongStore {
    // Resolves to a store, or to null where the browser keeps nothing (a
    // private window may refuse IndexedDB): the editor then works without it.
    static async open() {
        if (typeof indexedDB === "undefined") return null;
        try {
            const opening = indexedDB.open(Database, 1);
            opening.onupgradeneeded = () => opening.result.createObjectStore(Store);
            return new SongStore(await request(opening));
        } catch (error) {
            return null;
        }
    }

    constructor(db) {
        this.db = db;
        // Writes go one after another, so a later one always lands last.
        this.queue = Promise.resolve();
    }

    get(key) {
        const t = this.db.transaction(Store, "readonly");
        return request(t.objectStore(Store).get(key));
    }

    put(key, value) {
        const write = () => new Promise((resolve, reject) => {
            const t = this.db.transaction(Store, "readwrite");
            t.objectStore(Store).put(value, key);
            t.oncomplete = () => resolve();
            t.onerror = () => reject(t.error);
            t.onabort = () => reject(t.error);
        });
        this.queue = this.queue.then(write, write);
        return this.queue;
    }

    // { bytes: Uint8Array, title } or undefined on a first visit.
    working() { return this.get(WorkingKey); }

    keepWorking(bytes, title, name) {
        return this.put(WorkingKey, { bytes, title, name, saved: Date.now() });
    }

    async recent() {
        return (await this.get(RecentKey)) || [];
    }

    // Puts a song at the head of the recent ones (once: the same stream is
    // moved, not repeated).
    async remember(bytes, title, name) {
        const list = (await this.recent()).filter((entry) => !sameBytes(entry.bytes, bytes));
        list.unshift({ bytes, title, name, kept: Date.now() });
        await this.put(RecentKey, list.slice(0, RecentSongs));
    }
}

export function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
}
