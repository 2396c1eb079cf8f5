#!/usr/bin/env python3
"""Copies what a sound server's pipe sink writes into its FIFO to a file.

Usage: recorder.py FIFO FILE

A pipe sink timed by the system clock drops whatever does not fit into the
FIFO, so a reader that is not scheduled for a while loses frames from the
middle of the recording. The FIFO is widened to several seconds of audio to
ride out a busy machine; the sound server's log says if it still dropped any.
"""
import fcntl
import os
import sys

# 4 MiB is about 24 s of 16-bit stereo at 44.1 kHz; an unprivileged reader
# may be held to the system's limit, 1 MiB (6 s) by default.
WANTED_PIPE_BYTES = 4 << 20


def widen(fd):
    try:
        fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, WANTED_PIPE_BYTES)
        return
    except OSError:
        pass
    try:
        with open("/proc/sys/fs/pipe-max-size") as f:
            fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, int(f.read()))
    except (OSError, ValueError):
        pass


def main():
    fifo, path = sys.argv[1], sys.argv[2]
    # Opening waits for the server to open its end. The file appears only
    # once the FIFO is wide, so whoever waits for it waits for both.
    fd = os.open(fifo, os.O_RDONLY)
    widen(fd)
    with open(path, "wb", buffering=0) as out:
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            out.write(chunk)


if __name__ == "__main__":
    main()
