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
// order position looped, notes previewed on its instruments, an instrument's
// parameter changed while it sounds (setParameter), one voice watched
// (scope), and an instrument's sound drawn from the engine's own figures:
// its envelopes, its filter's and equaliser's coefficients and response,
// its oscillators' cycles.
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
      this._f64 = new Float64Array(buffer);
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

  // Sets parameter (0 to 34, instrument/instrument_parameters.h's index) of
  // instrument to the normalised value (the table maps it to the setting) on
  // the song's voice from the next frame render hands out, a note sounding
  // or not, and on the preview voices playing the instrument. Returns the
  // song frame from which the song's voice sounds with it (the next frame
  // handed out; the next block's first frame, at most 20 ms on, when the
  // block playing was rendered before an update), or null, with nothing
  // changed, for no such instrument or parameter or a value that is not a
  // finite number. The song's stream keeps its row: a seek or load sets the
  // voice from the row again, so send the edited song too (update, whose
  // changed row agrees with the voice), best once the edit is done (a
  // control let go) rather than at every step of it.
  proto.setParameter = function (instrument, parameter, value) {
    const frame = this._x.tv_set_parameter(instrument | 0, parameter | 0, +value);
    return frame < 0 ? null : frame;
  };

  // The instrument whose voice scope() shows (-1: none). False for one the
  // song has not.
  proto.scopeInstrument = function (instrument) {
    return this._x.tv_scope_instrument(instrument | 0) !== 0;
  };

  // The last 1024 samples (left channel, oldest first) that the chosen voice
  // rendered before the mix adds the voices up, into out (a Float32Array of
  // 1024 or more; zeros where it was silent or none is chosen), as the
  // engine rendered its blocks, up to one block ahead of the frames handed
  // out; returns out.
  proto.scope = function (out) {
    const at = this._x.tv_scope() >> 2;
    this._views();
    out.set(this._f32.subarray(at, at + this._x.tv_scope_frames()));
    return out;
  };

  // The pictures of an instrument of the loaded song, from its row in the
  // stream as the song's load sets its voice up (not what automation or
  // setParameter made of the voice): null for an instrument the song has not.

  proto._floats = function (address, count) {
    if (address === 0) return null;
    this._views();
    return this._f32.subarray(address >> 2, (address >> 2) + count);
  };

  // An envelope's breakpoints, which: 0 the amplitude's (levels as gains), 1
  // the pitch's (semitones): {points: [{time, level}: the start at 0, the
  // attack's end at the peak, the decay's end at the sustain level], release:
  // {seconds, level}: its length from the note's end and the level it ends
  // at}. Times in seconds, the time scale applied.
  proto.envelopePoints = function (instrument, which) {
    const f = this._floats(this._x.tv_envelope_points(instrument | 0, which | 0), 8);
    if (f === null) return null;
    return {
      points: [{ time: f[0], level: f[1] }, { time: f[2], level: f[3] }, { time: f[4], level: f[5] }],
      release: { seconds: f[6], level: f[7] },
    };
  };

  // The filter's coefficients: {on, type (0 off, 1 low-pass, 2 high-pass),
  // b0, b1, b2, a1, a2, cutoffHz, damping}, the transfer function being
  // H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at z =
  // e^(2 pi i f / 44100): the bilinear transform of 1 / (s^2 + r s + 1)
  // (low-pass) or s^2 / (s^2 + r s + 1) (high-pass), r the damping, the
  // cutoff pre-warped so that it maps to s = i, where the gain is 1 / r. Off,
  // the voice passes its samples through (H = 1).
  proto.filterCoefficients = function (instrument) {
    const f = this._floats(this._x.tv_filter_coefficients(instrument | 0), 9);
    if (f === null) return null;
    return { on: f[0] !== 0, type: f[1], b0: f[2], b1: f[3], b2: f[4], a1: f[5], a2: f[6], cutoffHz: f[7],
             damping: f[8] };
  };

  // The equaliser's coefficients: {on, low, high, lowGain, midGain, highGain,
  // lowSplitHz, highSplitHz}. Each cascade is four one-pole low-passes
  // P(z) = c / (1 - (1 - c) z^-1), c its coefficient (low or high); with
  // D = z^-3, H(z) = lowGain P_low^4 + highGain (D - P_high^4) +
  // midGain (P_high^4 - P_low^4). Off, H = 1.
  proto.eqCoefficients = function (instrument) {
    const f = this._floats(this._x.tv_eq_coefficients(instrument | 0), 8);
    if (f === null) return null;
    return { on: f[0] !== 0, low: f[1], high: f[2], lowGain: f[3], midGain: f[4], highGain: f[5],
             lowSplitHz: f[6], highSplitHz: f[7] };
  };

  // The magnitude (linear) of the filter's and the equaliser's response
  // together at each frequency (Hz) of frequenciesHz (an array, at most
  // 4096), computed by the engine from the coefficients above: a
  // Float64Array, or null.
  proto.responseAt = function (instrument, frequenciesHz) {
    const count = frequenciesHz.length;
    if (count > this.maxRenderFrames) return null;
    const at = this._x.tv_picture_doubles() >> 3;
    this._views();
    for (let i = 0; i < count; i++) this._f64[at + i] = frequenciesHz[i];
    if (this._x.tv_response(instrument | 0, count) === 0) return null;
    this._views();
    return this._f64.slice(at, at + count);
  };

  // One cycle of oscillator osc (1 or 2) of the instrument, its waveform and
  // phase, as the voice's oscillator renders it from a note's start at the
  // frequency that gives samples (1 to 4096) samples a cycle, 44100 /
  // samples Hz, before its level, the envelopes and the noise: a
  // Float32Array of samples, or null.
  proto.oscillatorCycle = function (instrument, osc, samples) {
    const f = this._floats(this._x.tv_oscillator_cycle(instrument | 0, osc | 0, samples | 0), samples | 0);
    return f === null ? null : f.slice();
  };

  if (typeof module === 'object' && module.exports) module.exports = TarveluneEngine;
  else root.TarveluneEngine = TarveluneEngine;
})(typeof globalThis !== 'undefined' ? globalThis : this);
