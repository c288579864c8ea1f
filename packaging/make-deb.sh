#!/usr/bin/env bash
# Makes the Debian package from a finished build tree with Debian's own tools:
# the install rules fill the package's tree under /usr, the fonts become links
# to the font packages' files, dpkg-shlibdeps names the packages of the shared
# libraries, dpkg-gencontrol writes the control file and dpkg-deb the archive.
# Usage: make-deb.sh <build dir> <output .deb> <project version>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")"
out="$(realpath -m "$2")"
project_version="$3"
pkg=tessaly

fail() { echo "make-deb: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

work="$(mktemp -d -t tessaly-deb.XXXXXX)"
trap 'rm -rf "$work"' EXIT
root="$work/debian/$pkg"
mkdir -p "$work/debian"
cp "$here/debian/control" "$here/debian/changelog" "$work/debian/"
cd "$work"

version="$(dpkg-parsechangelog -S Version)"
[ "$version" = "$project_version" ] ||
  fail "packaging/debian/changelog is at $version but the project is $project_version: add an entry"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

# The fonts come from the Debian font packages, which the package depends on.
fontdir=/usr/share/tessaly/assets/fonts
font_packages=()
while IFS=$'\t' read -r name src; do
  [ -n "$name" ] || continue
  owner="$(dpkg-query -S "$src" 2>/dev/null | head -1 | cut -d: -f1)" ||
    fail "$src belongs to no installed package"
  [ -n "$owner" ] || fail "$src belongs to no installed package"
  font_packages+=("$owner")
  ln -sf "$(realpath -m --relative-to="$fontdir" "$src")" "$root$fontdir/$name"
done < "$build/asset-font-sources.txt"
fonts_depends="$(printf '%s\n' "${font_packages[@]}" | sort -u | paste -sd, | sed 's/,/, /g')"

# As dh_strip does: no debug sections and no notes in the shipped objects.
program="$root/usr/bin/velmar_ai_app"
library="$(find "$root/usr/lib" -name 'libtessaly.so*' -type f | head -1)"
[ -n "$library" ] || fail "libtessaly.so was not installed"
strip --remove-section=.comment --remove-section=.note "$program"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$library"

docdir="$root/usr/share/doc/$pkg"
install -d "$docdir"
install -m 644 "$here/debian/copyright" "$docdir/copyright"
gzip -9n < "$here/debian/changelog" > "$docdir/changelog.gz"
gzip -9n "$root/usr/share/man/man1/velmar_ai_app.1"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$program"

dpkg-shlibdeps -Tdebian/substvars -e"$program" -e"$library" 2> shlibdeps.log ||
  { cat shlibdeps.log >&2; fail "dpkg-shlibdeps failed"; }
echo "fonts:Depends=$fonts_depends" >> debian/substvars
mkdir -p "$root/DEBIAN"
dpkg-gencontrol -p"$pkg" -P"$root" -Tdebian/substvars -fdebian/files
(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
  > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
installed_kib="$(dpkg-deb -f "$out" Installed-Size)"
echo "make-deb: $out ($(du -k "$out" | cut -f1) KiB, installed $installed_kib KiB)"
