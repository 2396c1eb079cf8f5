// The engine's JavaScript face: tarvelune.wasm (web/engine/web_engine.cpp)
// instantiated synchronously and wrapped. A plain script: in a page
// (<script>), in an AudioWorklet module (no fetch, no DOM there) and under
// Node (module.exports), alike.
//
//   const engine = new TarveluneEngine(wasm);  // a WebAssembly.Module or the .wasm bytes
//   engine.loadBuiltIn();
//   const problem = engine.load(bytes);        // null, or the one-line reason
//   const frames = engine.render(left, right, 128);
//
// The samples are the native player's, bit for bit: the engine renders whole
// 20 ms blocks and hands them out in the slices asked for.
(function (root) {
  'use strict';

  // The module's imports, which the engine never calls on its way: an exit
  // (an abort) and a note that memory grew, after which the views below are
  // made again.
  function imports(module) {
    const stubs = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      if (entry.kind !== 'function') continue;
      stubs[entry.module] = stubs[entry.module] || {};
      stubs[entry.module][entry.name] = entry.name === 'proc_exit'
        ? function (code) { throw new Error('tarvelune engine: stopped (' + code + ')'); }
        : function () { return 0; };
    }
    return stubs;
  }

  function TarveluneEngine(wasm) {
    const module = wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm);
    const instance = new WebAssembly.Instance(module, imports(module));
    this._x = instance.exports;
    if (this._x._initialize) this._x._initialize();
    this._buffer = null;
    // render's views on the last block handed out.
    this._outOf = null;
    this._outLeft = null;
    this._outRight = null;
    this._outFrames = 0;
    this._outLeftAt = 0;
    this._outRightAt = 0;
    this.sampleRate = this._x.tv_sample_rate();
    this.maxRenderFrames = this._x.tv_max_render_frames();
    this._describe();
  }

  // The module compiled without blocking: a page's main thread may refuse to
  // compile a large one synchronously. Resolves to a WebAssembly.Module, which
  // the constructor takes, and which can be handed to an AudioWorklet.
  TarveluneEngine.compile = function (bytes) {
    return WebAssembly.compile(bytes);
  };

  const proto = TarveluneEngine.prototype;

  // Views on the module's memory, made again when it has grown.
  proto._views = function () {
    const buffer = this._x.memory.buffer;
    if (buffer !== this._buffer) {
      this._buffer = buffer;
      this._f32 = new Float32Array(buffer);
      this._i32 = new Int32Array(buffer);
      this._u8 = new Uint8Array(buffer);
    }
  };

  proto._string = function (address) {
    this._views();
    let end = address;
    while (this._u8[end] !== 0) end++;
    let text = '';
    for (let i = address; i < end; i++) text += String.fromCharCode(this._u8[i]);
    return text;
  };

  // What the loaded song's display needs, read once per load.
  proto._describe = function () {
    const x = this._x;
    this._views();
    const orders = x.tv_order_count();
    const starts = x.tv_order_starts() >> 2;
    const patterns = x.tv_order_patterns() >> 2;
    this.lengthFrames = x.tv_length_frames();
    this.orderStarts = Array.from(this._i32.subarray(starts, starts + orders));
    this.orderPatterns = Array.from(this._i32.subarray(patterns, patterns + orders));
    this.channelCount = x.tv_channel_count();
    this.title = this._string(x.tv_title());
  };

  // The song built into the engine, from its start.
  proto.loadBuiltIn = function () {
    this._x.tv_load_built_in();
    this._describe();
  };

  // bytes (Uint8Array or ArrayBuffer): a stream, a packed player, a packed
  // page, or the pack a page's song element holds. null when it plays; else
  // the reason, one line, and the song loaded before plays on untouched.
  proto.load = function (bytes) {
    return this._loadWith(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), this._x.tv_load);
  };

  // The text of a page's song element (the script element whose id is
  // tarvelune-song), its base64 as it stands: as load, read as the packed
  // page would be. An empty element carries no song: a page then plays the
  // built-in one.
  proto.loadSongElement = function (text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      bytes[i] = c < 256 ? c : 0x3f;
    }
    return this._loadWith(bytes, this._x.tv_load_song_element);
  };

  proto._loadWith = function (bytes, load) {
    const x = this._x;
    const address = x.tv_alloc(bytes.length);
    if (address === 0) return 'there is no memory to read the song';
    this._views();
    this._u8.set(bytes, address);
    const problem = load(address, bytes.length);
    x.tv_free(address);
    if (problem !== 0) return this._string(problem);
    this._describe();
    return null;
  };

  // Renders up to frames (at most 4096) into left and right (Float32Array);
  // returns how many: fewer on the song's last block, 0 once it is over.
  proto.render = function (left, right, frames) {
    const x = this._x;
    const done = x.tv_render(Math.min(frames, this.maxRenderFrames));
    this._views();
    const l = x.tv_left() >> 2;
    const r = x.tv_right() >> 2;
    // Views on the engine's output kept from call to call, so that the audio
    // thread, which asks for the same count each block, makes no objects;
    // set() copies faster than a loop.
    if (done !== this._outFrames || l !== this._outLeftAt || r !== this._outRightAt ||
        this._f32 !== this._outOf) {
      this._outLeft = this._f32.subarray(l, l + done);
      this._outRight = this._f32.subarray(r, r + done);
      this._outFrames = done;
      this._outLeftAt = l;
      this._outRightAt = r;
      this._outOf = this._f32;
    }
    left.set(this._outLeft);
    right.set(this._outRight);
    return done;
  };

  // Playback from the start of order position `position`, bit for bit what
  // songtool play --from position plays. The blocks before it are rendered
  // silently by seekStep, or all at once by the next render. False when the
  // song has no such position.
  proto.seekToOrder = function (position) {
    return this._x.tv_seek_to_order(position | 0) !== 0;
  };

  // Advances a pending seek by about maxFrames of silent rendering (whole
  // 20 ms blocks, one at the least); true when it is done.
  proto.seekStep = function (maxFrames) {
    return this._x.tv_seek_step(Math.max(0, Math.min(maxFrames, 0x7fffffff)) | 0) !== 0;
  };

  // Where the next frame render hands out lies in the song.
  proto.position = function () {
    const at = this._x.tv_position() >> 2;
    this._views();
    const p = this._i32;
    return { frame: p[at], order: p[at + 1], pattern: p[at + 2], row: p[at + 3] };
  };

  // Each channel's (instrument's) peak |sample| since the last call, into out
  // (a Float32Array of channelCount or more); returns out. Measured as the
  // engine renders its 20 ms blocks, which run up to one block ahead of the
  // frames handed out: read at a display's pace, not every 128 frames.
  proto.channelLevels = function (out) {
    const at = this._x.tv_channel_levels() >> 2;
    this._views();
    const f = this._f32;
    const count = Math.min(out.length, this.channelCount);
    for (let i = 0; i < count; i++) out[i] = f[at + i];
    return out;
  };

  if (typeof module === 'object' && module.exports) module.exports = TarveluneEngine;
  else root.TarveluneEngine = TarveluneEngine;
})(typeof globalThis !== 'undefined' ? globalThis : this);
