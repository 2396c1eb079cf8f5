#!/usr/bin/env python3
"""Reads a MIDI file written by `songtool export-midi` with mido, a reader that
is not songtool's own, and compares its notes with `songtool events` of the
same stream:

    midi_notes.py SONGTOOL MIDI [STREAM]    (no STREAM: the embedded song)

A note is (start, end, key, velocity, track), times in ticks. From the events,
a NoteOn starts a note on its instrument's track and ends the one sounding
there, a NoteOff ends it, the end marker ends the rest; key pressure is
compared with the SetVelocity events. Prints the first difference and exits 1,
or prints the number of notes compared and exits 0.
"""
import subprocess
import sys

import mido


def song_figures(songtool, stream):
    lines = subprocess.run([songtool, "info"] + stream, check=True, capture_output=True, text=True).stdout
    figures = dict(line.split(": ", 1) for line in lines.splitlines() if ": " in line)
    return int(figures["tempo"]), int(figures["rows per beat"]), int(figures["samples per row"])


def from_events(songtool, stream, octaves, factor, samples_per_row):
    lines = subprocess.run([songtool, "events"] + stream, check=True, capture_output=True, text=True).stdout
    notes, pressure, sounding = [], [], {}
    for line in lines.splitlines():
        fields = line.split()
        sample, kind = int(fields[1]), fields[2]
        values = dict(f.split("=") for f in fields[3:])
        tick = (2 * sample * factor + samples_per_row) // (2 * samples_per_row)
        if kind == "EndOfSong":
            for track, (start, key, velocity) in sounding.items():
                notes.append((start, tick, key, velocity, track))
            sounding = {}
            continue
        if kind not in ("NoteOn", "NoteOff", "SetVelocity"):
            continue
        track = int(values["instrument"]) + 1
        if kind == "SetVelocity":
            if track in sounding:
                pressure.append((tick, sounding[track][1], min(127, round(float(values["velocity"]) * 128)), track))
            continue
        if track in sounding:
            start, key, velocity = sounding.pop(track)
            notes.append((start, tick, key, velocity, track))
        if kind == "NoteOn":
            key = int(values["note"]) + 12 + 12 * (octaves[track - 1] - 4)
            velocity = max(1, min(127, round(float(values["velocity"]) * 128)))
            sounding[track] = (tick, key, velocity)
    return sorted(notes), sorted(pressure)


def from_midi(path):
    midi = mido.MidiFile(path)
    notes, pressure, tempos = [], [], []
    for number, track in enumerate(midi.tracks):
        tick, sounding = 0, {}
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempos.append(message.tempo)
            elif message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = (tick, message.velocity)
            elif message.type in ("note_off", "note_on") and message.note in sounding:
                start, velocity = sounding.pop(message.note)
                notes.append((start, tick, message.note, velocity, number))
            elif message.type == "polytouch":
                pressure.append((tick, message.note, message.value, number))
    return midi, sorted(notes), sorted(pressure), tempos


def main(arguments):
    if len(arguments) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    songtool, path, stream = arguments[0], arguments[1], arguments[2:]
    tempo, rows_per_beat, samples_per_row = song_figures(songtool, stream)
    midi, notes, pressure, tempos = from_midi(path)
    factor = midi.ticks_per_beat // rows_per_beat
    if midi.type != 1 or factor * rows_per_beat != midi.ticks_per_beat:
        print("format %d, %d ticks per quarter for %d rows per beat" % (midi.type, midi.ticks_per_beat, rows_per_beat))
        return 1
    if tempos != [round(60e6 / tempo)]:
        print("tempo events %s for %d BPM" % (tempos, tempo))
        return 1
    presets = subprocess.run([songtool, "instruments"] + stream, check=True, capture_output=True, text=True).stdout
    octaves = [int(line.split("=")[1].split("#")[0]) for line in presets.splitlines() if line.startswith("osc1_octave")]
    if len(midi.tracks) != len(octaves) + 1:
        print("%d tracks for %d instruments" % (len(midi.tracks), len(octaves)))
        return 1
    expected, expected_pressure = from_events(songtool, stream, octaves, factor, samples_per_row)
    for name, got, want in (("note", notes, expected), ("key pressure", pressure, expected_pressure)):
        for index, (a, b) in enumerate(zip(got, want)):
            if a != b:
                print("%s %d: the file has %s, the events say %s" % (name, index, a, b))
                return 1
        if len(got) != len(want):
            print("%d %ss in the file, %d in the events" % (len(got), name, len(want)))
            return 1
    print("%d notes, %d key pressure changes" % (len(notes), len(pressure)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
