#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program
# from there: the binary, its private library, the assets (fonts and icon), the
# desktop entry, icons, software-centre entry, manual page and completion must
# all be in place, the program must find its library through
# its own run path (not the build tree) and keep running until it is stopped.
# Usage: install_and_start.sh <build dir>
set -euo pipefail
build="$1"
prefix="$(mktemp -d -t tessaly-prefix.XXXXXX)"
pid=""
# Whatever way this script ends, the program it started ends with it.
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
libdir=""
for d in lib lib64 lib/x86_64-linux-gnu lib/aarch64-linux-gnu; do
  [ -e "$prefix/$d/tessaly/libtessaly.so" ] && libdir="$prefix/$d/tessaly"
done
[ -x "$prefix/bin/velmar_ai_app" ]                             || fail "program not installed"
[ -n "$libdir" ]                                               || fail "<libdir>/tessaly/libtessaly.so not installed"
for f in Pyidaungsu.ttf NotoSansMyanmar.ttf Pyidaungsu-Bold.ttf NotoSansMyanmar-Bold.ttf; do
  [ -s "$prefix/share/tessaly/assets/fonts/$f" ]               || fail "font asset $f not installed"
done
[ -s "$prefix/share/tessaly/assets/icon/app_icon.png" ]        || fail "icon asset not installed"
[ -s "$prefix/share/applications/com.orvane.tessaly.desktop" ] || fail "desktop entry not installed"
[ -s "$prefix/share/icons/hicolor/512x512/apps/com.orvane.tessaly.png" ] || fail "launcher icon not installed"
grep -q '^Exec=velmar_ai_app' "$prefix/share/applications/com.orvane.tessaly.desktop" || fail "desktop entry Exec"
[ -s "$prefix/share/icons/hicolor/48x48/apps/com.orvane.tessaly.png" ] || fail "48x48 launcher icon not installed"
[ -s "$prefix/share/icons/hicolor/scalable/apps/com.orvane.tessaly.svg" ] || fail "scalable launcher icon not installed"
[ -s "$prefix/share/metainfo/com.orvane.tessaly.metainfo.xml" ] || fail "metainfo not installed"
[ -s "$prefix/share/man/man1/velmar_ai_app.1" ]                || fail "manual page not installed"
[ -s "$prefix/share/bash-completion/completions/velmar_ai_app" ] || fail "bash completion not installed"
if find "$prefix" -name 'libApp*' | grep -q .; then fail "a libApp file is installed"; fi

# The installed program must load the installed library.
resolved="$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/velmar_ai_app" | awk '/libtessaly\.so/ {print $3}')"
[ -n "$resolved" ] && [ -e "$resolved" ] || fail "libtessaly.so is not found by the installed program"
resolved="$(realpath "$resolved")"
libdir="$(realpath "$libdir")"
case "$resolved" in
  "$libdir"/*) ;;
  *) fail "libtessaly.so resolves to '$resolved', not to $libdir" ;;
esac

# Start it offscreen from the prefix, without the build's asset folder, and
# check it is still running after a few seconds (past the splash). env runs
# the program in its own process (no subshell around it), so $! is the
# program itself and the kill below reaches it.
log="$prefix/run.log"
env -C "$prefix" -u TESSALY_ASSET_DIR -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/velmar_ai_app" >"$log" 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || true
  pid=""
  cat "$log" >&2
  fail "the installed program ended on its own"
fi
[ "$(readlink "/proc/$pid/exe")" = "$(realpath "$prefix/bin/velmar_ai_app")" ] || fail "pid $pid is not the program"
kill "$pid"
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid" 2>/dev/null && fail "the installed program did not end when asked"
wait "$pid" 2>/dev/null || true
pid=""
if grep -E "Global Error Captured|font load failed|Font load failed" "$log" >&2; then
  fail "the installed program reported an error while starting"
fi
echo "installed under $prefix and started: ok"
