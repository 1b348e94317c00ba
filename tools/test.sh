#!/usr/bin/env bash
# Builds Brisel and runs every test: unit, agent, integration and end-to-end (under Xvfb).
# Installs the Debian packages it needs first and fails on C++ that differs from .clang-format, and
# on code in src/ that breaks a check or a naming rule of .clang-tidy (the "tidy" preset's build).
# While the tests run, the agent's default port 8754 is held by a stand-in that answers like an
# agent (tools/hold_port.py), as a running Brisel would hold it: no test may rely on it being free.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check_format.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
# clang-tidy over src/ with the checks and naming rules of .clang-tidy, warnings as errors.
cmake --preset tidy >/dev/null
cmake --build --preset tidy -j "$(nproc)"

python3 tools/hold_port.py 8754 &
holder=$!
trap 'kill "$holder" 2>/dev/null || true' EXIT
# Ready once the port answers, or once the holder has left it to the program already there.
for _ in $(seq 100); do
  if ! kill -0 "$holder" 2>/dev/null || (exec 3<>/dev/tcp/127.0.0.1/8754) 2>/dev/null; then break; fi
  sleep 0.1
done

ctest --preset default -j 2 "$@"
