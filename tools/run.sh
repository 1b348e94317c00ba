#!/usr/bin/env bash
# Builds Brisel and runs it on the bundled reference agent. Installs the Debian packages it
# needs first. Without a display it runs under a virtual one (Xvfb) with its own session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target brisel
app=build/Brisel/brisel
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi
echo "No display: running under Xvfb with a private session bus." >&2
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
