#!/usr/bin/env python3
"""Compares what a sound server recorded with the song as rendered offline.

Both files are raw interleaved little-endian 16-bit stereo frames. The
recording starts and ends with the server's silence; the two are aligned on
their first non-silent frame. In exact mode every frame of the reference, from
its first non-silent frame to its last frame, must appear unchanged in the
recording, and whatever the recording holds after it must be silence. With a
tolerance, each sample may differ by that many steps, the best alignment
within a few frames of the first non-silent ones is used, and the recording
after the song must stay within the tolerance of silence.
"""
import argparse
import array
import sys


def load(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    if len(samples) % 2:
        samples = samples[:-1]
    return samples


def first_sound(samples, threshold):
    for i, s in enumerate(samples):
        if abs(s) > threshold:
            return i // 2
    return None


def max_difference(a, a0, b, b0, frames):
    worst = 0
    at = 0
    for i in range(2 * frames):
        d = abs(a[2 * a0 + i] - b[2 * b0 + i])
        if d > worst:
            worst, at = d, i // 2
    return worst, at


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("reference")
    parser.add_argument("--tolerance", type=int, default=0,
                        help="largest allowed difference of one sample, in 16-bit steps")
    args = parser.parse_args()

    rec = load(args.recording)
    ref = load(args.reference)
    tol = args.tolerance
    ref_frames = len(ref) // 2
    r0 = first_sound(ref, 0)
    if r0 is None:
        print("compare: the reference is silent")
        return 1
    c0 = first_sound(rec, tol)
    if c0 is None:
        print("compare: the recording is silent")
        return 1
    # The reference is found at c0 - r0 in the recording; with a tolerance the
    # first audible frames may differ slightly, so look around for the best fit.
    song_frames = ref_frames - r0
    if tol == 0:
        offsets = [c0]
    else:
        offsets = range(max(0, c0 - 64), c0 + 65)
    probe = min(song_frames, 44100)
    best = None
    for start in offsets:
        if 2 * (start + probe) > len(rec):
            continue
        worst, _ = max_difference(rec, start, ref, r0, probe) if tol else (0, 0)
        if best is None or worst < best[0]:
            best = (worst, start)
    if best is None:
        print("compare: the recording ends before the song")
        return 1
    start = best[1]
    if 2 * (start + song_frames) > len(rec):
        print(f"compare: the recording stops {start + song_frames - len(rec) // 2} frames before the end of the song")
        return 1

    if tol == 0:
        same = rec[2 * start:2 * (start + song_frames)] == ref[2 * r0:]
        if not same:
            worst, at = max_difference(rec, start, ref, r0, song_frames)
            print(f"compare: frame {r0 + at} of the song differs (by up to {worst} steps from there on)")
            return 1
        worst = 0
    else:
        worst, at = max_difference(rec, start, ref, r0, song_frames)
        if worst > tol:
            print(f"compare: frame {r0 + at} of the song differs by {worst} steps, more than {tol}")
            return 1
    tail = rec[2 * (start + song_frames):]
    loud = max((abs(s) for s in tail), default=0)
    if loud > tol:
        print(f"compare: the recording holds sound after the end of the song (up to {loud} steps)")
        return 1
    print(f"compare: {song_frames} frames ({song_frames / 44100:.2f} s) match from the first sound to the last frame"
          f" (largest difference {worst}, {len(tail) // 2} frames of silence after)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
