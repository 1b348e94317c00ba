#!/usr/bin/env bash
# Extraction time of the updater (extract_package) for the real release tree and for synthetic
# trees of 50,000 entries, with the removal of the unpacked tree. Usage:
#   cmake --build build --target extract_package brisel nimbrad_bundle
#   bench/update/extract_bench.sh [build dir] [runs]
# EXTRACT_PACKAGE="A B ..." compares several builds of the bench on the same packages.
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"
read -r -a benches <<<"${EXTRACT_PACKAGE:-$build/bench/update/extract_package}"
for bench in "${benches[@]}"; do
  [ -x "$bench" ] || { echo "no $bench: build the extract_package target first" >&2; exit 1; }
done
[ -f "$build/Brisel/brisel" ] || { echo "build the install tree first (targets brisel nimbrad_bundle)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The release tree exactly as tools/release.sh packages it (links followed, sorted, owner 0).
cp -RL "$build/Brisel" "$work/Brisel"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -czf "$work/release.tar.gz" Brisel
rm -rf "$work/Brisel"
# 50,000 empty files: at the bottom of a chain 100 deep (each entry's folder is deep), and spread
# over 500 folders of 100 files two levels down (each entry changes folder every 100 entries).
/usr/bin/python3 - "$work" <<'PY'
import io, sys, tarfile
work = sys.argv[1]
def write(name, paths):
    with tarfile.open(f"{work}/{name}", "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in paths:
            info = tarfile.TarInfo(path)
            if path.endswith("/"):
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            archive.addfile(info, io.BytesIO(b""))
deep = "Brisel/" + "d/" * 100
write("deep-50000.tar.gz", [deep] + [f"{deep}f{i}" for i in range(50000)])
write("wide-50000.tar.gz", [f"Brisel/a{i // 10000}/b{i // 100}/f{i}" for i in range(50000)])
PY
ls -l "$work"/*.tar.gz | awk '{ printf "%s %d bytes\n", $NF, $5 }'
uptime
for package in release deep-50000 wide-50000; do
  for bench in "${benches[@]}"; do
    printf '%s: ' "$bench"
    "$bench" "$work/$package.tar.gz" "$runs"
  done
done
