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

# Prints "<wall seconds> <CPU seconds> <max RSS KiB>" for one run of the command (which must succeed).
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

# One row per run; the tools alternate, so a busy machine slows both alike. The updater's own
# code runs with the release binding check (as it installs) and without it.
printf '%-10s %-24s %8s %8s %12s\n' signature tool "wall s" "CPU s" "max RSS MiB"
row() {
  read -r t c m < <(measure "${@:3}")
  printf '%-10s %-24s %8s %8s %12.1f\n' "$1" "$2" "$t" "$c" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')"
}
for kind in prehashed legacy; do
  for run in $(seq "$runs"); do
    row "$kind" "verify_package+binding" "$verify" "$work/key.pub" "$work/package" "$work/$kind.minisig" 0.1.8 linux-x86_64
    row "$kind" "minisign -Vm" minisign -V -q -p "$work/key.pub" -m "$work/package" -x "$work/$kind.minisig"
    row "$kind" "verify_package" "$verify" "$work/key.pub" "$work/package" "$work/$kind.minisig"
  done
done | tee "$work/rows"
# Median CPU time of each tool, and the ratio to minisign's.
echo
for kind in prehashed legacy; do
  for tool in "verify_package+binding" "verify_package"; do
    awk -v kind="$kind" -v tool="$tool" '
      function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      $1 == kind && $2 == tool { ours[++n] = $4; wall[n] = $3 }
      $1 == kind && $2 == "minisign" { ref[++m] = $5; refwall[m] = $4 }
      END {
        printf "%-10s %-24s median CPU %.2f s vs minisign %.2f s: %.2fx; median wall %.2f s vs %.2f s: %.2fx\n",
          kind, tool, median(ours, n), median(ref, m), median(ours, n) / median(ref, m),
          median(wall, n), median(refwall, m), median(wall, n) / median(refwall, m)
      }' "$work/rows"
  done
done
