#!/usr/bin/env python3
"""tarvelune: the song the player carries, written as a score.

Running it rebuilds song/data/song_stream.cpp (the stream in the compact
encoding the player carries, song/compact_song.py) and prints the figures of the
stream (floats, cells, curves, points, events by kind) so that whoever edits
the song sees at once what moved. The stream has a fixed shape which the
player's tests and tools check, so the script asserts it before writing.

    python3 song/tarvelune.py            write song/data/song_stream.cpp
    python3 song/tarvelune.py --check    exit 1 if the committed file differs
    python3 song/tarvelune.py --describe also print the arrangement, pattern by pattern

The song: 130 BPM, 8 rows per beat, 19 patterns of four 4/4 bars in A minor,
played in the order 0 .. 9, 9, 10 .. 18 (pattern 9, the peak, twice).
Five monophonic voices, instrument i on track i:
    0 kick   sine with a falling pitch envelope
    1 bass   saw over a sine an octave below, low-passed
    2 lead   square and saw, a pluck that lengthens into a lead
    3 voice  two saws through a resonant low-pass whose cutoff the curves sweep
    4 hat    high-passed noise, accented by velocity
"""

import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True   # --check runs from the test suite: leave the source tree alone
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from engine_tables import PARAMETERS as TABLE, SAMPLE_RATE  # noqa: E402
import compact_song  # noqa: E402
from tracker import (  # noqa: E402
    f32,
    KIND_NAMES, NOTE_OFF, NOTE_ON, SET_VELOCITY, ROW_MARKER, PATTERN_MARKER, END_OF_SONG,
    Pattern, Song, count_kinds, render_cpp)

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "data", "song_stream.cpp")
COMMAND = "python3 song/tarvelune.py"

KICK, BASS, LEAD, VOICE, HAT = range(5)
TRACK_NAMES = ["kick", "bass", "lead", "voice", "hat"]
BEAT = 8            # rows per beat
BAR = 4 * BEAT      # rows per bar
SIXTEENTH = 2       # rows per sixteenth note

# ---------------------------------------------------------------------------
# Sound design. Every value is normalised (0 .. 1); the helpers below turn
# musical units into the instrument's maps, which come from the engine's own
# parameter table (engine_tables.py, written from the C++ table).

MAPS = {name: (kind, low, high) for _, name, kind, low, high, _ in TABLE}
# The stream gives each instrument the parameters before the high band's gain,
# which stays at its constructed 1: the stream's shape is fixed at 34 values.
PARAMS = [name for _, name, _, _, _, _ in TABLE][:-1]
assert TABLE[-1][1] == "eq_high_gain" and len(PARAMS) == 34
P = {name: i for i, name in enumerate(PARAMS)}


def normalised(name, setting):
    """The value x whose line of the table reaches setting."""
    _, low, high = MAPS[name]
    return (setting - low) / (high - low)


def code(name, x):
    """The code the instrument makes of x, truncating its line as it does."""
    _, low, high = MAPS[name]
    return int((f32(x) - 0.0) * (high - low) / (1.0 - 0.0) + low)


SINE, TRIANGLE, SQUARE, SAW = 0.1, 0.45, 0.8, 1.0     # three-way code; saw only at 1
FILTER_OFF, LOW_PASS, HIGH_PASS = 0.0, 0.75, 1.0       # two-way code; high-pass only at 1
MIX_ADD = 0.0
NOISE_ADD = 0.0
CENTRE = 0.5                                           # phase offset 0, pitch offset 0
assert [code("osc1_wave", x) for x in (SINE, TRIANGLE, SQUARE, SAW)] == [0, 1, 2, 3]
assert [code("filter", x) for x in (FILTER_OFF, LOW_PASS, HIGH_PASS)] == [0, 1, 2]
assert code("mix", MIX_ADD) == 0 and code("noise_mode", NOISE_ADD) == 0
assert normalised("osc1_phase", 0.0) == CENTRE and normalised("pitch_start", 0.0) == CENTRE


def octave(n):
    """Octave setting n (4 = as written), from the middle of its code bin."""
    _, low, high = MAPS["osc1_octave"]
    return normalised("osc1_octave", n) + 0.5 / (high - low)


def hz(f):
    """Filter cutoff in Hz (10 Hz .. 22,040 Hz)."""
    return normalised("cutoff", f)


def q(quality):
    """Filter quality factor (0.707 = flat); the filter's gain at its cutoff."""
    return normalised("resonance", 1.0 / quality)


def level(x):
    """Amplitude envelope level (0 .. 1.5)."""
    return normalised("amp_peak", x)


def semitones(s):
    """Pitch envelope level in semitones (-48 .. 48)."""
    return normalised("pitch_peak", s)


def eq_low(f):
    return normalised("eq_low_split", f)


def eq_high(f):
    return normalised("eq_high_split", f)


def gain(g):
    return normalised("eq_low_gain", g)


EQ_FLAT = dict(eq=0.0, eq_low_split=1.0, eq_high_split=eq_high(5000), eq_low_gain=gain(1),
               eq_mid_gain=gain(1))


def instrument(**values):
    missing = set(PARAMS) - set(values)
    extra = set(values) - set(PARAMS)
    assert not missing and not extra, (missing, extra)
    row = [values[name] for name in PARAMS]
    assert all(0.0 <= v <= 1.0 for v in row), values
    return row


