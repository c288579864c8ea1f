#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own tree and runs each for a
# bounded time. A crash, hang or sanitizer report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}-fuzz"
seconds="${FUZZ_SECONDS:-30}"
cd "$root"
if [ -z "$(ls fuzz/*/CMakeLists.txt 2>/dev/null)" ]; then
  echo "run-fuzzers: no fuzz targets"
  exit 0
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTESSALY_FUZZ=ON -DTESSALY_BUILD_TESTS=OFF >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p')
for t in $targets; do
  cmake --build "$build" --target "$t" -j "$(nproc)"
  corpus="$build/corpus/$t"; mkdir -p "$corpus"
  seeds="$root/fuzz/seeds"
  echo "run-fuzzers: $t for ${seconds}s"
  bin="$(find "$build" -type f -name "$t" -perm -u+x | head -1)"
  QT_QPA_PLATFORM=offscreen "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -5
done
