#!/usr/bin/env bash
# Builds Brisel and runs every test: unit, agent, integration and end-to-end (under Xvfb).
# Installs the Debian packages it needs first and fails on C++ that differs from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check_format.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
ctest --preset default -j 2 "$@"