SOUNDS = [
    # 0 kick: a sine at C2 with a short linear decay that the curves lengthen
    # or tighten. Its pitch starts 16 semitones up and is still falling when
    # the kick has died away. The oscillator's phase is time x frequency, so
    # the heard pitch falls faster than the envelope (165 Hz to 56 Hz in the
    # first half of the sweep) and would run through 0 Hz, a thud of DC, if
    # the sweep were wider than 17 semitones or the kick outlasted it.
    instrument(osc1_level=1.0, osc1_octave=octave(2), osc1_wave=SINE, osc1_phase=CENTRE,
               osc2_level=0.0, osc2_octave=octave(3), osc2_wave=SINE, osc2_phase=CENTRE,
               mix=MIX_ADD, noise_level=0.0, noise_mode=NOISE_ADD,
               amp_scale=0.0, amp_attack=0.0, amp_decay=0.16, amp_sustain=0.0, amp_release=0.0,
               amp_start=0.0, amp_peak=level(1.0),
               pitch_scale=0.0, pitch_attack=0.0, pitch_decay=0.33, pitch_sustain=0.0,
               pitch_release=0.0, pitch_start=semitones(0), pitch_peak=semitones(16),
               filter=FILTER_OFF, cutoff=0.0, resonance=0.0, distortion=0.0, **EQ_FLAT),
    # 1 bass: a saw as written over a sine an octave below, low-passed.
    instrument(osc1_level=0.32, osc1_octave=octave(4), osc1_wave=SAW, osc1_phase=CENTRE,
               osc2_level=0.42, osc2_octave=octave(3), osc2_wave=SINE, osc2_phase=CENTRE,
               mix=MIX_ADD, noise_level=0.0, noise_mode=NOISE_ADD,
               amp_scale=0.0, amp_attack=0.004, amp_decay=0.16, amp_sustain=0.55, amp_release=0.05,
               amp_start=0.0, amp_peak=level(1.0),
               pitch_scale=0.0, pitch_attack=0.0, pitch_decay=0.0, pitch_sustain=0.5,
               pitch_release=0.0, pitch_start=semitones(0), pitch_peak=semitones(0),
               filter=LOW_PASS, cutoff=hz(750), resonance=q(1.6), distortion=0.0, **EQ_FLAT),
    # 2 lead: a square with a quieter saw an octave up; short decay makes it a
    # pluck, the curves lengthen it into a lead. Low end thinned by the EQ.
    instrument(osc1_level=0.34, osc1_octave=octave(4), osc1_wave=SQUARE, osc1_phase=CENTRE,
               osc2_level=0.19, osc2_octave=octave(5), osc2_wave=SAW, osc2_phase=CENTRE,
               mix=MIX_ADD, noise_level=0.0, noise_mode=NOISE_ADD,
               amp_scale=0.0, amp_attack=0.003, amp_decay=0.22, amp_sustain=0.3, amp_release=0.12,
               amp_start=0.0, amp_peak=level(0.9),
               pitch_scale=0.0, pitch_attack=0.0, pitch_decay=0.0, pitch_sustain=0.5,
               pitch_release=0.0, pitch_start=semitones(0), pitch_peak=semitones(0),
               filter=LOW_PASS, cutoff=hz(2800), resonance=q(1.6), distortion=0.0,
               eq=1.0, eq_low_split=eq_low(260), eq_high_split=eq_high(6000),
               eq_low_gain=gain(0.45), eq_mid_gain=gain(1)),
    # 3 voice: two saws an octave apart through a resonant low-pass; the
    # curves draw its cutoff and resonance, and in the breakdown its waveform.
    instrument(osc1_level=0.3, osc1_octave=octave(4), osc1_wave=SAW, osc1_phase=CENTRE,
               osc2_level=0.2, osc2_octave=octave(3), osc2_wave=SAW, osc2_phase=CENTRE,
               mix=MIX_ADD, noise_level=0.0, noise_mode=NOISE_ADD,
               amp_scale=0.0, amp_attack=0.02, amp_decay=0.4, amp_sustain=0.75, amp_release=0.3,
               amp_start=0.0, amp_peak=level(0.9),
               pitch_scale=0.0, pitch_attack=0.0, pitch_decay=0.0, pitch_sustain=0.5,
               pitch_release=0.0, pitch_start=semitones(0), pitch_peak=semitones(0),
               filter=LOW_PASS, cutoff=hz(1200), resonance=q(2.5), distortion=0.0, **EQ_FLAT),
    # 4 hat: noise alone through a high-pass, a short decay the curves open.
    instrument(osc1_level=0.0, osc1_octave=octave(4), osc1_wave=SINE, osc1_phase=CENTRE,
               osc2_level=0.0, osc2_octave=octave(4), osc2_wave=SINE, osc2_phase=CENTRE,
               mix=MIX_ADD, noise_level=1.0, noise_mode=NOISE_ADD,
               amp_scale=0.0, amp_attack=0.0, amp_decay=0.045, amp_sustain=0.0, amp_release=0.02,
               amp_start=0.0, amp_peak=level(0.62),
               pitch_scale=0.0, pitch_attack=0.0, pitch_decay=0.0, pitch_sustain=0.5,
               pitch_release=0.0, pitch_start=semitones(0), pitch_peak=semitones(0),
               filter=HIGH_PASS, cutoff=hz(7500), resonance=q(1.5), distortion=0.0, **EQ_FLAT),
]

# What the automation slots of each track drive (slots 3 .. 13 left as they are).
REST = list(range(3, 14))
ROUTING = [
    (KICK, [P["amp_decay"], P["osc1_octave"], P["amp_attack"]] + REST),
    (BASS, [P["cutoff"], P["resonance"], P["amp_decay"]] + REST),
    (LEAD, [P["cutoff"], P["amp_decay"], P["amp_release"]] + REST),
    (VOICE, [P["cutoff"], P["resonance"], P["osc1_wave"]] + REST),
    (HAT, [P["amp_decay"], P["cutoff"], P["noise_level"]] + REST),
]
SLOT = {  # per track: parameter name -> automation slot
    t: {PARAMS[index]: slot for slot, index in enumerate(m[:3])} for t, (_, m) in enumerate(ROUTING)}

# ---------------------------------------------------------------------------
# Harmony: A minor, one chord per bar.

PITCH_CLASS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
KEY = {9, 11, 0, 2, 4, 5, 7}  # A natural minor


def n(name):
    """Note number of a name such as 'A4' (57, which sounds at 440 Hz)."""
    return 12 * int(name[1:]) + PITCH_CLASS[name[0]]


CHORDS = {  # upper voicing (three tones and the octave of the lowest), bass root, voice tone
    "Am": (["A4", "C5", "E5", "A5"], "A2", "E4"),
    "F": (["A4", "C5", "F5", "A5"], "F2", "F4"),
    "C": (["G4", "C5", "E5", "G5"], "C3", "E4"),
    "G": (["G4", "B4", "D5", "G5"], "G2", "D4"),
    "Em": (["G4", "B4", "E5", "G5"], "E2", "E4"),
    "Dm": (["A4", "D5", "F5", "A5"], "D3", "F4"),
}

VERSE = ["Am", "F", "C", "G"]        # the song's progression
LIFT = ["F", "G", "F", "G"]          # the first build hangs on IV and V
FALL = ["F", "G", "Em", "Am"]        # breakdown
HOME = ["F", "G", "Am", "Am"]        # second breakdown and the ending
RISE = ["F", "F", "G", "G"]          # the second build

# ---------------------------------------------------------------------------
# Motifs. Positions are sixteenths within a bar (0 .. 15).

# The pluck's arpeggio figure, as it grows: (position, voicing index).
FIGURE = [
    [(0, 0), (3, 2), (6, 1), (10, 2)],
    [(0, 0), (3, 1), (6, 2), (8, 0), (11, 1), (14, 2)],
    [(0, 0), (3, 1), (6, 2), (8, 1), (11, 2), (14, 3)],
    [(0, 0), (2, 1), (3, 2), (6, 3), (8, 2), (10, 1), (11, 2), (14, 3)],
]

REL = "rel"

