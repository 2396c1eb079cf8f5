#!/usr/bin/env python3
"""Drives `songtool play` and `songtool audition` in a pseudo-terminal, as a
user at a terminal does.

Usage: play_terminal.py SCENARIO SONGTOOL [STREAM | PRESET_DIR [WORK_DIR]]

The child side records `stty -g` before and after the run and the exit status
the way a shell reports it (128 + n for a signal); the parent types keys,
sends signals and reads the status line. Exits 1 with a FAIL line when a
check fails.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time

STATUS = re.compile(r"(\d+):(\d\d\.\d) / (\d+:\d\d\.\d)  order (\d+)/(\d+)  pattern (\d+)  row (\d+)  L [#-]{12} R [#-]{12}(  \[paused\])?(  (.*))?")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Session:
    def __init__(self, arguments):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            self.child(arguments)
        self.text = ""

    @staticmethod
    def child(arguments):
        # The pty's session: this process stands in for the shell. It must
        # outlive a Ctrl+C meant for songtool, and reports as a shell does.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        before = subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout.strip()
        process = subprocess.Popen(arguments, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        print("PID %d" % process.pid, flush=True)
        code = process.wait()
        code = 128 - code if code < 0 else code
        after = subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout.strip()
        print("\nEXIT %d SAME-MODE %s" % (code, "yes" if before == after else "no"), flush=True)
        os._exit(0)

    def read(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.text += data.decode("utf-8", "replace")

    def statuses(self):
        return [STATUS.fullmatch(part.replace("\033[K", "").strip("\n")) for part in self.text.split("\r")]

    def last_status(self):
        found = [m for m in self.statuses() if m]
        return found[-1] if found else None

    def wait_for(self, predicate, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(0.1)
            if predicate():
                return
        fail("%s; the terminal showed: %r" % (what, self.text[-600:]))

    def songtool_pid(self):
        self.wait_for(lambda: re.search(r"PID (\d+)", self.text), 10, "no process id")
        return int(re.search(r"PID (\d+)", self.text).group(1))

    def finish(self, seconds=15):
        self.wait_for(lambda: "EXIT" in self.text, seconds, "songtool did not exit")
        self.read(0.2)
        m = re.search(r"EXIT (\d+) SAME-MODE (\w+)", self.text)
        os.waitpid(self.pid, 0)
        return int(m.group(1)), m.group(2) == "yes"

    def type(self, keys):
        os.write(self.fd, keys)


def seconds(m):
    return int(m.group(1)) * 60 + float(m.group(2))


def playing(session):
    return session.last_status() is not None


def keys(songtool):
    s = Session([songtool, "play", "--from", "17"])
    s.wait_for(lambda: playing(s), 15, "no status line")
    s.read(1.5)
    first = s.last_status()
    if first.group(3) != "2:27.7" or int(first.group(5)) != 20:
        fail("status line does not show the song's length and orders: " + first.group(0))
    s.type(b" ")
    s.wait_for(lambda: s.last_status().group(8), 5, "space did not pause")
    s.read(0.5)
    held = s.last_status().group(2)
    s.read(1.5)
    if s.last_status().group(2) != held or not s.last_status().group(8):
        fail("the time moved while paused: %s then %s" % (held, s.last_status().group(0)))
    s.type(b" ")
    s.wait_for(lambda: not s.last_status().group(8), 5, "space did not resume")
    s.read(1.0)
    if seconds(s.last_status()) <= seconds(first):
        fail("the time did not move on after resuming")
    order = int(s.last_status().group(4))
    s.type(b"\033[C")
    s.wait_for(lambda: int(s.last_status().group(4)) == order + 1 and int(s.last_status().group(7)) < 8, 8,
               "right arrow did not jump to order position %d" % (order + 1))
    s.type(b"\033[D")
    s.wait_for(lambda: int(s.last_status().group(4)) == order and int(s.last_status().group(7)) < 8, 8,
               "left arrow did not jump back to order position %d" % order)
    s.type(b"q")
    code, same = s.finish()
    if code != 0 or not same:
        fail("q: exit %d, terminal mode restored: %s" % (code, same))
    # Esc alone quits too.
    s = Session([songtool, "play", "--from", "19"])
    s.wait_for(lambda: playing(s), 15, "no status line")
    s.type(b"\033")
    code, same = s.finish()
    if code != 0 or not same:
        fail("Esc: exit %d, terminal mode restored: %s" % (code, same))


def signals(songtool):
    for name, send, expected in [("Ctrl+C", None, 130), ("SIGTERM", signal.SIGTERM, 143),
                                 ("SIGHUP", signal.SIGHUP, 129)]:
        s = Session([songtool, "play", "--from", "19"])
        pid = s.songtool_pid()
        s.wait_for(lambda: playing(s), 15, name + ": no status line")
        if send is None:
            s.type(b"\x03")
        else:
            os.kill(pid, send)
        code, same = s.finish(10)
        if code != expected or not same:
            fail("%s: exit %d (wanted %d), terminal mode restored: %s" % (name, code, expected, same))


def watch(songtool, stream):
    work = os.path.dirname(stream)
    song = os.path.join(work, "watched.f32")
    shutil.copyfile(stream, song)
    with open(stream, "rb") as f:
        original = f.read()
    s = Session([songtool, "play", song, "--from", "18", "--watch"])
    s.wait_for(lambda: playing(s), 15, "no status line")
    s.read(1.0)
    order = int(s.last_status().group(4))

    # A faster tempo: the same order positions, a shorter song.
    import struct
    tempo = struct.unpack("<f", original[:4])[0]
    faster = struct.pack("<f", tempo + 20) + original[4:]
    with open(song + ".new", "wb") as f:
        f.write(faster)
    os.replace(song + ".new", song)
    s.wait_for(lambda: s.last_status().group(10) == "reloaded", 8, "a valid change was not reloaded")
    s.wait_for(lambda: s.last_status().group(3) != "2:27.7", 5, "the new song's length is not shown")
    now = s.last_status()
    if int(now.group(4)) != order:
        fail("after reloading, order position %s instead of %d" % (now.group(4), order))

    # Cut short: the old song plays on and the line says why.
    with open(song, "wb") as f:
        f.write(faster[:-12])
    s.wait_for(lambda: (s.last_status().group(10) or "").startswith("not reloaded: " + song + ": stream ends at float"),
               8, "an invalid change was not reported")
    shown = s.last_status()
    if "\n" in shown.group(0):
        fail("the reason is not one line")
    s.read(1.0)
    if seconds(s.last_status()) <= seconds(shown) or s.last_status().group(3) != now.group(3):
        fail("the song did not play on after an invalid change")
    s.type(b"q")
    code, same = s.finish()
    if code != 0 or not same:
        fail("watch: exit %d, terminal mode restored: %s" % (code, same))


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def replace_unreadable(path):
    # A new version that nobody may read: a change of mode alone changes no
    # content, and the watcher rightly takes no notice of it.
    shutil.copyfile(path, path + ".new")
    os.chmod(path + ".new", 0)
    os.replace(path + ".new", path)


def watch_faults(songtool, stream):
    """--watch on a file that turns into what cannot be a song: each time the
    status line says why, the old song plays on and memory stays small."""
    song = os.path.join(os.path.dirname(stream), "faulty.f32")
    shutil.copyfile(stream, song)
    command = [songtool, "play", song, "--from", "12", "--watch"]
    rows = [("a directory", lambda: (os.remove(song), os.mkdir(song)), "is a directory, not a regular file"),
            ("a 1 GiB file", lambda: os.truncate(song, 1 << 30), "longer than the 16777216 floats a song may have"),
            ("an unreadable file", lambda: replace_unreadable(song), "cannot open: Permission denied"),
            ("a FIFO", lambda: (os.remove(song), os.mkfifo(song)), "is a FIFO, not a regular file")]
    if os.geteuid() == 0:
        # Root reads a file whatever its mode; without these two capabilities
        # it is held to the mode like anyone else.
        drop = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                "--bounding-set=-dac_override,-dac_read_search"]
        if subprocess.run(drop + ["true"], stderr=subprocess.DEVNULL).returncode == 0:
            command = drop + command
        else:
            print("  an unreadable file: skipped, this root cannot give up reading whatever the mode")
            rows = [r for r in rows if r[0] != "an unreadable file"]

    def restore():
        if os.path.isdir(song):
            os.rmdir(song)
        else:
            os.remove(song)
        shutil.copyfile(stream, song)

    s = Session(command)
    pid = s.songtool_pid()
    try:
        s.wait_for(lambda: playing(s), 15, "no status line")
        for name, change, reason in rows:
            restore()
            s.wait_for(lambda: s.last_status().group(10) == "reloaded", 8, name + ": the valid file was not reloaded")
            # The reload goes back to the start of the order position, which
            # is heard once the look-ahead has played.
            s.read(1.0)
            change()
            expected = "not reloaded: %s: %s" % (song, reason)
            s.wait_for(lambda: s.last_status().group(10) == expected, 8, name + ": no '" + expected + "'")
            shown = s.last_status()
            s.read(1.0)
            now = s.last_status()
            if seconds(now) <= seconds(shown) or now.group(3) != shown.group(3):
                fail(name + ": the old song did not play on: %s then %s" % (shown.group(0), now.group(0)))
            print("  %s: %s; played on to %s:%s, peak memory %d MiB"
                  % (name, expected, now.group(1), now.group(2), peak_memory_kib(pid) // 1024))
        peak = peak_memory_kib(pid)
        if peak > 200 * 1024:
            fail("peak memory %d MiB" % (peak // 1024))
        s.type(b"q")
        code, same = s.finish()
    finally:
        # A watcher stuck on the FIFO would otherwise outlive the test.
        if "EXIT" not in s.text:
            os.kill(pid, signal.SIGKILL)
    if code != 0 or not same:
        fail("watch faults: exit %d, terminal mode restored: %s" % (code, same))

SILENT = "osc1_level = 0.0\nosc2_level = 0.0\nnoise_level = 0.0\n"


def lit(m):
    return m is not None and "#" in m.group(0).split("  L ")[1]


def audition_keys(songtool, presets):
    """The phrase on a loop: each note an order position, space pauses, the
    arrows step between notes, it starts again after the last note, q quits."""
    s = Session([songtool, "audition", os.path.join(presets, "pluck.toml"), "--notes", "A2 C3 E3 A3", "--loop"])
    s.wait_for(lambda: playing(s), 15, "no status line")
    first = s.last_status()
    if first.group(3) != "0:04.0" or int(first.group(5)) != 4:
        fail("status line does not show the phrase's length and notes: " + first.group(0))
    s.type(b" ")
    s.wait_for(lambda: s.last_status().group(8), 5, "space did not pause")
    s.read(0.5)
    held = s.last_status().group(2)
    s.read(1.0)
    if s.last_status().group(2) != held:
        fail("the time moved while paused")
    s.type(b" ")
    s.wait_for(lambda: not s.last_status().group(8), 5, "space did not resume")
    s.read(0.3)
    order = int(s.last_status().group(4))
    if order < 3:
        s.type(b"\033[C")
        s.wait_for(lambda: int(s.last_status().group(4)) == order + 1, 5, "right arrow did not go to the next note")
    # Round again: the time goes back to the start.
    top = [0.0]

    def wrapped():
        now = seconds(s.last_status())
        top[0] = max(top[0], now)
        return top[0] > 3.0 and now < 1.0
    s.wait_for(wrapped, 10, "the phrase did not start again after its end")
    s.type(b"q")
    code, same = s.finish()
    if code != 0 or not same:
        fail("audition q: exit %d, terminal mode restored: %s" % (code, same))


def audition_watch(songtool, presets, work):
    """--watch: a silent preset changed to a pluck is heard from the start of
    a note; a broken one is reported with its line and the pluck plays on."""
    preset = os.path.join(work, "watched.toml")
    with open(preset, "w") as f:
        f.write(SILENT)
    s = Session([songtool, "audition", preset, "--notes", "A2 C3 E3 A3", "--loop", "--watch"])
    s.wait_for(lambda: playing(s), 15, "no status line")
    s.read(1.5)
    if any(lit(m) for m in s.statuses()):
        fail("the silent preset is heard")
    shutil.copyfile(os.path.join(presets, "pluck.toml"), preset + ".new")
    os.replace(preset + ".new", preset)
    s.wait_for(lambda: s.last_status().group(10) == "reloaded", 8, "a valid change was not reloaded")
    sounding = next(m for m in s.statuses() if m and m.group(10) == "reloaded")
    s.wait_for(lambda: lit(s.last_status()), 8, "the reloaded preset is not heard")
    first = next(m for m in s.statuses() if lit(m))
    # The note sounding when it was reloaded plays out; a later one starts
    # with the new sound.
    if first.group(4) == sounding.group(4) or int(first.group(7)) > 2:
        fail("the new sound is first heard at note %s row %s; note %s was sounding at the reload"
             % (first.group(4), first.group(7), sounding.group(4)))

    with open(preset, "w") as f:
        f.write("osc1_level = 0.0\ncutoff = loud\n")
    s.wait_for(lambda: (s.last_status().group(10) or "").startswith("not reloaded: " + preset + ":2: "), 8,
               "an invalid change was not reported with its line")
    shown = s.last_status()
    mark = len(s.text)
    s.read(2.5)
    later = [m for m in (STATUS.fullmatch(p.replace("\033[K", "").strip("\n")) for p in s.text[mark:].split("\r"))
             if m]
    if not any(lit(m) for m in later):
        fail("the old sound did not play on after an invalid change")
    if not later or later[-1].group(10) != shown.group(10):
        fail("the reason did not stay on the status line")
    s.type(b"q")
    code, same = s.finish()
    if code != 0 or not same:
        fail("audition watch: exit %d, terminal mode restored: %s" % (code, same))


def main():
    scenario, songtool = sys.argv[1], sys.argv[2]
    if scenario == "keys":
        keys(songtool)
    elif scenario == "signals":
        signals(songtool)
    elif scenario == "watch":
        watch(songtool, sys.argv[3])
    elif scenario == "audition-keys":
        audition_keys(songtool, sys.argv[3])
    elif scenario == "audition-watch":
        audition_watch(songtool, sys.argv[3], sys.argv[4])
    elif scenario == "watch-faults":
        watch_faults(songtool, sys.argv[3])
    else:
        fail("unknown scenario " + scenario)


if __name__ == "__main__":
    main()
