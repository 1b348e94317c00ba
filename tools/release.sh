#!/usr/bin/env bash
# Makes a signed update release of the install tree: the package
# brisel-<version>-<platform>.tar.gz, its minisign signature, and the manifest latest.json; for the
# build's own tree also the Debian package and the screenshots its metadata names.
# See docs/releasing.md.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: tools/release.sh --base-url URL [options]
  --base-url URL   https address under which the package will be served (the manifest's "url"
                   is URL/<package name>)
  --version V      version to publish (default: the project version in CMakeLists.txt)
  --bundle DIR     install tree to package (default: build/Brisel)
  --build          build the install tree first (cmake preset "default")
  --out DIR        where to write the release files (default: build/release)
  --notes TEXT     release notes for the manifest (default: empty)
  --platform KEY   package key (default: this machine, e.g. linux-x86_64)
  --new-key        make a new passwordless key pair in the key folder first (refused when the
                   folder already holds a key); without it the key must exist
Environment: BRISEL_RELEASE_KEY_DIR overrides the key folder
  (default ${XDG_CONFIG_HOME:-$HOME/.config}/brisel/release).
USAGE
}

repo="$(cd "$(dirname "$0")/.." && pwd -P)"
base_url="" version="" bundle="" build=0 out="" notes="" platform="" new_key=0
while [ $# -gt 0 ]; do
  case "$1" in
    --base-url) base_url="${2:?}"; shift 2 ;;
    --version) version="${2:?}"; shift 2 ;;
    --bundle) bundle="${2:?}"; shift 2 ;;
    --build) build=1; shift ;;
    --out) out="${2:?}"; shift 2 ;;
    --notes) notes="${2?}"; shift 2 ;;
    --platform) platform="${2:?}"; shift 2 ;;
    --new-key) new_key=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "release: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done

fail() { echo "release: $*" >&2; exit 1; }
[ -n "$base_url" ] || { usage >&2; exit 2; }
case "$base_url" in
  https://*) ;;
  *) fail "the base URL must be https: $base_url" ;;
esac
base_url="${base_url%/}"

project_version="$(sed -n 's/^project(Brisel VERSION \([0-9][0-9.]*\).*/\1/p' "$repo/CMakeLists.txt" | head -n1)"
version="${version:-$project_version}"
[[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] \
  || fail "not a semantic version: $version"

if [ -z "$platform" ]; then
  case "$(uname -s)" in Linux) os=linux ;; Darwin) os=darwin ;; *) fail "unknown system $(uname -s)" ;; esac
  case "$(uname -m)" in x86_64|amd64) arch=x86_64 ;; aarch64|arm64) arch=aarch64 ;; *) arch="$(uname -m)" ;; esac
  platform="$os-$arch"
fi

# The signing key lives outside the repository. A passwordless development pair is made only when
# asked for (--new-key): a mistyped key folder must not quietly sign with a fresh key.
key_dir="${BRISEL_RELEASE_KEY_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/brisel/release}"
secret_key="$key_dir/minisign.key"
public_key="$key_dir/minisign.pub"

