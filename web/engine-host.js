// The engine on the page: tarvelune.wasm compiled once, the module every
// engine of the page is made from (the AudioWorklet's too), and the page's
// own engine, which checks each song before it goes anywhere and tells the
// page the song's arrangement. TarveluneEngine is engine.js's, a plain script
// loaded before the page's modules.
import {fileBytes} from "./page-files.js";

// The engine renders whole blocks of 20 ms and hands them out in the slices
// asked for.
export const BlockFrames = 882;

export class EngineHost {
    constructor(module) {
        this.module = module;                         // a WebAssembly.Module
        this.engine = new TarveluneEngine(module);    // the checking engine
    }

    // An engine of its own, which leaves the checking engine's song alone.
    newEngine() {
        return new TarveluneEngine(this.module);
    }
}

// Compiled asynchronously: a page's main thread may refuse to compile a
// module this large synchronously.
export async function openEngineHost() {
    return new EngineHost(await TarveluneEngine.compile(await fileBytes("tarvelune.wasm")));
}
