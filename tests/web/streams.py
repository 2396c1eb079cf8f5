"""Song streams for the editor's tests, read and written here from the
format's description (docs/stream-format.md), apart from the page's code: a
test builds the stream it expects with these and compares the page's saves
with it byte for byte.

A song is plain data: a dict with tempo, rows_per_beat, third, instruments
(lists of floats), tracks ({routed, instrument, map}), patterns ({rows,
tracks: [{curves, cells}]}, cells a dict row -> [note, instrument, velocity,
effect, parameter]) and order. write() writes records the plain way the
editor writes the ones it edits: integers as exact floats, a curve group only
where a track has curves, a cell record per non-empty cell in row order.
"""
import copy
import struct

NO_NOTE, RELEASE = -1, -2
EMPTY = [NO_NOTE, -1, -1, -1, 0]


def floats_of(data):
    return list(struct.unpack(f"<{len(data) // 4}f", data))


def bytes_of(floats):
    return struct.pack(f"<{len(floats)}f", *floats)


def truncate(x):
    return int(x)


def parse(data):
    """The song of a valid stream's bytes, as the player reads it."""
    f = floats_of(data)
    at = 0

    def take():
        nonlocal at
        at += 1
        return f[at - 1]

    def integer():
        return truncate(take())

    song = {"tempo": integer(), "rows_per_beat": integer(), "third": integer(), "instruments": [],
            "tracks": [], "patterns": [], "order": []}
    for _ in range(integer()):
        n = integer()
        song["instruments"].append([take() for _ in range(max(0, n))])
    track_count = integer()
    for _ in range(track_count):
        if take() != 0:
            instrument = integer()
            song["tracks"].append({"routed": True, "instrument": instrument, "map": [integer() for _ in range(14)]})
        else:
            song["tracks"].append({"routed": False, "instrument": 0, "map": [0] * 14})
    for _ in range(integer()):
        rows = integer()
        pattern = {"rows": rows, "tracks": []}
        for _ in range(track_count):
            curves = []
            if take() != 0:
                for _ in range(integer()):
                    slot, interpolate, length, points = integer(), integer(), integer(), integer()
                    curves.append({"slot": slot, "interpolate": interpolate, "length": length,
                                   "points": [(integer(), take()) for _ in range(points)]})
            cells = {}
            for _ in range(integer()):
                row, note, instrument, velocity, effect = (integer() for _ in range(5))
                parameter = integer() if effect >= 0 else 0
                if not 0 <= row < rows:
                    continue
                cell = cells.get(row, list(EMPTY))
                cell[0], cell[1] = note, instrument
                if velocity >= 0:
                    cell[2] = velocity
                if effect >= 0:
                    cell[3], cell[4] = effect, parameter
                cells[row] = cell
            pattern["tracks"].append({"curves": curves, "cells": cells})
        song["patterns"].append(pattern)
    song["order"] = [integer() for _ in range(integer())]
    assert at == len(f), f"{len(f) - at} floats past the order list"
    return song


def write(song):
    out = [song["tempo"], song["rows_per_beat"], song["third"], len(song["instruments"])]
    for values in song["instruments"]:
        out += [len(values)] + list(values)
    out.append(len(song["tracks"]))
    for track in song["tracks"]:
        out += [1, track["instrument"]] + list(track["map"]) if track["routed"] else [0]
    out.append(len(song["patterns"]))
    for pattern in song["patterns"]:
        out.append(pattern["rows"])
        for section in pattern["tracks"]:
            if section["curves"]:
                out += [1, len(section["curves"])]
                for c in section["curves"]:
                    out += [c["slot"], c["interpolate"], c["length"], len(c["points"])]
                    for row, value in c["points"]:
                        out += [row, value]
            else:
                out.append(0)
            rows = sorted(r for r, cell in section["cells"].items() if cell[:4] != EMPTY[:4])
            out.append(len(rows))
            for r in rows:
                cell = section["cells"][r]
                out += [r] + cell[:4] + ([cell[4]] if cell[3] >= 0 else [])
    out += [len(song["order"])] + song["order"]
    return bytes_of(out)


def clone(song):
    return copy.deepcopy(song)


def note_number(name):
    """C-4 -> 48: 12 x octave + semitone."""
    names = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
    return 12 * int(name[2:]) + names.index(name[:2])


def set_cell(song, pattern, track, row, note=NO_NOTE, instrument=-1, velocity=-1, effect=-1, parameter=0):
    song["patterns"][pattern]["tracks"][track]["cells"][row] = [note, instrument, velocity, effect, parameter]


def cell(song, pattern, track, row):
    return song["patterns"][pattern]["tracks"][track]["cells"].get(row, list(EMPTY))
