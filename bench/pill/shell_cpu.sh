#!/usr/bin/env bash
# The shell's CPU with the cockpit shown, then with the window closed to the tray, five minutes
# each (or the seconds given), measured from /proc on the real program under a virtual display
# with a private session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-300}"
cmake --build build --target brisel nimbrad_bundle >/dev/null
exec dbus-run-session -- /usr/bin/python3 bench/pill/shell_cpu.py build/Brisel "$seconds"
