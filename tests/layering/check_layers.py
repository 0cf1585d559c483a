#!/usr/bin/env python3
"""Fails when a source file includes a folder it may not use.

The code is read from the ground up: each folder of src/ may include only
itself and the folders listed for it below, and only the window, the list
intake widgets and the canvas may include Qt. A new folder has to be added
here, which is where its place in the order is decided.

    check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

# Folder -> the folders it may include besides itself.
ALLOWED = {
    "base": set(),
    "imaging": {"base"},
    "gif": {"base", "imaging"},
    "jpeg": {"base"},
    "png": {"base"},
    "process": {"base"},
    "scan": {"base"},
    "gifopt": {"base", "imaging", "gif"},
    "app/engine": {"base", "imaging", "gif", "jpeg", "png", "process", "scan", "gifopt"},
    "app/cli": {"base", "imaging", "gif", "jpeg", "png", "process", "scan", "gifopt", "app/engine"},
    "filelist": {"base", "scan"},
    "canvas": {"base", "imaging"},
    "app/gui": {"base", "imaging", "gif", "jpeg", "png", "process", "scan", "gifopt", "app/engine",
                "filelist", "canvas"},
}
QT_FOLDERS = {"app/gui", "filelist", "canvas"}

OWN_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def folder_of(relative: str) -> str | None:
    """The layer folder a path below src/ belongs to (longest match)."""
    best = None
    for folder in ALLOWED:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def is_qt_header(name: str) -> bool:
    first = name.split("/", 1)[0]
    return first.startswith("Qt") or re.fullmatch(r"Q[A-Z]\w*", first) is not None


def check(src: pathlib.Path) -> list[str]:
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        own = folder_of(relative)
        if own is None:
            faults.append(f"{relative}: folder has no place in the layer order (add it to {__file__})")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if m := OWN_INCLUDE.match(line):
                target = folder_of(m.group(1))
                if target is None:
                    continue  # a header beside the file, or a generated one
                if target != own and target not in ALLOWED[own]:
                    faults.append(f"{relative}:{number}: {own} may not include {m.group(1)} ({target})")
            elif (m := SYSTEM_INCLUDE.match(line)) and is_qt_header(m.group(1)) and own not in QT_FOLDERS:
                faults.append(f"{relative}:{number}: {own} is Qt-free but includes <{m.group(1)}>")
    return faults


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(pathlib.Path(sys.argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order")
        return 1
    print("every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
