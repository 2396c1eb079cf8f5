// What the Node tests of the web engine share: a named check that counts its
// failures, the golden songs' streams from their own module, the player's
// output conversion, a whole song rendered in slices as an AudioWorklet
// takes it, a stream's instrument rows, and packed programs built here.
'use strict';

const fs = require('fs');
const path = require('path');

let failed = 0;
function check(name, body) {
  try {
    body();
    console.log('ok   ' + name);
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + ': ' + (e && e.message ? e.message : e));
  }
}

function failures() {
  return failed;
}

// The golden songs' streams, from their own module (tests/web/golden_streams.cpp).
function goldenStreams(webDir) {
  const module = new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'golden_songs.wasm')));
  const stubs = {};
  for (const i of WebAssembly.Module.imports(module)) {
    stubs[i.module] = stubs[i.module] || {};
    stubs[i.module][i.name] = () => 0;
  }
  const x = new WebAssembly.Instance(module, stubs).exports;
  x._initialize();
  const songs = [];
  for (let i = 0; i < x.golden_count(); i++) {
    const bytes = new Uint8Array(x.memory.buffer);
    let end = x.golden_name(i);
    let name = '';
    while (bytes[end] !== 0) name += String.fromCharCode(bytes[end++]);
    const start = x.golden_stream(i);
    songs.push({ name, stream: bytes.slice(start, start + 4 * x.golden_floats(i)) });
  }
  return songs;
}

// The player's output conversion (host/frame_conversion.cpp): scaled in
// double precision, clamped, scaled to 16 bits and truncated; a NaN is silence.
const OutputGain = Math.fround(0.95);
function convertSample(sample) {
  let x = sample * OutputGain;
  if (x > 1.0) x = 1.0;
  else if (x < -1.0) x = -1.0;
  return Math.trunc(x * 32767.0) | 0;
}

// The rest of the song in slices, as an AudioWorklet takes it: interleaved
// floats.
function renderAll(engine, slice) {
  const left = new Float32Array(slice);
  const right = new Float32Array(slice);
  const chunks = [];
  let frames = 0;
  for (;;) {
    const n = engine.render(left, right, slice);
    if (n === 0) break;
    const chunk = new Float32Array(2 * n);
    for (let i = 0; i < n; i++) {
      chunk[2 * i] = left[i];
      chunk[2 * i + 1] = right[i];
    }
    chunks.push(chunk);
    frames += n;
  }
  const all = new Float32Array(2 * frames);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

// Each instrument's row of values in a stream's bytes.
function instrumentRows(stream) {
  const floats = new Float32Array(new Uint8Array(stream).buffer);
  const rows = [];
  let at = 4;
  for (let i = 0; i < floats[3]; i++) {
    rows.push(Array.from(floats.subarray(at + 1, at + 1 + floats[at])));
    at += 1 + floats[at];
  }
  return rows;
}

// CRC-32 and the pack layout (song/song_pack.h), to build packed programs here.
function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return ~crc >>> 0;
}

function pack(stream, title) {
  const body = Buffer.concat([Buffer.from(stream), Buffer.from(title, 'latin1')]);
  const footer = Buffer.alloc(24);
  footer.writeUInt32LE(1, 0);
  footer.writeUInt32LE(stream.length, 4);
  footer.writeUInt32LE(title.length, 8);
  footer.writeUInt32LE(crc32(body), 12);
  footer.write('TVLNSONG', 16, 'latin1');
  return Buffer.concat([body, footer]);
}

// The smallest ELF program image: a 64-bit header with no tables.
function elfImage() {
  const header = Buffer.alloc(64);
  Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1]).copy(header);
  header.writeUInt16LE(2, 16);
  header.writeUInt16LE(62, 18);
  return header;
}

module.exports = { check, failures, goldenStreams, convertSample, renderAll, instrumentRows, pack, elfImage };
