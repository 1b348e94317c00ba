#!/usr/bin/env bash
# Runs every libFuzzer target of the "fuzz" preset (ASan + UBSan, UB fatal) for MINUTES each, from
# its seeds, and prints one table row per target: edges covered, corpus size, executions per
# second, findings. A finding (crash, leak, UB, timeout, out-of-memory) is saved as a reproducer
# and the target is started again from its corpus until its time is up.
#
#   tools/fuzz.sh [-j JOBS] [--keep] [--only REGEX] [MINUTES]     (MINUTES defaults to 1)
#
# --keep   copies into the seeds folder the (at most 64) new inputs that reach the most edges
#          the seeds do not, each up to 64 KiB (tools/fuzz_cover.py), so the repository stays small.
# -j JOBS  runs JOBS targets at once (default 1); each still gets MINUTES of wall-clock time.
# Output (logs, corpora, reproducers) goes to build-fuzz/fuzz-runs/<date>/; the table is also
# written there as table.md. The build is expected to be current: cmake --build --preset fuzz.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISEL_FUZZ_BUILD:-$root/build-fuzz}"
jobs=1
keep=0
only=""
minutes=1
while (($#)); do
  case "$1" in
    -j) jobs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) minutes="$1"; shift ;;
  esac
done
[[ "$minutes" =~ ^[0-9]+$ && "$minutes" -gt 0 ]] || { echo "fuzz.sh: MINUTES must be a positive whole number" >&2; exit 2; }
[[ "$jobs" =~ ^[0-9]+$ && "$jobs" -gt 0 ]] || { echo "fuzz.sh: JOBS must be a positive whole number" >&2; exit 2; }

# Every target as "<area> <what>", one per fuzz/<area>/<what>_fuzz.cc (the files the fuzz CMake
# folders build, see brisel_fuzz_targets): the binary <area>_<what>_fuzz (build folder, fuzz/<area>/),
# its seeds fuzz/<area>/seeds/<what>/ and its dictionary fuzz/<area>/<what>.dict when there is one.
targets=()
while IFS= read -r source; do
  area="$(basename "$(dirname "$source")")"
  what="$(basename "$source" _fuzz.cc)"
  targets+=("$area $what")
done < <(find "$root/fuzz" -mindepth 2 -maxdepth 2 -name '*_fuzz.cc' | LC_ALL=C sort)
((${#targets[@]})) || { echo "fuzz.sh: no fuzz/<area>/<what>_fuzz.cc in $root" >&2; exit 2; }

out="$build/fuzz-runs/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$out"

# keep_new BIN DIR SEEDS: copies into SEEDS the inputs of DIR/corpus that reach the most edges the
# seeds do not (hit counts and comparisons left out), at most 64 of up to 64 KiB each.
keep_new() {
  local bin="$1" dir="$2" seeds="$3"
  rm -rf "$dir/keep" "$dir/keep.control"
  mkdir -p "$dir/keep" "$seeds"
  find "$seeds" -maxdepth 1 -type f -exec cp -t "$dir/keep" {} +
  "$bin" -merge=1 -use_counters=0 -use_value_profile=0 -use_cmp=0 \
    -merge_control_file="$dir/keep.control" "$dir/keep" "$dir/corpus" >"$dir/keep.log" 2>&1 || true
  python3 "$root/tools/fuzz_cover.py" "$dir/keep.control" 64 65536 | while IFS= read -r file; do
    cp "$file" "$seeds/"
  done
}

# run_target NAME BIN SEEDS DICT: fuzzes for the set time, restarting after each finding (at most
# 20 times), then writes NAME.row: edges|corpus files|corpus bytes|exec/s|findings|restarts.
run_target() {
  local name="$1" bin="$2" seeds="$3" dict="$4"
  local dir="$out/$name" total=$((minutes * 60)) start now left runs=0 execs=0 secs
  mkdir -p "$dir/corpus" "$dir/findings"
  local args=(-print_final_stats=1 -artifact_prefix="$dir/findings/" -timeout=25 -rss_limit_mb=2048)
  [[ -f "$dict" ]] && args+=(-dict="$dict")
  local dirs=("$dir/corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  start=$(date +%s)
  while :; do
    now=$(date +%s)
    left=$((start + total - now))
    ((left > 0 && runs < 21)) || break
    runs=$((runs + 1))
    "$bin" "${args[@]}" -max_total_time="$left" "${dirs[@]}" >"$dir/run$runs.log" 2>&1 || true
    execs=$((execs + $(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/run$runs.log" | tail -1 | grep . || echo 0)))
    grep -q '^Done [0-9]* runs' "$dir/run$runs.log" && break
  done
  secs=$(($(date +%s) - start))
  local edges corp bytes findings
  edges=$(grep -ho ' cov: [0-9]*' "$dir"/run*.log | tail -1 | tr -dc 0-9)
  findings=$(find "$dir/findings" -type f | wc -l)
  # The corpus the target ends with: the seeds plus what it added, minimised by coverage.
  mkdir -p "$dir/final"
  "$bin" -merge=1 "${args[@]}" "$dir/final" "${dirs[@]}" >"$dir/merge.log" 2>&1 || true
  corp=$(find "$dir/final" -type f | wc -l)
  bytes=$(du -sb "$dir/final" | cut -f1)
  if ((keep)); then keep_new "$bin" "$dir" "$seeds"; fi
  echo "${edges:-0}|$corp|$bytes|$((execs / (secs > 0 ? secs : 1)))|$findings|$runs" >"$dir/row"
}

echo "fuzz.sh: $minutes min per target, $jobs at once, output in $out" >&2
running=0
for t in "${targets[@]}"; do
  read -r area what <<<"$t"
  name="${area}_${what}_fuzz"
  bin="$build/fuzz/$area/$name"
  [[ -z "$only" || "$name" =~ $only ]] || continue
  [[ -x "$bin" ]] || { echo "fuzz.sh: $bin is missing: cmake --build --preset fuzz" >&2; exit 2; }
  run_target "$name" "$bin" "$root/fuzz/$area/seeds/$what" "$root/fuzz/$area/$what.dict" &
  running=$((running + 1))
  if ((running >= jobs)); then wait -n || true; running=$((running - 1)); fi
done
wait

{
  echo "| Target | Edges | Corpus (files / bytes) | exec/s | Findings |"
  echo "|---|---:|---:|---:|---:|"
  for t in "${targets[@]}"; do
    name="${t/ /_}_fuzz"
    [[ -f "$out/$name/row" ]] || continue
    IFS='|' read -r edges corp bytes rate findings _ <"$out/$name/row"
    echo "| $name | $edges | $corp / $bytes | $rate | $findings |"
  done
} | tee "$out/table.md"
found=$(find "$out" -path '*/findings/*' -type f | wc -l)
if ((found > 0)); then
  echo "fuzz.sh: $found finding(s); reproducers:" >&2
  find "$out" -path '*/findings/*' -type f >&2
  exit 1
fi
