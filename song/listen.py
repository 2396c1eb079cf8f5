#!/usr/bin/env python3
"""Listens to tarvelune with numbers: renders the score through songtool and
prints the level of every order entry (RMS and peak), the samples at full
scale, the DC offset, the longest digital silence, and optionally the energy
in frequency bands over one order entry.

    python3 song/listen.py --songtool build/release/tools/songtool
    python3 song/listen.py --songtool ... --solo lead --bands 8

--solo renders one voice alone (the others' envelopes peak at zero), to see
what each part contributes. Standard library only; the band analysis is a
plain FFT and takes some seconds.
"""

import argparse
import array
import cmath
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarvelune  # noqa: E402

RATE = tarvelune.SAMPLE_RATE
BANDS = [(0, 40), (40, 60), (60, 100), (100, 150), (150, 250), (250, 400), (400, 700),
         (700, 1000), (1000, 2500), (2500, 6000), (6000, 12000), (12000, 22050)]


def render(songtool, solo):
    if solo is not None:
        for i, sound in enumerate(tarvelune.SOUNDS):
            if i != solo:
                sound[tarvelune.P["amp_peak"]] = 0.0
    song, _ = tarvelune.build_song()
    floats = tarvelune.figures(song)["floats"]
    with tempfile.TemporaryDirectory() as tmp:
        stream = os.path.join(tmp, "song.bin")
        out = os.path.join(tmp, "song.f32")
        with open(stream, "wb") as fh:
            fh.write(struct.pack("<%df" % len(floats), *floats))
        subprocess.run([songtool, "render", stream, "-o", out, "--format", "f32"], check=True)
        samples = array.array("f")
        with open(out, "rb") as fh:
            samples.frombytes(fh.read())
    return samples, song.samples_per_row() * tarvelune.TARGET["rows"]


def decibels(mean_square):
    return 10.0 * math.log10(mean_square) if mean_square > 0 else float("-inf")


def levels(samples, entry):
    frames = len(samples) // 2
    full = sum(1 for x in samples if x == 1.0 or x == -1.0)
    print("frames %d (%.2f s); at full scale %d (%.4f %%); DC offset %.5f"
          % (frames, frames / RATE, full, 100.0 * full / len(samples), sum(samples) / len(samples)))
    run = longest = 0
    for f in range(RATE, frames - RATE):
        run = run + 1 if samples[2 * f] == 0.0 and samples[2 * f + 1] == 0.0 else 0
        longest = max(longest, run)
    print("longest digital silence after the first and before the last second: %.3f s"
          % (longest / RATE))
    print("order entry: pattern, RMS dBFS, peak")
    for o, g in enumerate(tarvelune.ORDER):
        part = samples[2 * o * entry:2 * (o + 1) * entry]
        ms = sum(x * x for x in part) / len(part)
        print("  %2d: %2d %-16s %6.1f  %.2f"
              % (o, g, tarvelune.PATTERNS[g].name, decibels(ms), max(abs(x) for x in part)))


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def bands(samples, entry, order_entry, size=8192):
    left = samples[0::2]
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / size) for i in range(size)]
    norm = sum(w * w for w in window)
    power = [0.0] * (size // 2 + 1)
    frames = 0
    for start in range(order_entry * entry, (order_entry + 1) * entry - size, size // 2):
        spectrum = fft([left[start + i] * window[i] for i in range(size)])
        for k in range(len(power)):
            power[k] += abs(spectrum[k]) ** 2
        frames += 1
    print("energy by band over order entry %d (dBFS):" % order_entry)
    for lo, hi in BANDS:
        e = sum(power[k] for k in range(len(power)) if lo <= k * RATE / size < hi)
        print("  %5d - %5d Hz %6.1f" % (lo, hi, decibels(2 * e / (size * norm * frames))))


def main(argv):
    parser = argparse.ArgumentParser(description="Measures a render of tarvelune.")
    parser.add_argument("--songtool", required=True, help="path of the songtool executable")
    parser.add_argument("--solo", choices=tarvelune.TRACK_NAMES, help="render this voice alone")
    parser.add_argument("--bands", type=int, metavar="ENTRY", help="band energy over this order entry")
    args = parser.parse_args(argv)
    solo = None if args.solo is None else tarvelune.TRACK_NAMES.index(args.solo)
    samples, entry = render(args.songtool, solo)
    levels(samples, entry)
    if args.bands is not None:
        bands(samples, entry, args.bands)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
