#!/usr/bin/env python3
"""Assembles the player page into one self-contained HTML file.

Usage: assemble.py WEB_DIR WASM OUTPUT

Takes WEB_DIR/index.html and puts into it, in place of what it links, the
files it links (the style sheet and the scripts), each in an element marked
data-file with the file's name, where the page looks first; then the worklet's
script as text (the page makes the worklet module from it) and the engine's
WebAssembly as base64, beside the song's marker element, which stays empty for
`songtool pack` to fill. The result plays from file:// with no server and no
network. Writes OUTPUT whole or not at all.
"""
import base64
import os
import re
import sys
import tempfile

SONG_MARKER = '<script id="tarvelune-song" type="application/octet-stream"></script>'


def fail(message):
    print(f"assemble.py: {message}", file=sys.stderr)
    sys.exit(1)


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def inline(name, text, tag, attributes=""):
    # The HTML parser ends a script or style element at the first "</script"
    # or "</style", whatever the script means by it.
    if re.search(f"</{tag}", text, re.IGNORECASE) or (tag == "script" and "<!--" in text):
        fail(f"{name} holds text that would end its inlined <{tag}> element early")
    return f'<{tag}{attributes} data-file="{name}">\n{text}\n</{tag}>'


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    web_dir, wasm_path, output = sys.argv[1:]
    page = read_text(os.path.join(web_dir, "index.html"))
    if page.count(SONG_MARKER) != 1:
        fail("index.html must hold the song's marker element exactly once: " + SONG_MARKER)

    def style(match):
        name = match.group(1)
        return inline(name, read_text(os.path.join(web_dir, name)), "style")

    def script(match):
        name = match.group(1)
        return inline(name, read_text(os.path.join(web_dir, name)), "script")

    page, styles = re.subn(r'<link rel="stylesheet" href="([^"]+)">', style, page)
    page, scripts = re.subn(r'<script src="([^"]+)"></script>', script, page)
    if styles == 0 or scripts == 0:
        fail("index.html links no style sheet or no script")

    try:
        with open(wasm_path, "rb") as f:
            wasm = base64.b64encode(f.read()).decode("ascii")
    except OSError as e:
        fail(f"cannot read {wasm_path}: {e.strerror}")
    worklet = inline("worklet.js", read_text(os.path.join(web_dir, "worklet.js")), "script", ' type="text/plain"')
    engine = f'<script type="application/octet-stream" data-file="tarvelune.wasm">{wasm}</script>'
    page = page.replace(SONG_MARKER, "\n".join([worklet, engine, SONG_MARKER]))

    # A link, a pipe or a device is written through, not replaced.
    if os.path.islink(output) or (os.path.exists(output) and not os.path.isfile(output)):
        try:
            with open(output, "w", encoding="utf-8") as f:
                f.write(page)
        except OSError as e:
            fail(f"cannot write {output}: {e.strerror}")
        return 0
    directory = os.path.dirname(os.path.abspath(output))
    try:
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=".tarvelune-html.")
    except OSError as e:
        fail(f"cannot write into {directory}: {e.strerror}")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(page)
        os.chmod(temporary, 0o644)
        os.replace(temporary, output)
    except OSError as e:
        os.unlink(temporary)
        fail(f"cannot write {output}: {e.strerror}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
