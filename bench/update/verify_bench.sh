#!/usr/bin/env bash
# Verifies one 256 MiB package with the updater's code (verify_package) and with the reference
# `minisign -V`, same file and key, and reports wall time and peak memory (max RSS) of each.
# Pre-hashed (the default signature) and legacy signatures; the updater's side includes the check
# that the trusted comment names the release ("brisel <version> <platform>"). Usage:
#   cmake --build build --target verify_package && bench/update/verify_bench.sh [build dir] [MiB] [runs]
set -euo pipefail
build="${1:-build}"
size_mib="${2:-256}"
runs="${3:-3}"
verify="$build/bench/update/verify_package"
[ -x "$verify" ] || { echo "build the verify_package target first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/package"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" </dev/null >/dev/null
comment="brisel 0.1.8 linux-x86_64"
minisign -S -s "$work/key.sec" -m "$work/package" -x "$work/prehashed.minisig" -t "$comment" </dev/null >/dev/null
minisign -S -l -s "$work/key.sec" -m "$work/package" -x "$work/legacy.minisig" -t "$comment" </dev/null >/dev/null
cat "$work/package" >/dev/null  # warm the page cache for both tools alike

# Prints "<seconds> <max RSS KiB>" for one run of the command (which must succeed).
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time"
}

printf '%-10s %-16s %10s %14s\n' signature tool "seconds" "max RSS MiB"
for kind in prehashed legacy; do
  for run in $(seq "$runs"); do
    read -r t m < <(measure "$verify" "$work/key.pub" "$work/package" "$work/$kind.minisig" 0.1.8 linux-x86_64)
    printf '%-10s %-16s %10s %14.1f\n' "$kind" "verify_package" "$t" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')"
    read -r t m < <(measure minisign -V -q -p "$work/key.pub" -m "$work/package" -x "$work/$kind.minisig")
    printf '%-10s %-16s %10s %14.1f\n' "$kind" "minisign -V" "$t" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')"
  done
done
