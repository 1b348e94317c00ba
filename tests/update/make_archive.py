#!/usr/bin/env python3
"""Writes a gzip tar archive from a JSON list of entries, for package tests.

make_archive.py OUT.tar.gz '[{"name": "Brisel/brisel", "type": "file", "data": "x", "mode": 493}, ...]'
Types: file, dir, symlink (target), hardlink (target), chardev, fifo. A file's "zeros": N gives it
N zero bytes instead of "data" (large trees that compress to little).
"""
import io
import json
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
    out, entries = sys.argv[1], json.loads(sys.argv[2])
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for entry in entries:
            info = tarfile.TarInfo(entry["name"])
            info.type = TYPES[entry.get("type", "file")]
            info.mode = entry.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            info.linkname = entry.get("target", "")
            data = entry.get("data", "").encode()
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
