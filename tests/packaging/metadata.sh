#!/usr/bin/env bash
# The desktop entry and the software-centre entry in the package, checked by
# the validators desktops and Debian use; the screenshots it names are the
# ones under docs/ (published as the homepage), and its newest release is the
# package's version.
# Usage: metadata.sh <package.deb> <source dir> <project version>
set -euo pipefail
deb="$1" src="$2" version="$3"
root="$(mktemp -d -t tessaly-meta.XXXXXX)"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/com.orvane.tessaly.desktop"
metainfo="$root/usr/share/metainfo/com.orvane.tessaly.metainfo.xml"
[ -s "$desktop" ] || fail "no desktop entry in the package"
[ -s "$metainfo" ] || fail "no metainfo in the package"

# desktop-file-validate exits 0 on warnings and hints: any line fails here.
out="$(desktop-file-validate "$desktop" 2>&1)" || { echo "$out"; fail "desktop-file-validate"; }
[ -z "$out" ] || { echo "$out"; fail "desktop-file-validate reported something"; }
echo "desktop-file-validate: clean"

appstreamcli validate --no-net --pedantic --explain "$metainfo" || fail "appstreamcli validate"
# The tree as a software centre reads it: metainfo, desktop entry and icon together.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

base="https://orvane.github.io/tessaly/"
shots="$(grep -o "<image[^>]*>[^<]*</image>" "$metainfo" | sed 's/<[^>]*>//g')"
[ -n "$shots" ] || fail "no screenshots"
for url in $shots; do
  case "$url" in "$base"*) ;; *) fail "screenshot $url is not under $base" ;; esac
  [ -s "$src/docs/${url#"$base"}" ] || fail "screenshot $url has no file docs/${url#"$base"}"
done
newest="$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)"
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is $newest, the project is $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
echo "metadata: ok"
