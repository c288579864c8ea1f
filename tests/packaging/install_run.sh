#!/usr/bin/env bash
# Unpacks the package into a temporary root (as dpkg would install it) and
# runs the program from there, with no library path but the program's own run
# path: --help, a real burn of a small clip with an SRT, and the window,
# which must still be running after a few seconds.
# Usage: install_run.sh <package.deb>
set -euo pipefail
deb="$1"
root="$(mktemp -d -t tessaly-root.XXXXXX)"
work="$(mktemp -d -t tessaly-run.XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$root" "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root"
app="$root/usr/bin/velmar_ai_app"
libdir="$root/usr/lib/tessaly"
[ -x "$app" ] || fail "no /usr/bin/velmar_ai_app in the package"
[ -f "$libdir/libtessaly.so" ] || fail "no /usr/lib/tessaly/libtessaly.so in the package"
if find "$root" -name 'libApp*' | grep -q .; then fail "a libApp file is in the package"; fi

# The program finds its library through its run path alone.
runpath="$(readelf -d "$app" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
[ "$runpath" = '$ORIGIN/../lib/tessaly' ] || fail "RUNPATH is '$runpath'"
resolved="$(env -u LD_LIBRARY_PATH ldd "$app" | awk '/libtessaly\.so/ {print $3}')"
[ "$(realpath "$resolved")" = "$(realpath "$libdir/libtessaly.so")" ] || fail "libtessaly.so resolves to '$resolved'"
if env -u LD_LIBRARY_PATH ldd "$app" "$libdir/libtessaly.so" | grep 'not found'; then fail "a library is not found"; fi

# The icons are the sizes their folders say.
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/com.orvane.tessaly.png"
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "icon ${size}x${size}: $(file -b "$icon")"
done
[ -s "$root/usr/share/icons/hicolor/scalable/apps/com.orvane.tessaly.svg" ] || fail "no scalable icon"

# The fonts are links into the font packages the package depends on; those
# packages are installed on this machine, so the root sees them there.
for f in "$root"/usr/share/tessaly/assets/fonts/*; do
  [ -L "$f" ] || fail "$(basename "$f") is a copy, not a link to the font package's file"
  target="$(readlink "$f")"
  case "$target" in /*) fail "$(basename "$f") links to an absolute path" ;; esac
  [ -s "$(realpath -m "/usr/share/tessaly/assets/fonts/$target")" ] ||
    fail "$(basename "$f") links to $target, which no installed package has"
done
ln -s /usr/share/fonts "$root/usr/share/fonts"

# Only the package's files: no asset folder, no library path from outside.
run() { env -u LD_LIBRARY_PATH -u TESSALY_ASSET_DIR -C "$work" QT_QPA_PLATFORM=offscreen "$@"; }

help="$(run "$app" --help)" || fail "--help exited non-zero"
for command in burn translate transcribe convert snapshot; do
  grep -q "^  $command " <<<"$help" || fail "--help does not list $command"
done

ffmpeg -v error -nostdin -f lavfi -i "color=c=0x2040a0:size=320x180:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:duration=2" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"
printf '1\n00:00:00,000 --> 00:00:02,000\nမင်္ဂလာပါ Tessaly\n' > "$work/clip.srt"
run "$app" burn --video "$work/clip.mp4" --subtitles "$work/clip.srt" -o "$work/out.mp4" 2>"$work/burn.log" ||
  { cat "$work/burn.log" >&2; fail "burn exited non-zero"; }
grep -q "100%" "$work/burn.log" || { cat "$work/burn.log" >&2; fail "burn printed no 100% line"; }
probe="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$work/out.mp4")"
[ "$probe" = "h264,320,180" ] || fail "burned video is '$probe'"
# The cue is drawn: the burned frame differs from the plain one where the text is.
frame() { ffmpeg -v error -nostdin -ss 1 -i "$1" -frames:v 1 -f rawvideo -pix_fmt gray - | od -An -v -tu1 -w320; }
changed="$(paste -d' ' <(frame "$work/clip.mp4") <(frame "$work/out.mp4") |
  awk '{ n = NF / 2; for (i = 1; i <= n; i++) { d = $i - $(i + n); if (d > 40 || d < -40) c++ } } END { print c + 0 }')"
[ "$changed" -gt 100 ] || fail "only $changed pixels changed: the subtitle was not drawn"

# The window starts from the root and keeps running past the splash.
env -u LD_LIBRARY_PATH -u TESSALY_ASSET_DIR -C "$work" QT_QPA_PLATFORM=offscreen "$app" >"$work/window.log" 2>&1 &
pid=$!
sleep 5
kill -0 "$pid" 2>/dev/null || { cat "$work/window.log" >&2; pid=""; fail "the window ended on its own"; }
kill "$pid"
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid" 2>/dev/null && fail "the window did not end when asked"
wait "$pid" 2>/dev/null || true
pid=""
if grep -Ei "Global Error Captured|font load failed" "$work/window.log" "$work/burn.log" >&2; then
  fail "the program reported an error"
fi
echo "unpacked and ran from $root: ok (burn: $changed pixels of subtitle)"
