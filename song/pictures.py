#!/usr/bin/python3
"""Draws pictures of a song from what songtool says about it.

    song/pictures.py [--songtool PATH] [--stream FILE] [--out DIR]

Writes DIR/spectrogram.png (the rendered sound, order positions marked),
DIR/piano-roll.png (the notes of the five tracks, from the compiled events)
and DIR/levels.png (short-term level over time, with the integrated loudness
from `songtool info --levels`). Defaults: build/release/tools/songtool, the
embedded song, docs/. Runs on Debian's Python with its python3-matplotlib and
python3-numpy (scripts/install-deps docs).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True   # leave the source tree alone
sys.path.insert(0, HERE)

# songtool counts frames at the engine's rate, as the score does.
from engine_tables import SAMPLE_RATE as RATE  # noqa: E402


def songtool(tool, *arguments, binary=False):
    result = subprocess.run([tool, *arguments], capture_output=True, check=False)
    if result.returncode != 0:
        sys.exit("pictures.py: songtool %s: %s" % (" ".join(arguments), result.stderr.decode().strip()))
    return result.stdout if binary else result.stdout.decode()


def track_names(count):
    # The score names its tracks in the arrangement it describes.
    # The score also writes its C++ source; here that goes to a scratch file.
    with tempfile.TemporaryDirectory() as scratch:
        described = subprocess.run([sys.executable, os.path.join(HERE, "tarvelune.py"), "--describe",
                                    "--output", os.path.join(scratch, "song_stream.cpp")],
                                   capture_output=True, text=True, check=False).stdout
    m = re.search(r"cells ((?:\w+ \d+ ?)+)", described)
    names = re.findall(r"(\w+) \d+", m.group(1)) if m else []
    return names if len(names) == count else ["track %d" % t for t in range(count)]


def save_small(fig, path):
    # A spectrogram is all texture: a 64-colour palette keeps the file in the
    # repository small and the picture the same to the eye.
    from io import BytesIO
    from PIL import Image

    buffer = BytesIO()
    fig.savefig(buffer, format="png")
    plt.close(fig)
    buffer.seek(0)
    Image.open(buffer).convert("RGB").quantize(64).save(path, optimize=True)


def mark_orders(ax, orders, label=True):
    top = ax.get_ylim()[1]
    for number, (seconds, pattern) in enumerate(orders):
        ax.axvline(seconds, color="white" if label == "dark" else "0.5", linewidth=0.6, alpha=0.7)
        if label:
            ax.text(seconds + 0.4, top, str(number), va="top", fontsize=7,
                    color="white" if label == "dark" else "0.3")


def main():
    parser = argparse.ArgumentParser(description="Draws pictures of a song from songtool's output.")
    parser.add_argument("--songtool", default=os.path.join(ROOT, "build/release/tools/songtool"))
    parser.add_argument("--stream", default="", help="song stream file (default: the embedded song)")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    stream = [args.stream] if args.stream else []

    info = songtool(args.songtool, "info", "--levels", *stream)
    orders = [(int(frame) / RATE, int(pattern))
              for pattern, frame in re.findall(r"^order \d+: pattern (\d+), frame (\d+),", info, re.M)]
    duration = float(re.search(r"^duration seconds: ([\d.]+)", info, re.M).group(1))
    integrated = re.search(r"^integrated loudness: (\S+) LUFS", info, re.M).group(1)
    tracks = int(re.search(r"^tracks: (\d+)", info, re.M).group(1))

    samples = np.frombuffer(songtool(args.songtool, "render", *stream, "--format", "f32", "-o", "-", binary=True),
                            dtype="<f4").reshape(-1, 2)
    mono = samples.mean(axis=1)
    os.makedirs(args.out, exist_ok=True)

    # Spectrogram of the sound, order positions marked.
    fig, ax = plt.subplots(figsize=(12, 4.2), dpi=100)
    # Dither far below the colour scale: exact silence would give log(0) holes.
    floor = np.random.default_rng(0).standard_normal(len(mono)) * 1e-8
    ax.specgram(mono + floor, NFFT=2048, Fs=RATE, noverlap=0, cmap="magma", vmin=-140, vmax=-20)
    ax.set_ylim(0, 8000)
    ax.set_xlim(0, duration)
    mark_orders(ax, orders, "dark")
    ax.set_xlabel("seconds (numbers: order positions)")
    ax.set_ylabel("Hz")
    ax.set_title("Spectrogram")
    fig.tight_layout()
    save_small(fig, os.path.join(args.out, "spectrogram.png"))

    # Piano roll: each track's monophonic voice, a note lasting until its
    # release or the next note, drawn shorter so that repeated hits on one
    # pitch (the kick, the hat) stay apart; paler the softer.
    names = track_names(tracks)
    notes = {t: [] for t in range(tracks)}
    sounding = {}
    for line in songtool(args.songtool, "events", *stream).splitlines():
        parts = line.split()
        time = int(parts[1]) / RATE
        fields = dict(p.split("=") for p in parts[3:] if "=" in p)
        kind = parts[2]
        if kind in ("NoteOn", "NoteOff") or kind == "EndOfSong":
            instruments = [int(fields["instrument"])] if "instrument" in fields else list(sounding)
            for i in instruments:
                if i in sounding:
                    start, note, velocity = sounding.pop(i)
                    notes.setdefault(i, []).append((start, time - start, note, velocity))
            if kind == "NoteOn":
                sounding[int(fields["instrument"])] = (time, int(fields["note"]), float(fields["velocity"]))
    fig, axes = plt.subplots(tracks, 1, figsize=(12, 1.4 * tracks + 0.6), dpi=100, sharex=True)
    colours = plt.get_cmap("tab10")
    for t, ax in enumerate(np.atleast_1d(axes)):
        played = notes.get(t, [])
        # A track on one pitch is a drum: its hits decay whether released or
        # not, so a hit is drawn short rather than until the next one.
        drum = len({p[2] for p in played}) == 1
        for start, length, note, velocity in played:
            if drum:
                length = min(length, 0.15)
            ax.broken_barh([(start, max(min(length * 0.7, length - 0.06), 0.03))], (note - 0.4, 0.8),
                           color=colours(t), alpha=0.25 + 0.75 * min(max(velocity, 0.0), 1.0), linewidth=0)
        if played:
            low = min(p[2] for p in played)
            high = max(p[2] for p in played)
            ax.set_ylim(low - 2, high + 2)
        ax.set_ylabel(names[t], rotation=0, ha="right", va="center")
        ax.set_xlim(0, duration)
        mark_orders(ax, orders, label=(t == 0))
    np.atleast_1d(axes)[-1].set_xlabel("seconds; the rows are note numbers (lines: order positions)")
    fig.suptitle("Piano roll of the five tracks" if tracks == 5 else "Piano roll")
    fig.tight_layout()
    fig.savefig(os.path.join(args.out, "piano-roll.png"))
    plt.close(fig)

    # Level over time: RMS of the output in 400 ms windows, 100 ms apart.
    window, hop = int(0.4 * RATE), int(0.1 * RATE)
    power = (samples.astype(np.float64) * 0.95) ** 2
    power = power.mean(axis=1)
    cumulative = np.concatenate(([0.0], np.cumsum(power)))
    starts = np.arange(0, max(1, len(power) - window), hop)
    rms = np.sqrt((cumulative[starts + window] - cumulative[starts]) / window)
    level = 20 * np.log10(np.maximum(rms, 1e-9))
    fig, ax = plt.subplots(figsize=(12, 3.2), dpi=100)
    ax.plot((starts + window / 2) / RATE, level, linewidth=0.9, color="tab:blue", label="RMS, 400 ms")
    ax.set_ylim(-40, 0)
    ax.set_xlim(0, duration)
    mark_orders(ax, orders)
    ax.set_xlabel("seconds (numbers: order positions)")
    ax.set_ylabel("dBFS")
    ax.set_title("Level over time (integrated loudness %s LUFS)" % integrated)
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(args.out, "levels.png"))
    plt.close(fig)
    for name in ("spectrogram.png", "piano-roll.png", "levels.png"):
        print(os.path.join(args.out, name))


if __name__ == "__main__":
    main()
