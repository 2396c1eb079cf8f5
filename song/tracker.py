"""The song model behind tarvelune.py: patterns of note cells and automation
curves, the float stream the player loads, and the event list the player
compiles from it. Standard library only."""

import struct

from engine_tables import SAMPLE_RATE

ROWS_PER_PATTERN = 128

# Event kinds, as the player numbers them.
NOTE_OFF = 1
NOTE_ON = 2
SET_VELOCITY = 3
ROW_MARKER = 5
PATTERN_MARKER = 6
END_OF_SONG = 8

KIND_NAMES = {
    PATTERN_MARKER: "PatternMarker",
    ROW_MARKER: "RowMarker",
    NOTE_ON: "NoteOn",
    SET_VELOCITY: "SetVelocity",
    NOTE_OFF: "NoteOff",
    END_OF_SONG: "EndOfSong",
}

NO_NOTE = -1
RELEASE = -2


def f32(x):
    """x rounded to the nearest 32-bit float (returned as a Python float)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Cell:
    __slots__ = ("note", "instrument", "velocity")

    def __init__(self, note, instrument, velocity):
        self.note = note
        self.instrument = instrument
        self.velocity = velocity


class Curve:
    """A linear automation curve over one pattern: points (row, value)."""

    def __init__(self, slot, points):
        self.slot = slot
        self.points = [(int(r), f32(v)) for r, v in points]


class Section:
    """One track's part of a pattern: its curves and its cells by row."""

    def __init__(self):
        self.curves = []
        self.cells = {}


class Pattern:
    def __init__(self, name, tracks, rows=ROWS_PER_PATTERN):
        self.name = name
        self.rows = rows
        self.sections = [Section() for _ in range(tracks)]

    def _put(self, track, row, cell):
        assert 0 <= row < self.rows, "%s: row %d outside the pattern" % (self.name, row)
        cells = self.sections[track].cells
        assert row not in cells, "%s: track %d row %d written twice" % (self.name, track, row)
        cells[row] = cell

    def note(self, track, row, note, velocity=-1):
        self._put(track, row, Cell(note, track, velocity))

    def release(self, track, row):
        self._put(track, row, Cell(RELEASE, -1, -1))

    def velocity(self, track, row, velocity):
        self._put(track, row, Cell(NO_NOTE, -1, velocity))

    def free(self, track, row):
        return 0 <= row < self.rows and row not in self.sections[track].cells

    def curve(self, track, slot, points):
        self.sections[track].curves.append(Curve(slot, points))

    def cell_count(self):
        return sum(len(s.cells) for s in self.sections)


class Song:
    def __init__(self, tempo, rows_per_beat, third, instruments, routing, patterns, order):
        self.tempo = tempo
        self.rows_per_beat = rows_per_beat
        self.third = third
        self.instruments = instruments  # lists of parameter values
        self.routing = routing  # per track: (instrument, 14 slot targets) or None
        self.patterns = patterns
        self.order = order

    def stream(self):
        """The song as the player's float stream, with a label for each record."""
        out = []

        def put(label, values):
            out.append((label, [f32(v) for v in values]))

        put("tempo, rows per beat, third timing value, instruments",
            [self.tempo, self.rows_per_beat, self.third, len(self.instruments)])
        for i, params in enumerate(self.instruments):
            put("instrument %d" % i, [len(params)] + list(params))
        put("tracks", [len(self.routing)])
        for t, r in enumerate(self.routing):
            put("track %d routing" % t, [0] if r is None else [1, r[0]] + list(r[1]))
        put("patterns", [len(self.patterns)])
        for g, p in enumerate(self.patterns):
            put("pattern %d: %s" % (g, p.name), [p.rows])
            for t, sec in enumerate(p.sections):
                head = []
                if sec.curves:
                    head += [1, len(sec.curves)]
                    for c in sec.curves:
                        head += [c.slot, 1, p.rows, len(c.points)]
                        for r, v in c.points:
                            head += [r, v]
                else:
                    head += [0]
                head.append(len(sec.cells))
                body = []
                for row in sorted(sec.cells):
                    c = sec.cells[row]
                    body += [row, c.note, c.instrument, c.velocity, -1]
                put("  track %d" % t, head + body)
        put("order", [len(self.order)] + list(self.order))
        return out

    def samples_per_row(self, sample_rate=SAMPLE_RATE):
        seconds = f32(60.0 / (self.tempo * self.rows_per_beat))
        return int(seconds * f32(sample_rate) + 0.5)

    def events(self, sample_rate=SAMPLE_RATE):
        """The event list as the player compiles it: (time, kind, a, b, velocity)
        with (a, b) = (pattern, 0), (row, 0), (note, instrument), (instrument, 0)."""
        spr = self.samples_per_row(sample_rate)
        tracks = len(self.routing)
        last_instr = [-1] * tracks
        last_note = [-1] * tracks
        ev = []
        t = 0
        for g in self.order:
            p = self.patterns[g]
            ev.append((t, PATTERN_MARKER, g, 0, 0.0))
            for r in range(p.rows):
                ev.append((t, ROW_MARKER, r, 0, 0.0))
                for k, sec in enumerate(p.sections):
                    c = sec.cells.get(r)
                    if c is None:
                        continue
                    v = 1.0 if c.velocity == -1 else f32(c.velocity / 128.0)
                    if c.note not in (NO_NOTE, RELEASE) and c.instrument != -1:
                        ev.append((t, NOTE_ON, c.note, c.instrument, v))
                        last_instr[k] = c.instrument
                        last_note[k] = c.note
                    elif c.note in (NO_NOTE, RELEASE) and c.instrument == -1 and c.velocity != -1:
                        if last_instr[k] != -1:
                            ev.append((t, SET_VELOCITY, last_instr[k], 0, v))
                    elif c.note == RELEASE:
                        if last_instr[k] != -1:
                            ev.append((t, NOTE_OFF, last_instr[k], 0, 0.0))
                t += spr
        ev.append((t, END_OF_SONG, 0, 0, 0.0))
        return ev


def count_kinds(events):
    counts = {k: 0 for k in KIND_NAMES}
    for e in events:
        counts[e[1]] += 1
    return counts


def render_cpp(compact, floats, command):
    """The generated C++ source that defines EmbeddedSong: the stream's
    compact bytes (song/compact_song.h), sixteen to a line."""
    lines = [
        "// Generated by `%s`: do not edit." % command,
        "// The song tarvelune as the player carries it: its %d floats in the compact" % floats,
        "// encoding (song/compact_song.h). Change song/tarvelune.py instead; its",
        "// --binary writes the floats themselves.",
        "",
        '#include "song/song_stream.h"',
        "",
        "#include <cstdint>",
        "",
        "extern const unsigned char EmbeddedSong[] = {",
    ]
    for start in range(0, len(compact), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in compact[start:start + 16]))
    lines.append("};")
    lines.append("extern const uint32_t EmbeddedSongBytes = %d;" % len(compact))
    lines.append("")
    return "\n".join(lines)
