#!/usr/bin/env python3
"""Compares what a sound server recorded with the song as rendered offline.

Both files are raw interleaved little-endian 16-bit stereo frames. The
recording starts and ends with the server's silence; the two are aligned on
their first non-silent frame.

Exact mode (the default): every frame of the reference, from its first
non-silent frame to its last frame, must appear unchanged and contiguous in
the recording, and whatever the recording holds after it must be silence.

With --tolerance N each sample may differ by up to N steps, and the best
start within a few frames of the first sound is used. With --allow-gaps,
runs of exact silence that the recording holds in place of song (a sound
server inserts them when a client feeds it late) are skipped and reported;
every frame of the song must still appear, in order.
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


class Comparison:
    def __init__(self, rec, ref, tol):
        self.rec, self.ref, self.tol = rec, ref, tol
        self.rec_frames = len(rec) // 2
        self.ref_frames = len(ref) // 2

    def close(self, j, i):
        rec, ref, tol = self.rec, self.ref, self.tol
        return abs(rec[2 * j] - ref[2 * i]) <= tol and abs(rec[2 * j + 1] - ref[2 * i + 1]) <= tol

    def window_matches(self, j, i, frames):
        if i < 0 or j + frames > self.rec_frames:
            return False
        frames = min(frames, self.ref_frames - i)
        return all(self.close(j + t, i + t) for t in range(frames))

    def silent(self, j):
        return self.rec[2 * j] == 0 and self.rec[2 * j + 1] == 0

    def worst(self, j, i, frames):
        worst, at = 0, 0
        for t in range(frames):
            for c in (0, 1):
                d = abs(self.rec[2 * (j + t) + c] - self.ref[2 * (i + t) + c])
                if d > worst:
                    worst, at = d, t
        return worst, at


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("reference")
    parser.add_argument("--tolerance", type=int, default=0,
                        help="largest allowed difference of one sample, in 16-bit steps")
    parser.add_argument("--allow-gaps", action="store_true",
                        help="skip runs of exact silence inserted into the recording")
    args = parser.parse_args()

    rec = load(args.recording)
    ref = load(args.reference)
    tol = args.tolerance
    cmp = Comparison(rec, ref, tol)
    r0 = first_sound(ref, 0)
    if r0 is None:
        print("compare: the reference is silent")
        return 1
    c0 = first_sound(rec, tol)
    if c0 is None:
        print("compare: the recording is silent")
        return 1
    song_frames = cmp.ref_frames - r0

    # Where the song starts in the recording.
    if tol == 0:
        start = c0
    else:
        probe = min(song_frames, 4096)
        best = None
        for s in range(max(0, c0 - 64), c0 + 65):
            if s + probe > cmp.rec_frames:
                break
            matched = sum(1 for t in range(probe) if cmp.close(s + t, r0 + t))
            if best is None or matched > best[0]:
                best = (matched, s)
        if best is None:
            print("compare: the recording ends before the song")
            return 1
        start = best[1]

    gaps = []
    if tol == 0 and not args.allow_gaps:
        if start + song_frames > cmp.rec_frames:
            print(f"compare: the recording stops {start + song_frames - cmp.rec_frames} frames before the end of the song")
            return 1
        if rec[2 * start:2 * (start + song_frames)] != ref[2 * r0:]:
            for t in range(song_frames):
                if not cmp.close(start + t, r0 + t):
                    break
            print(f"compare: frame {r0 + t} of the song differs; from there on by up to"
                  f" {cmp.worst(start + t, r0 + t, song_frames - t)[0]} steps")
            return 1
        end = start + song_frames
    else:
        # Walk the song frame by frame; d is how far the recording runs behind.
        window = 256
        longest_gap = 5 * 44100  # frames of silence looked back over
        i, j, d = r0, start, start - r0
        while i < cmp.ref_frames:
            if j >= cmp.rec_frames:
                print(f"compare: the recording stops at frame {i} of the song")
                return 1
            if cmp.close(j, i):
                i += 1
                j += 1
                continue
            resumed = None
            if args.allow_gaps:
                # Inserted silence, perhaps begun a little earlier where the
                # song itself was quiet: find where the recording resumes
                # and how much later than it should.
                # The skipped frames must all be silence: a gap of g frames
                # ends where the recording resumes (z) and lies within the
                # run of silence around j.
                z = j
                while z < cmp.rec_frames and cmp.silent(z):
                    z += 1
                zs = j
                while zs > 0 and cmp.silent(zs - 1) and j - zs < longest_gap:
                    zs -= 1
                for g in [z - j] + list(range(1, z - zs + 1)):
                    if g <= 0:
                        continue
                    i2 = z - d - g
                    if z >= cmp.rec_frames or i2 >= cmp.ref_frames or i2 < r0:
                        continue
                    if cmp.close(z, i2) and cmp.window_matches(z, i2, window):
                        resumed = (g, i2, z)
                        break
            if resumed is None:
                worst, at = cmp.worst(j, i, min(window, cmp.ref_frames - i, cmp.rec_frames - j))
                print(f"compare: frame {i} of the song differs by {worst} steps"
                      + (f", more than {tol}" if tol else "")
                      + (" and no inserted silence explains it" if args.allow_gaps else ""))
                return 1
            g, i, j = resumed
            gaps.append((i, g))
            d += g
        end = j

    tail = rec[2 * end:]
    loud = max((abs(s) for s in tail), default=0)
    if loud > tol:
        print(f"compare: the recording holds sound after the end of the song (up to {loud} steps)")
        return 1
    worst = 0
    if tol:
        # The largest difference over the aligned song, gaps skipped.
        d = start - r0
        i = r0
        for gi, g in gaps + [(cmp.ref_frames, 0)]:
            w, _ = cmp.worst(i + d, i, gi - i)
            worst = max(worst, w)
            d += g
            i = gi
    summary = (f"compare: {song_frames} frames ({song_frames / 44100:.2f} s) match from the first sound to the last"
               f" frame (largest difference {worst}, {len(tail) // 2} frames of silence after)")
    if args.allow_gaps:
        total = sum(g for _, g in gaps)
        summary += f"; {len(gaps)} runs of inserted silence skipped ({total} frames, {1000 * total / 44100:.0f} ms)"
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
