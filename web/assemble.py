#!/usr/bin/env python3
"""Assembles a page (the player, or the editor) into one self-contained HTML
file.

Usage: assemble.py WEB_DIR PAGE OUTPUT [NAME=FILE ...]

Takes WEB_DIR/PAGE and puts into it, in place of what it links, the files it
links (the style sheets, the plain scripts and the module script), each in an
element marked data-file with the file's name, where the page looks first;
then the worklet's script as text (the page makes the worklet module from it)
and each NAME=FILE (the engine's WebAssembly, say) as base64 under NAME:
beside the song's marker element where the page has one (the player's, which
stays empty for `songtool pack` to fill), else at the end of the body. The
result works from file:// with no server and no network. Writes OUTPUT whole
or not at all.

Chromium loads no module script from file:// by src, so the module script
and the modules it imports are joined into one inline module script (see
bundle): each module, dependencies first, in a function of its own whose
result is its exports, and each import a constant taken from that result.
The modules keep to the forms this reads, one statement a line:

    import {Name, Other as Alias} from "./file.js";
    export function|async function|class|const Name ...

and the bundle evaluates them in the order the browser would.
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


IMPORT = re.compile(r'import \{([^}]*)\} from "\./([\w.-]+\.js)";')
IMPORTED = re.compile(r"([A-Za-z_$][\w$]*)(?: as ([A-Za-z_$][\w$]*))?")
EXPORT = re.compile(r"export (?:async function|function|class|const) ([A-Za-z_$][\w$]*)")
# The bundle's one name of its own, beside the modules' functions.
BUNDLED = "bundledModules"


def module_parts(name, text):
    """The module's lines with its imports and exports rewritten, the files
    it imports in order and the names it exports."""
    lines, imports, exports = [], [], []
    for number, line in enumerate(text.split("\n"), 1):
        where = f"{name}:{number}"
        if BUNDLED in line:
            fail(f"{where}: {BUNDLED} is the bundle's own name")
        if line.startswith("import"):
            m = IMPORT.fullmatch(line.rstrip())
            names = [IMPORTED.fullmatch(n.strip()) for n in m.group(1).split(",")] if m else [None]
            if None in names:
                fail(f"{where}: not an import the bundle can join: {line.strip()}")
            bindings = ", ".join(n.group(1) + (f": {n.group(2)}" if n.group(2) else "") for n in names)
            lines.append(f'const {{{bindings}}} = {BUNDLED}["{m.group(2)}"];')
            imports.append(m.group(2))
        elif line.startswith("export"):
            m = EXPORT.match(line)
            if not m:
                fail(f"{where}: not an export the bundle can join: {line.strip()}")
            lines.append(line[len("export "):])
            exports.append(m.group(1))
        else:
            lines.append(line)
    return lines, imports, exports


def bundle(web_dir, entry):
    """The module entry and all it imports as one script for an inline
    <script type="module">: each module evaluated once, after what it
    imports, in the order of its imports."""
    out = [f"// {entry} and the modules it imports, joined by web/assemble.py.", f"const {BUNDLED} = {{}};"]
    done, open_ = set(), []

    def visit(name):
        if name in open_:
            fail("the modules import each other in a loop: " + " -> ".join(open_[open_.index(name):] + [name]))
        if name in done:
            return
        open_.append(name)
        lines, imports, exports = module_parts(name, read_text(os.path.join(web_dir, name)))
        for imported in imports:
            visit(imported)
        open_.pop()
        done.add(name)
        out.append(f'{BUNDLED}["{name}"] = (() => {{')
        out.extend(lines)
        out.append(f"return {{{', '.join(exports)}}};")
        out.append("})();")

    visit(entry)
    return "\n".join(out)


def main():
    if len(sys.argv) < 4 or not all("=" in a for a in sys.argv[4:]):
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    web_dir, page_name, output = sys.argv[1:4]
    files = [a.split("=", 1) for a in sys.argv[4:]]
    page = read_text(os.path.join(web_dir, page_name))
    markers = page.count(SONG_MARKER)
    if markers > 1:
        fail(f"{page_name} holds the song's marker element more than once: " + SONG_MARKER)
    if markers == 0 and page.count("</body>") != 1:
        fail(f"{page_name} has no song marker and not one </body> to put its files before")

    def style(match):
        name = match.group(1)
        return inline(name, read_text(os.path.join(web_dir, name)), "style")

    def script(match):
        name = match.group(1)
        return inline(name, read_text(os.path.join(web_dir, name)), "script")

    def module(match):
        name = match.group(1)
        return inline(name, bundle(web_dir, name), "script", ' type="module"')

    page, styles = re.subn(r'<link rel="stylesheet" href="([^"]+)">', style, page)
    page, scripts = re.subn(r'<script src="([^"]+)"></script>', script, page)
    page, modules = re.subn(r'<script type="module" src="([^"]+)"></script>', module, page)
    if styles == 0 or scripts + modules == 0:
        fail(f"{page_name} links no style sheet or no script")

    data = [inline("worklet.js", read_text(os.path.join(web_dir, "worklet.js")), "script", ' type="text/plain"')]
    for name, path in files:
        try:
            with open(path, "rb") as f:
                encoded = base64.b64encode(f.read()).decode("ascii")
        except OSError as e:
            fail(f"cannot read {path}: {e.strerror}")
        data.append(f'<script type="application/octet-stream" data-file="{name}">{encoded}</script>')
    if markers == 1:
        page = page.replace(SONG_MARKER, "\n".join(data + [SONG_MARKER]))
    else:
        page = page.replace("</body>", "\n".join(data + ["</body>"]))
    # songtool pack fills the first song element it finds, and refuses a page
    # with two.
    if page.count(SONG_MARKER[:SONG_MARKER.index(">") + 1]) != markers:
        fail("an inlined file holds the song element's opening tag")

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