# The real place of a path that may not exist yet: its nearest existing parent, resolved, with
# the rest appended.
real_path() {
  local path="$1" rest=""
  case "$path" in /*) ;; *) path="$PWD/$path" ;; esac
  while [ ! -d "$path" ]; do
    rest="/$(basename "$path")$rest"
    path="$(dirname "$path")"
  done
  echo "$(cd "$path" && pwd -P)$rest"
}
case "$(real_path "$key_dir")/" in
  "$repo"/*) fail "the key folder must be outside the repository: $key_dir" ;;
esac
if [ "$new_key" = 1 ]; then
  [ ! -e "$secret_key" ] || fail "a key already exists in $key_dir (drop --new-key to sign with it)"
  mkdir -p -m 700 "$key_dir"
  minisign -G -W -p "$public_key" -s "$secret_key" </dev/null >/dev/null
  echo "release: made a development key pair in $key_dir" >&2
fi
[ -d "$key_dir" ] || fail "no key folder $key_dir (pass --new-key to make a development key pair)"
[ -f "$secret_key" ] && [ -f "$public_key" ] \
  || fail "no minisign.key and minisign.pub in $key_dir (pass --new-key to make a development key pair)"

if [ "$build" = 1 ]; then
  (cd "$repo" && cmake --preset default >/dev/null && cmake --build --preset default --target brisel nimbrad_bundle)
fi
bundle="${bundle:-$repo/build/Brisel}"
[ -f "$bundle/brisel" ] || fail "no install tree at $bundle (build it, or pass --build)"
# The package must be the version it is published as: a client installs it when the manifest
# offers it, and would be offered it again at every check if it were another. The executable says
# which it is; with no display it cannot reach a running copy, and a stuck one is cut off.
reported="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$bundle/brisel" --version </dev/null 2>/dev/null)" \
  || fail "the bundle's executable does not report its version ($bundle/brisel --version)"
[ "$reported" = "Brisel $version" ] \
  || fail "the bundle reports \"$reported\", not \"Brisel $version\" (check --version and --bundle)"
out="${out:-$repo/build/release}"
mkdir -p "$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Real files only: links (such as the build tree's node) are followed and copied.
cp -RL "$bundle" "$work/Brisel"
package="brisel-$version-$platform.tar.gz"
# Everything is made under temporary names in the output folder and moved into place only once
# it is signed and checked, so a failure leaves no unsigned package behind.
staged="$(mktemp -d "$out/.release-XXXXXX")"
trap 'rm -rf "$work" "$staged"' EXIT
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --hard-dereference -czf "$staged/$package" Brisel

# The trusted comment binds the signature to this version and platform; the updater requires
# exactly this form. stdin stays the terminal, so a password-protected key can ask for its password.
minisign -S -s "$secret_key" -m "$staged/$package" -x "$staged/$package.minisig" \
  -t "brisel $version $platform" >/dev/null
minisign -V -q -p "$public_key" -m "$staged/$package" -x "$staged/$package.minisig" >/dev/null

VERSION="$version" NOTES="$notes" PLATFORM="$platform" URL="$base_url/$package" \
SIGNATURE="$(base64 -w0 "$staged/$package.minisig")" /usr/bin/python3 - "$staged/latest.json" <<'PY'
import datetime, json, os, sys
manifest = {
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {os.environ["PLATFORM"]: {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]}},
}
with open(sys.argv[1], "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
# The manifest last: it names the package, which is in place by then.
mv -f "$staged/$package" "$staged/$package.minisig" "$out/"
mv -f "$staged/latest.json" "$out/latest.json"

echo "release: $out/$package"

# The Debian package of the same build (target "deb") and the screenshots that its AppStream
# metadata points to (https://<download host>/screenshots/). Made from the build's own tree only:
# another tree has no build to take the package's metadata from.
build_dir="$repo/build"
if [ "$bundle" -ef "$build_dir/Brisel" ] && [ "$version" = "$project_version" ]; then
  cmake --build "$build_dir" --target deb >/dev/null
  for deb in "$build_dir"/deb/*_"$version"_*.deb; do
    cp "$deb" "$out/"
    echo "release: $out/$(basename "$deb")"
  done
  mkdir -p "$out/screenshots"
  cp "$repo/docs/images/cockpit.png" "$repo/docs/images/tray.png" "$out/screenshots/"
  echo "release: $out/screenshots/ (publish it as /screenshots/)"
else
  echo "release: no Debian package: it is made from the build's own tree ($build_dir/Brisel) at the project version" >&2
fi
echo "release: $out/latest.json (publish it as /updates/latest.json)"
echo "release: public key (BRISEL_UPDATE_PUBLIC_KEY): $(base64 -w0 "$public_key")"
