#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Brisel need.
# Non-interactive and idempotent: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config clang clang-tidy clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  nlohmann-json3-dev libmd-dev libsodium-dev libcurl4-openssl-dev libarchive-dev libicu-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libglib2.0-dev libpng-dev libegl-dev
  # the application icon, rendered from its SVG artwork at build time
  librsvg2-bin
  # the agent script: its modules bundled into the one file that ships
  esbuild
  # release tooling and update tests
  minisign openssl
  # the Debian package and its checks (dpkg-shlibdeps, lintian, desktop entry and AppStream validators)
  dpkg-dev lintian desktop-file-utils appstream
  # end-to-end tests: display, session bus, screenshots
  xvfb xauth dbus dbus-x11 python3-gi imagemagick
  # a real notification daemon for the end-to-end tests of notices
  dunst
  # chattr: an agent home that even root cannot write, for the end-to-end tests of failures
  e2fsprogs
  # screenshots of the tray in a real desktop panel (tools/screenshots.sh)
  xfce4-panel
  # end-to-end tests of the window: X11 window state and WM_DELETE_WINDOW from outside
  python3-xlib
  # end-to-end tests on real desktop hosts: an LXQt panel, an XEmbed tray, a window manager that
  # minimises, a Wayland compositor with its panel and screenshots
  lxqt-panel trayer openbox sway waybar grim
  # MATE's panel with its notification area and its window manager (marco aborts without the
  # mouse settings' schema, which the last package holds)
  mate-panel marco mate-settings-daemon-common
  # Cinnamon, which starts xapp-sn-watcher as its tray's watcher
  cinnamon xapp-sn-watcher
  # GNOME Shell with its tray extension, on Xvfb with Mesa's software GL; a Wayland client that
  # asks the compositor for an activation token (the xdg-activation test)
  gnome-shell gnome-shell-extension-appindicator libgl1-mesa-dri
  libwayland-dev libwayland-bin wayland-protocols
  # the shell benchmarks: the reference browser and the profiler
  surf linux-perf
)

missing=()
# The agent runtime: any node 18 or newer will do; Debian's nodejs only when none is present.
if ! command -v node >/dev/null 2>&1 || [ "$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)" -lt 18 ]; then
  packages+=(nodejs)
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
