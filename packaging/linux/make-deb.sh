#!/usr/bin/env bash
# Makes the Debian package from the build's install tree (run by the build: target "deb").
#
#   make-deb.sh --bundle DIR --data DIR --out DIR --package NAME --version V --app-id ID
#
# --bundle is the install tree (build/Brisel), --data the build's generated packaging files
# (metainfo, copyright, man page, lintian overrides). Writes OUT/NAME_V_ARCH.deb and prints its path.
# The tree goes to /opt/brisel/ with `node` as a link to the system's node; the launcher entry,
# the icons and the metadata go where the desktop looks for them.
set -euo pipefail

bundle="" data="" out="" package="" version="" app_id=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bundle) bundle="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --package) package="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --app-id) app_id="$2"; shift 2 ;;
    *) echo "make-deb: unknown argument: $1" >&2; exit 2 ;;
  esac
done
for value in bundle data out package version app_id; do
  [ -n "${!value}" ] || { echo "make-deb: --${value//_/-} is required" >&2; exit 2; }
done
[ -x "$bundle/brisel" ] || { echo "make-deb: no install tree at $bundle" >&2; exit 1; }

umask 022
arch="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
opt="$root/opt/brisel"
share="$root/usr/share"
doc="$share/doc/$package"

# The bundle: the executable (without its debugging symbols), the agent, and node as a link.
install -d "$opt/resources" "$root/usr/bin"
install -m 755 "$bundle/brisel" "$opt/brisel"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$opt/brisel"
# The update helper byte for byte as built: the program runs no helper but the one whose digest
# it was built with. A packaged install never runs it (the package manager brings its updates).
[ -x "$bundle/brisel-update" ] || { echo "make-deb: no update helper in $bundle" >&2; exit 1; }
install -m 755 "$bundle/brisel-update" "$opt/brisel-update"
cp -R "$bundle/resources/nimbrad" "$opt/resources/"
ln -s /usr/bin/node "$opt/node"
ln -s /opt/brisel/brisel "$root/usr/bin/brisel"

# The desktop's view: launcher entry, icons, AppStream metadata, manual page.
install -D -m 644 "$bundle/resources/desktop/$app_id.desktop" "$share/applications/$app_id.desktop"
install -d "$share/icons"
cp -R "$bundle/resources/icons/hicolor" "$share/icons/"
install -D -m 644 "$data/$app_id.metainfo.xml" "$share/metainfo/$app_id.metainfo.xml"
install -d "$share/man/man1"
gzip -9n < "$data/brisel.1" > "$share/man/man1/brisel.1.gz"

# Debian's own files: copyright, changelog (a native package's), lintian overrides.
install -D -m 644 "$data/copyright" "$doc/copyright"
when="$(date -u -R ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})"
printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$package" "$version" "$version" "Brisel <support@brisel.app>" "$when" | gzip -9n > "$doc/changelog.gz"
install -D -m 644 "$data/lintian-overrides" "$share/lintian/overrides/$package"
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f ! -perm -u+x -exec chmod 644 {} +
# The agent script starts with a "#!" line: executable, like any script that names its interpreter.
chmod 755 "$opt/resources/nimbrad/nimbrad.mjs"

# The libraries the executable links, as package dependencies (dpkg-shlibdeps reads the
# package's name from a control file of its own).
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/debian/control"
shlibs="$(cd "$work" && dpkg-shlibdeps -O --warnings=1 -e root/opt/brisel/brisel -e root/opt/brisel/brisel-update 2>/dev/null)"
shlibs="${shlibs#shlibs:Depends=}"
[ -n "$shlibs" ] || { echo "make-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

installed_size="$(du -s -k --apparent-size "$root" | cut -f1)"
install -d "$root/DEBIAN"
cat > "$root/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: Brisel <support@brisel.app>
Installed-Size: $installed_size
Depends: nodejs (>= 18), $shlibs
Section: misc
Priority: optional
Homepage: $(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$data/$app_id.metainfo.xml")
Description: desktop companion of the local Nimbra trading agent
 Brisel verifies and starts the Nimbra trading agent on this computer, shows
 the agent's own cockpit in its window, and keeps a live status pill in the
 system tray with a small menu: open the cockpit, kill switch, re-arm and quit.
 Brisel itself does not trade.
CONTROL
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/${package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
