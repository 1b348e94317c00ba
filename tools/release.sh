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
Environment: BRISEL_RELEASE_KEY_DIR overrides the key folder
  (default ${XDG_CONFIG_HOME:-$HOME/.config}/brisel/release).
USAGE
}

repo="$(cd "$(dirname "$0")/.." && pwd)"
base_url="" version="" bundle="" build=0 out="" notes="" platform=""
while [ $# -gt 0 ]; do
  case "$1" in
    --base-url) base_url="${2:?}"; shift 2 ;;
    --version) version="${2:?}"; shift 2 ;;
    --bundle) bundle="${2:?}"; shift 2 ;;
    --build) build=1; shift ;;
    --out) out="${2:?}"; shift 2 ;;
    --notes) notes="${2?}"; shift 2 ;;
    --platform) platform="${2:?}"; shift 2 ;;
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

# The signing key lives outside the repository; a passwordless development pair is made on first
# use. A production key is put in the same folder (or pointed to with BRISEL_RELEASE_KEY_DIR).
key_dir="${BRISEL_RELEASE_KEY_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/brisel/release}"
secret_key="$key_dir/minisign.key"
public_key="$key_dir/minisign.pub"
case "$(cd "$(dirname "$key_dir")" 2>/dev/null && pwd)/" in
  "$repo"/*) fail "the key folder must be outside the repository: $key_dir" ;;
esac
if [ ! -f "$secret_key" ]; then
  mkdir -p -m 700 "$key_dir"
  minisign -G -W -p "$public_key" -s "$secret_key" </dev/null >/dev/null
  echo "release: made a development key pair in $key_dir" >&2
fi

if [ "$build" = 1 ]; then
  (cd "$repo" && cmake --preset default >/dev/null && cmake --build --preset default --target brisel nimbrad_bundle)
fi
bundle="${bundle:-$repo/build/Brisel}"
[ -f "$bundle/brisel" ] || fail "no install tree at $bundle (build it, or pass --build)"
out="${out:-$repo/build/release}"
mkdir -p "$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Real files only: links (such as the build tree's node) are followed and copied.
cp -RL "$bundle" "$work/Brisel"
package="brisel-$version-$platform.tar.gz"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --hard-dereference -czf "$out/$package" Brisel

minisign -S -s "$secret_key" -m "$out/$package" -x "$out/$package.minisig" \
  -t "brisel $version $platform" </dev/null >/dev/null
minisign -V -q -p "$public_key" -m "$out/$package" -x "$out/$package.minisig" >/dev/null

VERSION="$version" NOTES="$notes" PLATFORM="$platform" URL="$base_url/$package" \
SIGNATURE="$(base64 -w0 "$out/$package.minisig")" /usr/bin/python3 - "$out/latest.json" <<'PY'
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
