#!/usr/bin/env python3
"""Picks at most COUNT new inputs worth keeping as seeds, from the control file of a libFuzzer
edge-only merge (-merge=1 -use_counters=0 -use_cmp=0 -use_value_profile=0
-merge_control_file=FILE SEEDS NEW). libFuzzer runs the inputs smallest first and records for each
only the edges it reached first; the inputs that reached the most edges the seeds do not are
kept, each no larger than MAX_BYTES. Prints their paths, one a line.

  tools/fuzz_cover.py CONTROL_FILE [COUNT [MAX_BYTES]]     (64 inputs of up to 64 KiB)"""

import sys


def main(control, count=64, max_bytes=65536):
    with open(control) as f:
        total = int(f.readline())
        seeds = int(f.readline())
        paths = [f.readline().rstrip("\n") for _ in range(total)]
        sizes, edges = {}, {}
        for line in f:
            kind, _, rest = line.partition(" ")
            fields = rest.split()
            if kind == "STARTED":
                sizes[int(fields[0])] = int(fields[1])
            elif kind == "FT":
                edges[int(fields[0])] = set(fields[1:])
    reached = set().union(*(edges.get(i, set()) for i in range(seeds)))
    gains = {i: len(edges[i] - reached) for i in edges
             if i >= seeds and sizes.get(i, max_bytes + 1) <= max_bytes}
    for i in sorted((i for i in gains if gains[i] > 0), key=lambda i: (-gains[i], sizes[i]))[:count]:
        print(paths[i])
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], *(int(a) for a in sys.argv[2:])))