# The hook over Am F C G, bar by bar: (position, note name or REL).
HOOK = [
    [(0, "E5"), (3, "D5"), (6, "C5"), (8, "E5"), (11, "A5"), (14, "G5")],
    [(0, "A5"), (3, "G5"), (6, "F5"), (8, "E5"), (10, "C5"), (12, "A4")],
    [(0, "G5"), (3, "E5"), (6, "C5"), (8, "D5"), (11, "E5"), (14, "G5")],
    [(0, "D5"), (3, "B4"), (6, "G4"), (8, "B4"), (10, "D5"), (12, REL)],
]
# The hook an octave's reach higher, for the peak.
HOOK_PEAK = [
    [(0, "A5"), (3, "G5"), (6, "E5"), (8, "A5"), (11, "C6"), (14, "B5")],
    [(0, "C6"), (3, "A5"), (6, "F5"), (8, "A5"), (10, "G5"), (12, "F5"), (14, "E5")],
    [(0, "G5"), (3, "E5"), (6, "C5"), (8, "E5"), (11, "G5"), (14, "C6")],
    [(0, "B5"), (3, "G5"), (6, "D5"), (8, "G5"), (10, "B5"), (12, "D6"), (14, REL)],
]
# The hook answered: same opening, a new second half that climbs.
HOOK_ANSWER = [
    [(0, "E5"), (3, "D5"), (6, "C5"), (8, "E5"), (11, "A5"), (14, "G5")],
    [(0, "A5"), (3, "G5"), (6, "F5"), (8, "E5"), (10, "F5"), (12, "A5"), (14, "C6")],
    [(0, "G5"), (2, "A5"), (3, "G5"), (6, "E5"), (8, "C5"), (11, "E5"), (14, "G5")],
    [(0, "D6"), (3, "B5"), (6, "G5"), (8, "D5"), (10, "G5"), (12, "B5"), (14, REL)],
]
# The hook in long notes, the climax.
HOOK_LONG = [
    [(0, "C6"), (6, "B5"), (8, "A5"), (12, "E5"), (15, REL)],
    [(0, "C6"), (6, "A5"), (8, "F5"), (12, "A5"), (15, REL)],
    [(0, "E6"), (6, "D6"), (8, "C6"), (12, "G5"), (15, REL)],
    [(0, "D6"), (6, "B5"), (8, "G5"), (12, "B5"), (14, "D6")],
]
# The hook's second bar leading a new phrase over F G Am Am, for the swell.
HOOK_HOME = [
    [(0, "A5"), (3, "G5"), (6, "F5"), (8, "E5"), (10, "C5"), (12, "A4")],
    [(0, "B4"), (3, "D5"), (6, "G5"), (8, "F5"), (11, "D5"), (14, "B4")],
    [(0, "C5"), (3, "E5"), (6, "A5"), (8, "G5"), (11, "E5"), (14, "C5")],
    [(0, "E5"), (6, "A5"), (12, "B5"), (14, "C6")],
]
# The breakdown's echo of the hook, slowed down.
HOOK_ECHO = [
    [(0, "A5"), (6, "G5"), (12, "F5")],
    [(0, "D5"), (6, "B4"), (12, "G4"), (15, REL)],
    [(0, "G5"), (6, "E5"), (12, "B4")],
    [(0, "C5"), (6, "E5"), (12, "A5"), (15, REL)],
]

# The voice's line: one or two notes per chord.
LINE_HELD = {"Am": ["E4"], "F": ["F4"], "C": ["E4"], "G": ["D4"], "Em": ["E4"]}
LINE_MOVING = {"Am": ["E4", "A4"], "F": ["F4", "A4"], "C": ["G4", "E4"], "G": ["D4", "B3"]}
LINE_HIGH = {"Am": ["C5", "B4"], "F": ["A4", "C5"], "C": ["G4", "E4"], "G": ["D4", "G4"]}

# ---------------------------------------------------------------------------
# Parts: functions that write one voice into a pattern. Some also offer
# places where the counts below may add a cell without changing the music's
# shape (see the fill).


def row(bar, sixteenth=0):
    return bar * BAR + sixteenth * SIXTEENTH


def kick_four(p, bars=range(4)):
    for b in bars:
        for k in range(4):
            p.note(KICK, row(b) + k * BEAT, 48)


def kick_roll(p, bar, step, v0, v1):
    """Kicks every `step` rows through one bar, velocity rising v0 -> v1."""
    count = BAR // step
    for i in range(count):
        p.note(KICK, row(bar) + i * step, 48, round(v0 + (v1 - v0) * i / max(1, count - 1)))


# Hat accents by sixteenth within the beat.
HAT_EIGHTHS = {0: 44, 2: 92}
HAT_DRIVE = {0: 40, 1: 26, 2: 100, 3: 34}
HAT_OFF = {2: 84}


def hats(p, bars, accents, scale=1.0):
    for b in bars:
        for beat in range(4):
            for s, v in accents.items():
                p.note(HAT, row(b) + beat * BEAT + s * SIXTEENTH, 48, max(1, round(v * scale)))


def hat_crescendo(p, bars, step, v0, v1):
    rows = [row(b) + i for b in bars for i in range(0, BAR, step)]
    for i, r in enumerate(rows):
        p.note(HAT, r, 48, round(v0 + (v1 - v0) * i / (len(rows) - 1)))


def bass_offbeat(p, chords, bars=range(4), length=None, velocity=-1, pickups=()):
    """Root on every offbeat eighth; `length` rows, then a release (None: legato).
    `pickups` are sixteenth positions of extra notes an octave up."""
    for b in bars:
        root = n(CHORDS[chords[b]][1])
        for beat in range(4):
            r = row(b) + beat * BEAT + 4
            p.note(BASS, r, root, velocity)
            if length is not None:
                p.release(BASS, r + length)
        for s in pickups:
            p.note(BASS, row(b, s), root + 12, velocity)


def bass_roll(p, chords, bars=range(4), velocity=-1):
    """Three sixteenths after every kick: the rolling bass of the drops."""
    for b in bars:
        root = n(CHORDS[chords[b]][1])
        for beat in range(4):
            for s, up in ((1, 0), (2, 12), (3, 0)):
                p.note(BASS, row(b) + beat * BEAT + s * SIXTEENTH, root + up, velocity)


def figure(p, chords, shape, bars=range(4), velocity=88, up=0, accent=None):
    """The pluck's arpeggio figure on each bar's chord."""
    for b in bars:
        voicing = CHORDS[chords[b]][0]
        for s, i in shape:
            v = velocity if accent is None else accent(b, s)
            p.note(LEAD, row(b, s), n(voicing[i]) + up, v)


