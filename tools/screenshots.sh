#!/usr/bin/env bash
# Makes the pictures of the documentation from the real program on the reference agent:
#   docs/images/cockpit.png  the window showing the cockpit
#   docs/images/tray.png     the tray icon in a real desktop panel (xfce4-panel), its menu open
#   docs/images/trayer.png   the icon in an XEmbed tray (trayer), its menu open
#   docs/images/waybar.png   the icon in waybar's tray under sway (Wayland), above the cockpit
# Everything runs under virtual displays with private session buses and temporary homes, so the
# machine's own desktop and agent home are not touched. Rerun it any time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brisel nimbrad_bundle >/dev/null
mkdir -p docs/images
# The Wayland compositor runs as an unprivileged user, who writes its picture here first.
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
chmod 0777 "$out"
dbus-run-session -- /usr/bin/python3 tools/screenshots.py x11 build/Brisel "$out"
/usr/bin/python3 tools/screenshots.py wayland build/Brisel "$out"
cp "$out"/*.png docs/images/
echo "wrote docs/images/: $(cd "$out" && echo *.png)"
