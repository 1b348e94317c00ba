#!/usr/bin/env bash
# The update check's own cost, in this process and through the update helper (check_cost.cc),
# against a local HTTPS download site (tests/update/https_server.py, a private CA) whose manifest
# offers 0.1.8 with a real minisign signature. Usage:
#   cmake --build build --target check_cost brisel-update && bench/update/check_cost_bench.sh [build dir] [runs]
set -euo pipefail
build="${1:-build}"
runs="${2:-20}"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cost="$build/bench/update/check_cost"
helper="$build/Brisel/brisel-update"
[ -x "$cost" ] && [ -x "$helper" ] || { echo "build the check_cost and brisel-update targets first" >&2; exit 1; }
cost="$(realpath "$cost")"
helper="$(realpath "$helper")"

work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
mkdir -p "$work/pki" "$work/www/updates" "$work/Brisel"
bash "$repo/tests/update/make_test_pki.sh" "$work/pki"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" </dev/null >/dev/null
head -c 4096 /dev/urandom > "$work/www/brisel-0.1.8.tar.gz"
minisign -S -s "$work/key.sec" -m "$work/www/brisel-0.1.8.tar.gz" -x "$work/package.minisig" \
  -t "brisel 0.1.8 linux-x86_64" </dev/null >/dev/null
coproc SERVER { exec /usr/bin/python3 "$repo/tests/update/https_server.py" --root "$work/www" \
  --cert "$work/pki/server.pem" --key "$work/pki/server.key"; }
server="$SERVER_PID"
read -r port <&"${SERVER[0]}"
printf '{"version": "0.1.8", "platforms": {"linux-x86_64": {"url": "https://127.0.0.1:%s/brisel-0.1.8.tar.gz", "signature": "%s"}}}' \
  "$port" "$(base64 -w0 "$work/package.minisig")" > "$work/www/updates/latest.json"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$work" && "$cost" "$helper" "https://127.0.0.1:$port/updates/latest.json" \
  "$work/pki/ca.pem" "$(base64 -w0 "$work/key.pub")" "$runs")