def melody(p, bars_notes, velocity=100, bars=range(4), detach=False):
    """A tune for the lead: bar by bar, (sixteenth, note name or REL). The
    first note of a bar is leaned on. `detach` lifts every note a sixteenth
    before the next one when there is room, so the line speaks in short phrases."""
    cells = []
    for b, notes in zip(bars, bars_notes):
        for s, name in notes:
            cells.append((row(b, s), name))
    for i, (r, name) in enumerate(cells):
        if name == REL:
            p.release(LEAD, r)
            continue
        p.note(LEAD, r, n(name), min(128, velocity + (12 if r % BAR == 0 else 0)))
        if detach and i + 1 < len(cells) and cells[i + 1][0] - r >= 3 * SIXTEENTH:
            p.release(LEAD, cells[i + 1][0] - SIXTEENTH)


def line(p, chords, tones, bars=range(4), velocity=80, breathe=False):
    """The voice: one note per bar or per half bar. `breathe` releases each
    note a sixteenth before the next."""
    starts = []
    for b in bars:
        notes = tones[chords[b]]
        for i, name in enumerate(notes):
            starts.append(row(b) + i * (BAR // len(notes)))
            p.note(VOICE, starts[-1], n(name), velocity)
    if breathe:
        for r in starts[1:]:
            p.release(VOICE, r - SIXTEENTH)


def pump(p, bars, low, high, beats=range(4)):
    """A side-chained feel on the held voice: it ducks with every kick and is
    back within the beat. Note-on rows carry the duck themselves."""
    for b in bars:
        for beat in beats:
            r = row(b) + beat * BEAT
            if p.free(VOICE, r):
                p.velocity(VOICE, r, low)
            p.velocity(VOICE, r + 3, high)
            p.options["swell"] += [(VOICE, r + 1), (VOICE, r + 2)]


def ramp(p, track, rows, v0, v1):
    """Velocity-only cells moving a held note from v0 to v1 over `rows`;
    the rows between them may take more cells on the same line."""
    rows = list(rows)
    for i, r in enumerate(rows):
        p.velocity(track, r, max(0, round(v0 + (v1 - v0) * (i + 1) / len(rows))))
    for a, b in zip(rows, rows[1:]):
        p.options["swell"] += [(track, r) for r in range(a + 1, b)]


# ---------------------------------------------------------------------------
# Curves. A sweep is drawn with as many points as the point budget allows;
# between its key frames the cutoff moves geometrically (its linear segments
# approximate that).


class Sweep:
    """A curve whose point count is chosen once every curve is known."""

    def __init__(self, slot, keys, to_value, weight, least):
        self.slot, self.keys, self.to_value = slot, keys, to_value
        self.weight, self.least = weight, least
        self.count = least
        self.most = min(38, keys[-1][0] - keys[0][0] + 1)

    @property
    def points(self):
        keys = self.keys
        rows = sorted(k[0] for k in keys)
        while len(rows) < self.count:
            # Halve the widest gap (the earliest of equals) until the count is reached.
            width, at = max((b - a, -i) for i, (a, b) in enumerate(zip(rows, rows[1:])))
            rows.insert(-at + 1, rows[-at] + width // 2)
        out = []
        for r in rows:
            k = 0
            while k + 2 < len(keys) and keys[k + 1][0] <= r:
                k += 1
            (r0, f0), (r1, f1) = keys[k], keys[k + 1]
            t = (r - r0) / (r1 - r0)
            out.append((r, f32(self.to_value(f0 * (f1 / f0) ** t))))
        return out


def sweep(p, track, param, keys, to_value=hz, weight=1.0, least=None):
    """Key frames [(row, Hz)] joined geometrically."""
    assert keys[0][0] == 0, "a curve starts at row 0"
    s = Sweep(SLOT[track][param], keys, to_value, weight, least or len(keys) + 1)
    p.sections[track].curves.append(s)


def hold(p, track, param, value):
    """A one-point curve: the parameter held for the whole pattern."""
    p.curve(track, SLOT[track][param], [(0, value)])


def lines(p, track, param, points):
    p.curve(track, SLOT[track][param], points)


# ---------------------------------------------------------------------------
# The arrangement, pattern by pattern.

PATTERNS = []
SCORE = []  # one line per pattern for --describe


def pattern(name, chords, describe, ghosts=False, staccato=False):
    """`ghosts`: the counts may add quiet sixteenth hats; `staccato`: they may
    shorten legato bass notes with releases."""
    def wrap(fn):
        p = Pattern(name, 5)
        p.options = dict(ghosts=ghosts, staccato=staccato, swell=[])
        fn(p)
        SCORE.append((name, chords, describe))
        PATTERNS.append(p)
        return fn
    return wrap


@pattern("intro", "(Am F C G)", "kick with a two-step lilt; hats fade in from velocity 5")
def intro(p):
    p.curve(KICK, SLOT[KICK]["amp_attack"], [(0, 0.0)])
    for b in range(4):
        base = row(b)
        for k in range(4):
            p.note(KICK, base + k * BEAT, 48)
        for g, v in ((14, 52), (28, 60)):
            p.note(KICK, base + g, 48, v)
        for r in (5, 13, 21, 27, 31):  # each kick closed once it has died away
            if b > 0 or r != 5:
                p.release(KICK, base + r)
    p.note(KICK, row(3) + 6, 48, 44)
    for i in range(32):
        if i == 0:
            v = 5
        elif i % 2:
            v = 16 + round(80 * (i - 1) / 30)
        else:
            v = 8 + round(34 * i / 30)
        p.note(HAT, i * 4, 48, v)


@pattern("bass", "Am F C G", "bass enters on the offbeats, short and dark, its filter opening")
def bass_in(p):
    kick_four(p)
    p.note(KICK, row(3, 14), 48, 56)
    hats(p, range(4), HAT_EIGHTHS)
    bass_offbeat(p, VERSE, length=3, velocity=96)
    sweep(p, BASS, "cutoff", [(0, 220), (127, 750)], weight=1.5)


@pattern("pluck", "Am F C G", "the pluck enters with the figure in its sparse form; its filter opens",
         ghosts=True)
def pluck_in(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_offbeat(p, VERSE, length=3)
    figure(p, VERSE, FIGURE[0], velocity=84)
    sweep(p, LEAD, "cutoff", [(0, 500), (127, 2800)], weight=1.5)


@pattern("voice", "Am F C G", "the voice swells in on E F E D, its filter sweeping open; "
         "the figure fills out", ghosts=True, staccato=True)
def voice_in(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_offbeat(p, VERSE)
    figure(p, VERSE, FIGURE[1], velocity=86)
    line(p, VERSE, LINE_HELD, velocity=30)
    ramp(p, VOICE, range(4, 128, 8), 30, 100)
    sweep(p, VOICE, "cutoff", [(0, 180), (96, 1400), (127, 1800)], weight=3)
    lines(p, VOICE, "resonance", [(0, q(4.0)), (127, q(2.5))])


@pattern("groove", "Am F C G", "full groove: the voice pumps against the kick; bass pickups",
         ghosts=True, staccato=True)
def groove(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_offbeat(p, VERSE, pickups=(15,))
    figure(p, VERSE, FIGURE[1], velocity=90)
    line(p, VERSE, LINE_HELD, velocity=56)
    pump(p, range(4), 56, 104)
    sweep(p, VOICE, "cutoff", [(0, 1800), (64, 1100), (127, 2200)], weight=1.5)


@pattern("groove answer", "Am F C G", "the figure climbs to the octave; the voice moves twice a "
         "bar and breathes between notes", ghosts=True, staccato=True)
def groove_answer(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    hats(p, [3], {1: 24, 3: 30})
    bass_offbeat(p, VERSE, pickups=(15,))
    figure(p, VERSE, FIGURE[2], velocity=90)
    line(p, VERSE, LINE_MOVING, velocity=96, breathe=True)
    sweep(p, VOICE, "cutoff", [(0, 2200), (127, 3000)])


@pattern("lift", "Am F C G", "denser figure; hats drive in sixteenths and open up; the bass "
         "filter rises", staccato=True)
def lift(p):
    kick_four(p)
    hats(p, range(4), HAT_DRIVE)
    bass_offbeat(p, VERSE, pickups=(7, 15))
    figure(p, VERSE, FIGURE[3], velocity=92)
    line(p, VERSE, LINE_MOVING, velocity=100, breathe=True)
    sweep(p, VOICE, "cutoff", [(0, 3000), (127, 4200)])
    sweep(p, BASS, "cutoff", [(0, 750), (127, 1500)])
    lines(p, HAT, "amp_decay", [(0, 0.045), (127, 0.11)])


@pattern("build", "F G F G", "the kick rolls and climbs an octave, hats crescendo, the voice "
         "sweeps up and rings")
def build(p):
    kick_four(p, bars=range(3))
    kick_roll(p, 3, 4, 70, 128)
    hat_crescendo(p, range(4), 2, 20, 110)
    for b in range(4):
        root = n(CHORDS[LIFT[b]][1])
        for e in range(8):
            p.note(BASS, row(b) + e * 4, root + (12 if e % 2 else 0), 60 + 8 * b + 2 * e)
    figure(p, LIFT, FIGURE[3], velocity=80, accent=lambda b, s: 70 + 10 * b + s)
    line(p, LIFT, LINE_HELD, velocity=50)
    ramp(p, VOICE, range(2, 128, 4), 50, 120)
    lines(p, KICK, "osc1_octave", [(0, octave(2)), (95, octave(2)), (127, octave(3) + 0.04)])
    lines(p, KICK, "amp_decay", [(0, 0.16), (95, 0.12), (127, 0.07)])
    sweep(p, VOICE, "cutoff", [(0, 600), (127, 7000)], weight=2)
    lines(p, VOICE, "resonance", [(0, q(2.5)), (127, q(6.0))])
    sweep(p, BASS, "cutoff", [(0, 1500), (120, 3000), (127, 750)])   # closes just before the drop
    lines(p, HAT, "amp_decay", [(0, 0.11), (127, 0.05)])


@pattern("drop", "Am F C G", "the hook arrives, detached; rolling bass; the voice pumps on a "
         "high line", ghosts=True)
def drop(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_roll(p, VERSE)
    melody(p, HOOK, detach=True)
    line(p, VERSE, LINE_HIGH, velocity=56)
    pump(p, range(4), 56, 100)
    hold(p, KICK, "osc1_octave", octave(2))
    hold(p, KICK, "amp_decay", 0.2)
    lines(p, LEAD, "amp_decay", [(0, 0.22), (127, 0.4)])
    sweep(p, VOICE, "cutoff", [(0, 1600), (127, 2600)])
    lines(p, VOICE, "resonance", [(0, q(2.5)), (127, q(3.0))])


@pattern("peak", "Am F C G", "the hook an octave's reach higher, legato, over the full band; "
         "heard twice")
def peak(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_roll(p, VERSE, bars=range(3))
    bass_offbeat(p, VERSE, bars=[3], pickups=(15,))
    melody(p, HOOK_PEAK, velocity=104)
    line(p, VERSE, LINE_HIGH, velocity=60)
    pump(p, range(4), 60, 108)
    sweep(p, VOICE, "cutoff", [(0, 2600), (64, 4000), (127, 2600)])
    p.options["ghosts"] = True   # only to make up its own cell count


@pattern("after", "Am F C G", "the hook answered, detached; in the last bar the kick stops and "
         "the voice closes", ghosts=True, staccato=True)
def after_peak(p):
    kick_four(p, bars=range(3))
    p.note(KICK, row(3), 48)
    p.note(KICK, row(3) + BEAT, 48, 90)
    hats(p, range(3), HAT_EIGHTHS)
    hats(p, [3], HAT_OFF, scale=0.8)
    bass_offbeat(p, VERSE, bars=range(3), pickups=(15,))
    p.note(BASS, row(3), n(CHORDS["G"][1]), 90)
    p.release(BASS, row(3) + 3 * BEAT)
    melody(p, HOOK_ANSWER, velocity=98, detach=True)
    line(p, VERSE, LINE_MOVING, velocity=60, breathe=True)
    ramp(p, VOICE, range(row(3) + 18, 128, 2), 60, 20)
    sweep(p, VOICE, "cutoff", [(0, 2600), (96, 1500), (127, 300)])


@pattern("breakdown", "F G Em Am", "no kick; a soft triangle voice, the hook echoed slowly")
def breakdown(p):
    hats(p, range(2, 4), HAT_OFF, scale=0.35)
    for b in range(4):
        p.note(BASS, row(b), n(CHORDS[FALL[b]][1]), 70)
        p.release(BASS, row(b) + 24)
    melody(p, HOOK_ECHO, velocity=70)
    line(p, FALL, LINE_HELD, velocity=30)
    ramp(p, VOICE, range(4, 64, 8), 30, 90)
    ramp(p, VOICE, range(68, 128, 8), 90, 50)
    sweep(p, VOICE, "cutoff", [(0, 300), (64, 2400), (127, 700)], weight=2)
    lines(p, VOICE, "osc1_wave", [(0, TRIANGLE)])
    lines(p, BASS, "cutoff", [(0, hz(400))])
    lines(p, LEAD, "cutoff", [(0, hz(1600))])
    lines(p, LEAD, "amp_release", [(0, 0.4)])


@pattern("breakdown swell", "F G Am Am", "the voice swells and turns from triangle to square to "
         "saw; the hook returns softly")
def breakdown_swell(p):
    hats(p, range(2, 4), HAT_EIGHTHS, scale=0.45)
    for b in range(4):
        p.note(BASS, row(b), n(CHORDS[HOME[b]][1]), 74 + 6 * b)
    p.release(BASS, row(3) + 28)
    melody(p, HOOK_HOME, velocity=74)
    line(p, HOME, LINE_HELD, velocity=30)
    ramp(p, VOICE, range(4, 128, 8), 30, 110)
    sweep(p, VOICE, "cutoff", [(0, 400), (127, 3500)], weight=2)
    lines(p, VOICE, "osc1_wave", [(0, TRIANGLE), (127, SAW)])
    lines(p, LEAD, "amp_release", [(0, 0.4), (127, 0.12)])   # short again for the drops


@pattern("rise", "F F G G", "the kick returns and rolls ever faster, climbing two octaves; "
         "everything rises")
def rise(p):
    kick_four(p, bars=range(1))
    kick_roll(p, 1, 8, 70, 90)
    kick_roll(p, 2, 4, 80, 110)
    kick_roll(p, 3, 2, 90, 128)
    hat_crescendo(p, range(4), 2, 16, 112)
    for b in range(4):
        root = n(CHORDS[RISE[b]][1])
        step = 8 if b < 2 else 4
        for i in range(0, BAR, step):
            p.note(BASS, row(b) + i, root + (12 if (i // step) % 2 else 0), 64 + 14 * b)
    for b in range(4):
        voicing = CHORDS[RISE[b]][0]
        step = 4 if b < 2 else 2
        for s in range(0, 16, step):
            p.note(LEAD, row(b, s), n(voicing[(s // step) % 4]) + (12 if b == 3 else 0), 70 + 10 * b)
    line(p, RISE, LINE_HELD, velocity=50)
    ramp(p, VOICE, range(4, 128, 8), 50, 124)
    lines(p, KICK, "osc1_octave", [(0, octave(2)), (64, octave(2)), (127, octave(4) + 0.04)])
    lines(p, KICK, "amp_decay", [(0, 0.2), (64, 0.14), (127, 0.05)])
    sweep(p, VOICE, "cutoff", [(0, 400), (127, 9000)], weight=2)
    lines(p, VOICE, "resonance", [(0, q(2.0)), (120, q(7.0)), (127, q(2.5))])
    sweep(p, BASS, "cutoff", [(0, 400), (120, 2400), (127, 750)])
    lines(p, LEAD, "cutoff", [(0, hz(1600)), (120, hz(5000)), (127, hz(2800))])


@pattern("last drop", "Am F C G", "the hook and its answer together, detached; full band, the "
         "voice pumps", ghosts=True)
def last_drop(p):
    kick_four(p)
    hats(p, range(4), HAT_DRIVE)
    bass_roll(p, VERSE)
    melody(p, HOOK[:2] + HOOK_ANSWER[2:], velocity=104, detach=True)
    line(p, VERSE, LINE_HIGH, velocity=56)
    pump(p, range(4), 56, 104)
    hold(p, KICK, "osc1_octave", octave(2))
    hold(p, KICK, "amp_decay", 0.2)
    sweep(p, VOICE, "cutoff", [(0, 2000), (127, 3200)])


@pattern("climax", "Am F C G", "the hook in long high notes over the rolling bass; the voice on "
         "the moving line", ghosts=True)
def climax(p):
    kick_four(p)
    hats(p, range(4), HAT_DRIVE)
    bass_roll(p, VERSE)
    melody(p, HOOK_LONG, velocity=100)
    line(p, VERSE, LINE_MOVING, velocity=100, breathe=True)
    sweep(p, VOICE, "cutoff", [(0, 3200), (127, 4500)])


@pattern("final hook", "Am F C G", "the peak hook once more, detached, its last bar falling "
         "home", ghosts=True, staccato=True)
def final_hook(p):
    kick_four(p)
    hats(p, range(4), HAT_EIGHTHS)
    bass_roll(p, VERSE, bars=range(3))
    bass_offbeat(p, VERSE, bars=[3], pickups=(15,))
    melody(p, HOOK_PEAK[:3] + [[(0, "B5"), (3, "A5"), (6, "G5"), (8, "D5"), (11, "B4"),
                                (14, "D5")]], velocity=100, detach=True)
    line(p, VERSE, LINE_HIGH, velocity=96)
    sweep(p, VOICE, "cutoff", [(0, 4500), (127, 2500)])


@pattern("outro", "Am F C G", "the figure of the start returns; hats thin out, the voice closes "
         "down", ghosts=True, staccato=True)
def outro(p):
    kick_four(p)
    hats(p, range(2), HAT_EIGHTHS)
    hats(p, range(2, 4), HAT_OFF, scale=0.7)
    bass_offbeat(p, VERSE, length=3)
    figure(p, VERSE, FIGURE[2], velocity=80)
    line(p, VERSE, LINE_HELD, velocity=70)
    ramp(p, VOICE, range(6, 128, 8), 70, 40)
    sweep(p, VOICE, "cutoff", [(0, 2500), (127, 500)])


@pattern("ending", "F G Am Am", "the last kick lands on Am; what remains fades by velocity and "
         "is released")
def ending(p):
    kick_four(p, bars=range(2))
    p.note(KICK, row(2), 48)
    p.release(KICK, row(2) + 20)
    hats(p, range(2), HAT_OFF, scale=0.6)
    for b in range(2):
        root = n(CHORDS[HOME[b]][1])
        for beat in range(4):
            p.note(BASS, row(b) + beat * BEAT + 4, root, 80 - 6 * beat)
            p.release(BASS, row(b) + beat * BEAT + 7)
    p.note(BASS, row(2), n("A2"), 90)
    ramp(p, BASS, range(row(2) + 4, row(3) + 24, 4), 90, 10)
    p.release(BASS, row(3) + 24)
    melody(p, [[(0, "A5"), (6, "G5"), (8, "F5"), (12, "E5")],
               [(0, "D5"), (6, "B4"), (8, "D5"), (12, "B4")],
               [(0, "C5"), (6, "B4"), (8, "A4")]], velocity=84, bars=range(3))
    ramp(p, LEAD, range(row(2) + 20, row(3) + 28, 4), 84, 8)
    p.release(LEAD, row(3) + 28)
    line(p, HOME, {"F": ["F4"], "G": ["D4"], "Am": ["E4"]}, bars=range(3), velocity=70)
    ramp(p, VOICE, range(row(2) + 2, row(3) + 30, 2), 70, 4)
    p.release(VOICE, row(3) + 30)
    lines(p, KICK, "amp_decay", [(0, 0.2), (64, 0.3)])
    sweep(p, VOICE, "cutoff", [(0, 1800), (127, 350)])
    lines(p, LEAD, "cutoff", [(0, hz(2800)), (127, hz(900))])
    lines(p, LEAD, "amp_release", [(0, 0.12), (96, 0.6)])


ORDER = list(range(10)) + [9] + list(range(10, 19))
PEAK = 9

# ---------------------------------------------------------------------------
# The shape the player's tests and tools rely on.

TARGET = {
    "floats": 13744,
    "patterns": 19,
    "rows": 128,
    "cells": 2486,
    "peak cells": 150,
    "curves": 47,
    "sections plus twice the points": 635,
    "events": 5217,
    "kinds": {PATTERN_MARKER: 20, ROW_MARKER: 2560, NOTE_ON: 2083, SET_VELOCITY: 314,
              NOTE_OFF: 239, END_OF_SONG: 1},
    "end sample": 6512640,
}


class ShapeError(Exception):
    pass


def require(condition, message):
    if not condition:
        raise ShapeError(message)


def share(count, groups):
    """Chooses `count` items from the lists in `groups`: shared out as evenly
    as the groups allow, and evenly spaced within each group."""
    require(count <= sum(len(g) for g in groups),
            "only %d places to add cells, %d wanted" % (sum(len(g) for g in groups), count))
    quota = [0] * len(groups)
    left = count
    while left:
        open_groups = [i for i, g in enumerate(groups) if quota[i] < len(g)]
        each = max(1, left // len(open_groups))
        for i in open_groups:
            take = min(each, len(groups[i]) - quota[i], left)
            quota[i] += take
            left -= take
            if not left:
                break
    chosen = []
    for g, k in zip(groups, quota):
        chosen += [g[int((i + 0.5) * len(g) / k)] for i in range(k)]
    return chosen


def weight_of(g):
    return ORDER.count(g)


def kinds_of(cell):
    if cell.note >= 0 and cell.instrument != -1:
        return NOTE_ON
    if cell.instrument == -1 and cell.velocity != -1:
        return SET_VELOCITY
    if cell.note == -2:
        return NOTE_OFF
    return None


def played(kind):
    """How many events of a kind the cells yield, counting replays."""
    return sum(weight_of(g) for g, p in enumerate(PATTERNS) for s in p.sections
               for c in s.cells.values() if kinds_of(c) == kind)


def ghost_places(p):
    hat = p.sections[HAT].cells
    return [r for r in range(2, p.rows, 4) if r not in hat]


def ghost(p, r):
    p.note(HAT, r, 48, 22 if r % BEAT == 2 else 30)


def staccato_places(p):
    cells = p.sections[BASS].cells
    rows = sorted(cells)
    out = []
    for a, b in zip(rows, rows[1:] + [p.rows]):
        if kinds_of(cells[a]) == NOTE_ON and b - a > 4:
            out.append(a + 3)
    return out


def swell_places(p):
    return sorted({(t, r) for t, r in p.options["swell"] if p.free(t, r)}, key=lambda x: (x[1], x[0]))


def swell(p, track, r):
    """A velocity cell on the line between its neighbours."""
    cells = p.sections[track].cells
    before = max(k for k in cells if k < r and cells[k].velocity >= 0)
    after = min(k for k in cells if k > r and kinds_of(cells[k]) == SET_VELOCITY)
    v0, v1 = cells[before].velocity, cells[after].velocity
    p.velocity(track, r, round(v0 + (v1 - v0) * (r - before) / (after - before)))


def fill():
    """Makes the counts come out exactly: quiet ghost hats for note-ons (the
    peak first, which must hold its own number of cells), releases that
    shorten legato bass notes, and velocity cells that refine swells."""
    peak = PATTERNS[PEAK]
    extra = TARGET["peak cells"] - peak.cell_count()
    require(extra >= 0, "pattern %d has %d cells too many" % (PEAK, -extra))
    for r in share(extra, [ghost_places(peak)]):
        ghost(peak, r)
    added = {}
    others = [g for g in range(len(PATTERNS)) if g != PEAK and weight_of(g) == 1]

    def make_up(kind, flag, places, put, what):
        need = TARGET["kinds"][kind] - played(kind)
        require(need >= 0, "%d %s too many: take some out" % (-need, KIND_NAMES[kind]))
        chosen = [g for g in others if flag is None or PATTERNS[g].options[flag]]
        groups = [[(g, x) for x in places(PATTERNS[g])] for g in chosen]
        for g, x in share(need, groups):
            put(PATTERNS[g], x)
        added[what] = need

    make_up(NOTE_ON, "ghosts", ghost_places, ghost, "ghost hats")
    make_up(NOTE_OFF, "staccato", staccato_places, lambda p, r: p.release(BASS, r), "bass releases")
    make_up(SET_VELOCITY, None, swell_places, lambda p, x: swell(p, *x), "velocity cells")
    added["peak ghost hats"] = extra
    return added


def allot_points():
    """Gives the sweeps the points left once the other curves are counted."""
    sections = [s for p in PATTERNS for s in p.sections if s.curves]
    curves = [c for s in sections for c in s.curves]
    sweeps = [c for c in curves if isinstance(c, Sweep)]
    pairs = TARGET["sections plus twice the points"] - len(sections)
    require(pairs % 2 == 0, "%d track sections hold curves: the count must be odd" % len(sections))
    fixed = sum(len(c.points) for c in curves if not isinstance(c, Sweep))
    spare = pairs // 2 - fixed - sum(s.least for s in sweeps)
    require(spare >= 0, "curves hold %d points too many" % -spare)
    for s in sweeps:
        s.count = s.least
    while spare:
        room = [s for s in sweeps if s.count < s.most]
        require(room, "the sweeps cannot hold %d more points" % spare)
        # The sweep with the fewest points for its weight gets the next one.
        s = min(room, key=lambda s: (s.count / s.weight, sweeps.index(s)))
        s.count += 1
        spare -= 1


def check_music():
    for g, p in enumerate(PATTERNS):
        require(p.rows == TARGET["rows"], "pattern %d is not %d rows" % (g, TARGET["rows"]))
        for t in (BASS, LEAD, VOICE):
            for r, c in p.sections[t].cells.items():
                require(c.note < 0 or c.note % 12 in KEY,
                        "pattern %d track %d row %d: note %d is not in A minor" % (g, t, r, c.note))
        for t, s in enumerate(p.sections):
            require(len(s.curves) <= 2, "pattern %d track %d: more than two curves" % (g, t))
            for c in s.curves:
                pts = c.points
                require(1 <= len(pts) <= 38 and pts[0][0] == 0 and 0 <= c.slot <= 2,
                        "pattern %d track %d: a curve out of shape" % (g, t))
                require(all(a[0] < b[0] for a, b in zip(pts, pts[1:])), "curve rows not ascending")
                require(all(0.0 <= v <= 1.0 for _, v in pts), "pattern %d: curve value outside 0..1" % g)
    seen = {}
    for g, p in enumerate(PATTERNS):
        key = repr([sorted((r, c.note, c.instrument, c.velocity) for r, c in s.cells.items())
                    for s in p.sections])
        require(key not in seen, "patterns %d and %d are alike" % (seen.get(key, -1), g))
        seen[key] = g


def build_song():
    fill_report = fill()
    allot_points()
    check_music()
    song = Song(TEMPO, ROWS_PER_BEAT, THIRD_TIMING, SOUNDS, ROUTING, PATTERNS, ORDER)
    return song, fill_report


TEMPO, ROWS_PER_BEAT, THIRD_TIMING = 130, 8, 12


def figures(song):
    stream = song.stream()
    floats = [v for _, v in stream for v in v]
    events = song.events()
    kinds = count_kinds(events)
    sections = [s for p in song.patterns for s in p.sections if s.curves]
    curves = [c for s in sections for c in s.curves]
    return dict(
        stream=stream, floats=floats, events=events, kinds=kinds,
        cells=sum(p.cell_count() for p in song.patterns),
        peak_cells=song.patterns[PEAK].cell_count(),
        sections=len(sections), curves=len(curves),
        points=sum(len(c.points) for c in curves),
        spr=song.samples_per_row(),
    )


def check_shape(song, f):
    t = TARGET
    require(len(f["floats"]) == t["floats"], "%d floats, not %d" % (len(f["floats"]), t["floats"]))
    require(f["floats"][:4] == [130, 8, 12, 5], "header is not 130 8 12 5")
    require(len(song.patterns) == t["patterns"], "%d patterns" % len(song.patterns))
    require(f["cells"] == t["cells"], "%d cells, not %d" % (f["cells"], t["cells"]))
    require(f["peak_cells"] == t["peak cells"], "pattern %d has %d cells" % (PEAK, f["peak_cells"]))
    require(f["curves"] == t["curves"], "%d curves, not %d" % (f["curves"], t["curves"]))
    require(f["sections"] + 2 * f["points"] == t["sections plus twice the points"],
            "curve sections + 2 x points = %d" % (f["sections"] + 2 * f["points"]))
    require(len(f["events"]) == t["events"], "%d events, not %d" % (len(f["events"]), t["events"]))
    for kind, count in t["kinds"].items():
        require(f["kinds"][kind] == count,
                "%d %s, not %d" % (f["kinds"][kind], KIND_NAMES[kind], count))
    end = f["events"][-1]
    require(end[1] == END_OF_SONG and end[0] == t["end sample"], "EndOfSong at %d" % end[0])
    require(song.order == ORDER, "order list")
    # Pattern 0 opens with the kick's attack curve and its first two kicks.
    prefix = [128, 1, 1, 2, 1, 128, 1, 0, 0, 44, 0, 48, 0, -1, -1, 8, 48, 0, -1, -1]
    start = 4 + 5 * 35 + 1 + 5 * 16 + 1
    require(f["floats"][start:start + len(prefix)] == prefix, "pattern 0 does not open as it must")
    require(f["floats"][4 + 5 * 35 + 1:4 + 5 * 35 + 1 + 16] ==
            [1, 0, 13, 1, 12, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13], "track 0 routing")
    first = [(0, PATTERN_MARKER, 0, 0, 0.0), (0, ROW_MARKER, 0, 0, 0.0), (0, NOTE_ON, 48, 0, 1.0),
             (0, NOTE_ON, 48, 4, 0.0390625), (2544, ROW_MARKER, 1, 0, 0.0),
             (5088, ROW_MARKER, 2, 0, 0.0), (7632, ROW_MARKER, 3, 0, 0.0),
             (10176, ROW_MARKER, 4, 0, 0.0), (10176, NOTE_ON, 48, 4, 0.125)]
    require(f["events"][:len(first)] == first, "the first events are not as they must be")
    # Every cell yields one event, the peak's twice.
    notes = sum(f["kinds"][k] for k in (NOTE_ON, SET_VELOCITY, NOTE_OFF))
    require(notes == f["cells"] + f["peak_cells"], "some cells yield no event")


def report(f, fill_report):
    k = f["kinds"]
    lines = [
        "tarvelune: %d floats; %d patterns of %d rows; order %s"
        % (len(f["floats"]), len(PATTERNS), TARGET["rows"], " ".join(map(str, ORDER))),
        "cells %d (pattern %d: %d); curves %d in %d track sections, %d points "
        "(sections + 2 x points = %d)"
        % (f["cells"], PEAK, f["peak_cells"], f["curves"], f["sections"], f["points"],
           f["sections"] + 2 * f["points"]),
        "events %d: %s" % (len(f["events"]), ", ".join(
            "%s %d" % (KIND_NAMES[kind], k[kind]) for kind in
            (PATTERN_MARKER, ROW_MARKER, NOTE_ON, SET_VELOCITY, NOTE_OFF, END_OF_SONG))),
        "end of song at sample %d (%d samples per row, %.2f s)"
        % (f["events"][-1][0], f["spr"], f["events"][-1][0] / SAMPLE_RATE),
        "filled in: %s" % ", ".join("%s %d" % kv for kv in fill_report.items()),
    ]
    return "\n".join(lines)


def describe(song):
    out = []
    for g, (p, (name, chords, text)) in enumerate(zip(song.patterns, SCORE)):
        counts = [len(s.cells) for s in p.sections]
        curves = ["%s:%s" % (TRACK_NAMES[t], "+".join(PARAMS[ROUTING[t][1][c.slot]] for c in s.curves))
                  for t, s in enumerate(p.sections) if s.curves]
        out.append("%2d %-16s %-10s %s" % (g, name, chords, text))
        out.append("   cells kick %d bass %d lead %d voice %d hat %d; curves %s"
                   % tuple(counts + [", ".join(curves)]))
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description="Builds the embedded song tarvelune.")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 if %s is not what this script generates" % OUTPUT)
    parser.add_argument("--describe", action="store_true", help="print the arrangement")
    parser.add_argument("--output", default=OUTPUT, help="where to write the C++ source")
    parser.add_argument("--binary", metavar="PATH",
                        help="also write the stream as little-endian floats (for songtool render PATH)")
    args = parser.parse_args(argv)
    try:
        song, fill_report = build_song()
        f = figures(song)
        print(report(f, fill_report))
        check_shape(song, f)
    except ShapeError as e:
        print("tarvelune.py: the song is out of shape: %s" % e, file=sys.stderr)
        return 1
    if args.describe:
        print(describe(song))
    if args.binary:
        with open(args.binary, "wb") as fh:
            fh.write(struct.pack("<%df" % len(f["floats"]), *f["floats"]))
    text = render_cpp(compact_song.encode(f["floats"]), len(f["floats"]), COMMAND)
    if args.check:
        try:
            with open(args.output, encoding="utf-8") as fh:
                current = fh.read()
        except OSError as e:
            print("tarvelune.py: cannot read %s: %s" % (args.output, e), file=sys.stderr)
            return 1
        if current != text:
            print("tarvelune.py: %s is not what the script generates; run %s"
                  % (args.output, COMMAND), file=sys.stderr)
            return 1
        print("%s is up to date" % args.output)
        return 0
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, args.output)
    print("wrote %s" % args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
