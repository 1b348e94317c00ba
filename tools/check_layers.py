#!/usr/bin/env python3
"""Fails when a source file under src/ reaches past its layer.

Two rules, read from the includes of every .h and .cc file:
  * an area includes only its own headers and those of areas in lower layers (src/layers.txt,
    the list the build also adds the areas by); a backend (a folder under platform/) is reached
    only through the platform interface, so only the backend itself includes its headers;
  * only the Linux backend (platform/linux and its folders) includes a GTK, GDK, GLib, GIO or
    WebKit header.

Usage: check_layers.py <source root> [--stamp <file>]. Prints one line per fault
(file:line: what) and exits 1 when there is any; writes the stamp file when there is none.
"""

import pathlib
import re
import sys

TOOLKIT_BACKEND = "platform/linux"
TOOLKIT_HEADER = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|gmodule|webkit2?|jsc|JavaScriptCore|libsoup)(/|[-.])")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')



def read_layers(source_root: pathlib.Path) -> list[list[str]]:
    """The layers of src/layers.txt, lowest first; '#' starts a comment."""
    layers = []
    for line in (source_root / "src" / "layers.txt").read_text(encoding="utf-8").splitlines():
        areas = line.split("#", 1)[0].split()
        if areas:
            layers.append(areas)
    return layers


LAYER_OF: dict[str, int] = {}


def area_of(path: str) -> str | None:
    """The longest known area that `path` (relative to src/) lies in."""
    best = None
    for area in LAYER_OF:
        if path == area or path.startswith(area + "/"):
            if best is None or len(area) > len(best):
                best = area
    return best


def backend_of(area: str) -> str | None:
    """The backend folder (platform/<name>) that `area` lies in, if any."""
    parts = area.split("/")
    return "/".join(parts[:2]) if len(parts) >= 2 and parts[0] == "platform" else None


def in_toolkit_backend(area: str) -> bool:
    return area == TOOLKIT_BACKEND or area.startswith(TOOLKIT_BACKEND + "/")


def check_file(source_root: pathlib.Path, file: pathlib.Path) -> list[str]:
    relative = file.relative_to(source_root / "src").as_posix()
    area = area_of(relative)
    where = file.relative_to(source_root).as_posix()
    if area is None:
        return [f"{where}:1: the folder is in no layer; add its area to src/layers.txt"]
    faults = []
    for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        bracket, name = match.groups()
        if bracket == "<":
            if TOOLKIT_HEADER.match(name) and not in_toolkit_backend(relative):
                faults.append(f"{where}:{number}: <{name}> is a toolkit header; only {TOOLKIT_BACKEND} includes those")
            continue
        target = area_of(name)
        if target is None:
            faults.append(f'{where}:{number}: "{name}" names no area; include headers as "<area>/<file>.h"')
        elif target == area:
            continue
        elif backend_of(target) is not None and backend_of(target) != backend_of(area):
            faults.append(f'{where}:{number}: "{name}" is the {backend_of(target)} backend; {area} reaches it only through platform/platform.h')
        elif LAYER_OF[target] >= LAYER_OF[area]:
            faults.append(f'{where}:{number}: "{name}" is in {target}, a layer not below {area}')
    return faults


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--stamp"):
        print(__doc__, file=sys.stderr)
        return 2
    source_root = pathlib.Path(argv[1]).resolve()
    LAYER_OF.update({area: index for index, areas in enumerate(read_layers(source_root)) for area in areas})
    files = sorted(p for p in (source_root / "src").rglob("*") if p.suffix in (".h", ".cc") and p.is_file())
    faults = [fault for file in files for fault in check_file(source_root, file)]
    for fault in faults:
        print(fault)
    if faults:
        print(f"layer check: {len(faults)} include(s) break the layers", file=sys.stderr)
        return 1
    if len(argv) == 4:
        pathlib.Path(argv[3]).write_text(f"{len(files)} files checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
