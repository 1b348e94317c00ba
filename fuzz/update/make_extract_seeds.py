#!/usr/bin/env python3
"""Writes the seed packages of the extraction fuzz target into seeds/extract/.

Small real packages: the release layout in each tar dialect, links inside the tree, long names,
and the shapes of known attacks (escaping paths and links, link chains, hard links, devices).
Run it again after changing the shapes; the outputs are checked in.
    python3 fuzz/update/make_extract_seeds.py
"""
import gzip
import io
import os
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "extract")

RELEASE = [
    ("Brisel/", "dir", ""),
    ("Brisel/brisel", "file", "#!/bin/sh\necho brisel\n"),
    ("Brisel/node", "file", "runtime"),
    ("Brisel/resources/", "dir", ""),
    ("Brisel/resources/nimbrad/", "dir", ""),
    ("Brisel/resources/nimbrad/nimbrad.mjs", "file", "export {};\n"),
]
LONG = "Brisel/" + "/".join(["a-rather-long-folder-name-%02d" % i for i in range(8)]) + "/file-with-a-long-name.txt"
SHAPES = {
    "release": RELEASE,
    "links": RELEASE + [
        ("Brisel/resources/agent.mjs", "symlink", "nimbrad/./nimbrad.mjs"),
        ("Brisel/resources/nimbrad/up", "symlink", "../../brisel"),
        ("Brisel/lib/v1/", "dir", ""),
        ("Brisel/lib/current", "symlink", "v1"),
        ("Brisel/lib/top", "symlink", "current/.."),
    ],
    "long_names": [("Brisel/brisel", "file", "x"), (LONG, "file", "long"),
                   ("Brisel/l", "symlink", "../Brisel/" + "x" * 200)],
    "dotdot": [("Brisel/brisel", "file", "x"), ("Brisel/../evil", "file", "x")],
    "absolute": [("/tmp/evil", "file", "x")],
    "outside_root": [("Brisel/brisel", "file", "x"), ("Other/file", "file", "x")],
    "escaping_link": [("Brisel/link", "symlink", "../outside")],
    "absolute_link": [("Brisel/link", "symlink", "/etc/passwd")],
    "link_chain": [("Brisel/d/", "dir", ""), ("Brisel/d/up", "symlink", ".."),
                   ("Brisel/esc", "symlink", "d/up/../..")],
    "link_chain_reversed": [("Brisel/d/", "dir", ""), ("Brisel/esc", "symlink", "d/up/../.."),
                            ("Brisel/d/up", "symlink", "..")],
    "link_loop": [("Brisel/a", "symlink", "b"), ("Brisel/b", "symlink", "a")],
    "through_link": [("Brisel/d/", "dir", ""), ("Brisel/l", "symlink", "d"), ("Brisel/l/file", "file", "x")],
    "duplicate": [("Brisel/a", "file", "x"), ("Brisel/a", "file", "y")],
    "hardlink": [("Brisel/a", "file", "x"), ("Brisel/b", "hardlink", "Brisel/a")],
    "device": [("Brisel/dev", "chardev", ""), ("Brisel/fifo", "fifo", "")],
}
TYPES = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "chardev": tarfile.CHRTYPE, "fifo": tarfile.FIFOTYPE}
FORMATS = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT, "ustar": tarfile.USTAR_FORMAT}


def tar_bytes(entries, fmt):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=fmt) as archive:
        for name, kind, value in entries:
            info = tarfile.TarInfo(name)
            info.type = TYPES[kind]
            info.mode = 0o755 if kind in ("dir",) or name.endswith("brisel") else 0o644
            info.mtime = 1765843200
            if kind in ("symlink", "hardlink"):
                info.linkname = value
                archive.addfile(info)
            elif kind == "file":
                data = value.encode()
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)
    return raw.getvalue()


def main():
    os.makedirs(OUT, exist_ok=True)
    for shape, entries in SHAPES.items():
        for fmt_name, fmt in FORMATS.items():
            try:
                data = tar_bytes(entries, fmt)
            except ValueError:
                continue  # a name this dialect cannot hold
            with open(os.path.join(OUT, "%s.%s.tar.gz" % (shape, fmt_name)), "wb") as f:
                f.write(gzip.compress(data, mtime=0))
    # The release layout also uncompressed, and cut short.
    release = tar_bytes(RELEASE, tarfile.GNU_FORMAT)
    with open(os.path.join(OUT, "release.gnu.tar"), "wb") as f:
        f.write(release)
    with open(os.path.join(OUT, "release.truncated.tar.gz"), "wb") as f:
        f.write(gzip.compress(release, mtime=0)[:200])


if __name__ == "__main__":
    main()
