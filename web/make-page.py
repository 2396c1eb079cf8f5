#!/usr/bin/env python3
"""Makes the self-contained page template: the page with the engine's module
(base64) and engine.js written into it, and its song element left empty for
songtool pack --platform web to fill.

Usage: web/make-page.py PAGE TARVELUNE_WASM ENGINE_JS OUTPUT"""

import base64
import os
import sys

SONG_ELEMENT = '<script id="tarvelune-song" type="application/octet-stream"></script>'


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    page_path, wasm_path, engine_path, output_path = sys.argv[1:]
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with open(wasm_path, "rb") as f:
        wasm = base64.b64encode(f.read()).decode("ascii")
    with open(engine_path, encoding="utf-8") as f:
        engine = f.read()
    # An inline script ends at the first "</script" it holds.
    if "</script" in engine.lower():
        sys.exit(f"make-page: {engine_path} holds </script, which would end the page's script early")
    for marker in ("@TARVELUNE_WASM_BASE64@", "@TARVELUNE_ENGINE_JS@"):
        if page.count(marker) != 1:
            sys.exit(f"make-page: {page_path} must hold {marker} once")
    page = page.replace("@TARVELUNE_WASM_BASE64@", wasm).replace("@TARVELUNE_ENGINE_JS@", engine)
    # The one element pack fills; the pack reader refuses a page with two.
    if page.count('<script id="tarvelune-song"') != 1 or page.count(SONG_ELEMENT) != 1:
        sys.exit(f"make-page: {page_path} must hold the empty song element {SONG_ELEMENT} once")
    with open(output_path + ".new", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(output_path + ".new", output_path)


if __name__ == "__main__":
    main()
