#!/usr/bin/env python3
"""Writes a gzip tar archive from a JSON list of entries, for package tests.

make_archive.py OUT.tar.gz '[{"name": "Brisel/brisel", "type": "file", "data": "x", "mode": 493}, ...]'
make_archive.py OUT.tar.gz @ENTRIES.json   (the list from a file, for lists too long for argv)
Types: file, dir, symlink (target), hardlink (target), chardev, fifo. A file's "zeros": N gives it
N zero bytes instead of "data" (large trees that compress to little); "random": N gives it N
random bytes (that do not compress); "path": FILE gives it that file's bytes.
"""
import io
import json
import os
import sys
import tarfile

TYPES = {
    "file": tarfile.REGTYPE,
    "dir": tarfile.DIRTYPE,
    "symlink": tarfile.SYMTYPE,
    "hardlink": tarfile.LNKTYPE,
    "chardev": tarfile.CHRTYPE,
    "fifo": tarfile.FIFOTYPE,
}


class Zeros:
    """A file object of `size` zero bytes, read without holding them all."""

    def __init__(self, size):
        self.left = size

    def read(self, n=-1):
        n = self.left if n < 0 else min(n, self.left)
        self.left -= n
        return bytes(n)


def main():
    out, entries = sys.argv[1], sys.argv[2]
    if entries.startswith("@"):
        with open(entries[1:]) as f:
            entries = f.read()
    entries = json.loads(entries)
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for entry in entries:
            info = tarfile.TarInfo(entry["name"])
            info.type = TYPES[entry.get("type", "file")]
            info.mode = entry.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            info.linkname = entry.get("target", "")
            data = entry.get("data", "").encode()
            if "path" in entry:
                with open(entry["path"], "rb") as f:
                    data = f.read()
            elif "random" in entry:
                data = os.urandom(int(entry["random"]))
            if info.type == tarfile.REGTYPE and "zeros" in entry:
                info.size = int(entry["zeros"])
                archive.addfile(info, Zeros(info.size))
            elif info.type == tarfile.REGTYPE:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)


if __name__ == "__main__":
    main()
