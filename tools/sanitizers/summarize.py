#!/usr/bin/env python3
"""Summarises sanitizer reports for writing suppressions: for each report in the given logs (files,
or folders read recursively), its kind and the first frame of each stack that is not the
sanitizer's own (its interceptors, allocator and runtime), then counts of each distinct summary,
most frequent first. A leak is summarised by the function that called the allocator; a race by the
first frame of each of its two accesses.

  tools/sanitizers/summarize.py LOG_OR_FOLDER...

Use it on a run without suppressions (see tools/sanitizers/README.md)."""

import collections
import os
import re
import sys

# "    #3 0x7f12 in FcPatternCreate (/lib/x86_64-linux-gnu/libfontconfig.so.1+0x1e4f2)" (ASan/LSan)
# "    #1 0x5612 in leaky() /src/leak.cc:4:52"
# "    #3 g_slice_free1 <null> (libglib-2.0.so.0+0x7a1b2) (BuildId: 9f0e...)" (TSan)
FRAME = re.compile(r"^\s+#(\d+)\s+(?:0x[0-9a-f]+ in )?(.*)$")
BUILD_ID = re.compile(r"\s*\(BuildId: [0-9a-f]+\)\s*$")
MODULE = re.compile(r"\s\(([^()\s]+?)\+(0x[0-9a-f]+)\)$")
LOCATION = re.compile(r"^(?:<null>|\S+:\d+(?::\d+)?)$")
STARTS = re.compile(r"^(?:WARNING: ThreadSanitizer: (.+?) \(pid|(Direct|Indirect) leak of \d+|"
                    r"==\d+==ERROR: AddressSanitizer: (\S+))")
RUNTIME_MODULES = ("libasan", "libtsan", "liblsan", "libubsan", "libclang_rt")
RUNTIME_FUNCTIONS = re.compile(
    r"^(?:__interceptor_|__tsan_|__asan_|__lsan_|__sanitizer_|___interceptor_|"
    r"(?:malloc|calloc|realloc|free|posix_memalign|aligned_alloc|memalign|valloc|"
    r"memcpy|memmove|memset|memcmp|strdup|strndup|strlen|pthread_\w+)$|"
    r"operator (?:new|delete))")


def parse_frame(text):
    """(function, module or source file) of a frame's text after its number."""
    text = BUILD_ID.sub("", text)
    module = ""
    found = MODULE.search(text)
    if found:
        module, text = found.group(1), text[:found.start()]
        if re.fullmatch(r"\s*0x[0-9a-f]+\s*", text):  # no symbol: the offset in its module
            text = "+" + found.group(2)
    parts = text.rsplit(" ", 1)
    if len(parts) == 2 and LOCATION.match(parts[1]):
        text = parts[0]
        if not module and parts[1] != "<null>":
            module = parts[1].rsplit(":", 2)[0]
    return text.strip(), module


def first_own_frame(frames):
    for function, module in frames:
        if os.path.basename(module).startswith(RUNTIME_MODULES) or RUNTIME_FUNCTIONS.match(function):
            continue
        return f"{function} ({os.path.basename(module)})"
    return "?"


def reports(lines):
    """Yields (kind, [stack, ...]) where each stack is a list of (function, module)."""
    kind, stacks = None, []
    for line in lines:
        start = STARTS.match(line)
        if start:
            if kind:
                yield kind, stacks
            kind = start.group(1) or (start.group(2) and start.group(2).lower() + " leak") or \
                start.group(3)
            stacks = [[]]
            continue
        if kind is None:
            continue
        frame = FRAME.match(line)
        if frame:
            if frame.group(1) == "0" and stacks[-1]:
                stacks.append([])
            stacks[-1].append(parse_frame(frame.group(2)))
        elif line.startswith(("SUMMARY:", "==")) or (not line.strip() and kind.endswith("leak")):
            yield kind, stacks
            kind, stacks = None, []
    if kind:
        yield kind, stacks


def logs(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _dirs, files in os.walk(path):
                for name in sorted(files):
                    yield os.path.join(folder, name)
        else:
            yield path


def main(paths):
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    counts = collections.Counter()
    for path in logs(paths):
        with open(path, errors="replace") as f:
            for kind, stacks in reports(f):
                # A race's first two stacks are its two accesses; a leak has one stack.
                wanted = stacks[:2] if "race" in kind else stacks[:1]
                counts[(kind, " | ".join(first_own_frame(s) for s in wanted if s))] += 1
    for (kind, frames), count in counts.most_common():
        print(f"{count:5d}  {kind}: {frames}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
