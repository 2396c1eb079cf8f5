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
// 20 ms blocks and hands them out in the slices asked for. For an editor, a
// song may be replaced while it plays (update), played from any frame, an
// order position looped, and notes previewed on its instruments.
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
    // The song frame from which the last update is heard.
    this.updatedFrame = 0;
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
    this.samplesPerRow = x.tv_samples_per_row();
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

  // bytes as load takes them replace the song while it plays: what was
  // rendered plays out, and from updatedFrame on the new song plays, the
  // voices the two songs share going on as they were, the position, the loop
  // and the previews kept. null then; else the reason, one line, and the song
  // plays on untouched.
  proto.update = function (bytes) {
    const problem = this._loadWith(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), this._x.tv_update);
    if (problem === null) this.updatedFrame = this._x.tv_updated_frame();
    return problem;
  };

  // The loaded song's stream as bytes (a copy): the song a packed program or
  // page carries, or the built-in song's floats.
  proto.stream = function () {
    const at = this._x.tv_stream();
    const floats = this._x.tv_stream_floats();
    this._views();
    return this._u8.slice(at, at + 4 * floats);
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

  // Renders frames (at most 4096) into left and right (Float32Array): the
  // song's, looping if a loop is set, then silence once it is over, and the
  // preview voices over all of them. Returns how many are the song's: fewer
  // on its last block, 0 once it is over.
  proto.render = function (left, right, frames) {
    const count = Math.min(frames, this.maxRenderFrames);
    const done = this._x.tv_render(count);
    this._copyOut(left, right, count);
    return done;
  };

  // The preview voices alone, for a song paused, stopped or seeking: frames
  // (at most 4096) into left and right, silence where none sounds. Returns
  // whether any sounded.
  proto.renderPreview = function (left, right, frames) {
    const count = Math.min(frames, this.maxRenderFrames);
    if (this._x.tv_render_preview(count) === 0) {
      left.fill(0, 0, count);
      right.fill(0, 0, count);
      return false;
    }
    this._copyOut(left, right, count);
    return true;
  };

  proto._copyOut = function (left, right, count) {
    const x = this._x;
    this._views();
    const l = x.tv_left() >> 2;
    const r = x.tv_right() >> 2;
    // Views on the engine's output kept from call to call, so that the audio
    // thread, which asks for the same count each block, makes no objects;
    // set() copies faster than a loop.
    if (count !== this._outFrames || l !== this._outLeftAt || r !== this._outRightAt ||
        this._f32 !== this._outOf) {
      this._outLeft = this._f32.subarray(l, l + count);
      this._outRight = this._f32.subarray(r, r + count);
      this._outFrames = count;
      this._outLeftAt = l;
      this._outRightAt = r;
      this._outOf = this._f32;
    }
    left.set(this._outLeft);
    right.set(this._outRight);
  };

  // Playback from the start of order position `position`, bit for bit what
  // songtool play --from position plays. The blocks before it are rendered
  // silently by seekStep, or all at once by the next render. False when the
  // song has no such position.
  proto.seekToOrder = function (position) {
    return this._x.tv_seek_to_order(position | 0) !== 0;
  };

  // Playback from frame (0 or later), bit for bit what the whole render
  // plays there, the blocks before rendered silently as seekToOrder's are.
  // False for a negative frame.
  proto.seekToFrame = function (frame) {
    return this._x.tv_seek_to_frame(frame | 0) !== 0;
  };

  // Loops order position `order` (-1: none): when playback reaches its end
  // it goes on from its start, the voices carrying on. False when the song
  // has no such position.
  proto.loopOrder = function (order) {
    return this._x.tv_loop_order(order | 0) !== 0;
  };

  // Starts note (0 to 127) on a preview voice set up as instrument of the
  // song loaded, at velocity (0 to 128 as a cell's, -1 full), outside the
  // song, from the next render on. False when there is no such instrument
  // or the note or velocity is out of range.
  proto.preview = function (instrument, note, velocity) {
    return this._x.tv_preview(instrument | 0, note | 0, velocity === undefined ? -1 : velocity | 0) !== 0;
  };

  // Releases the preview voice holding note; false when none does.
  proto.previewOff = function (note) {
    return this._x.tv_preview_off(note | 0) !== 0;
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
