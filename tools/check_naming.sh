#!/usr/bin/env bash
# Fails when a name in src/ breaks the naming rules of .clang-tidy (readability-identifier-naming
# and its options), and prints each one. Reads the compile commands of a configured build
# (default: build/, made by `cmake --preset default`); its generated headers must exist, so run it
# after a build.
#
#   tools/check_naming.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/compile_commands.json" ] || { echo "check_naming: no $build/compile_commands.json; configure and build first" >&2; exit 2; }
tidy="$(command -v clang-tidy || command -v clang-tidy-14 || true)"
[ -n "$tidy" ] || { echo "check_naming: clang-tidy is not installed (Debian package clang-tidy)" >&2; exit 2; }
mapfile -t files < <(git ls-files 'src/*.cc')
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# One file per run, in parallel; each header is checked with every file that includes it, so the
# findings are made unique.
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet --checks='-*,readability-identifier-naming' \
    2>/dev/null | grep -E '(warning|error): .*\[readability-identifier-naming' |
  sed "s|^$PWD/||; s|^$build/include/[^/]*/|src/|" | sort -u >"$report" || true
if [ -s "$report" ]; then
  cat "$report"
  echo "naming: $(wc -l <"$report") name(s) break the rules of .clang-tidy" >&2
  exit 1
fi
echo "naming: ${#files[@]} files of src/ follow the rules of .clang-tidy"
