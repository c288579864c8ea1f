#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own tree and runs each for a
# bounded time. A crash, hang or sanitizer report fails the run (and make test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_arg="${1:-build}"
case "$build_arg" in /*) ;; *) build_arg="$root/$build_arg" ;; esac
build="${build_arg}-fuzz"
seconds="${FUZZ_SECONDS:-30}"
jobs="${JOBS:-$(nproc)}"
cd "$root"
if [ -z "$(ls fuzz/*/CMakeLists.txt 2>/dev/null)" ]; then
  echo "run-fuzzers: no fuzz targets"
  exit 0
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTESSALY_FUZZ=ON -DTESSALY_BUILD_TESTS=OFF >/dev/null
# Ninja has no "help" target: list the phony fuzz_* targets instead.
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "run-fuzzers: no fuzz_* targets found in $build" >&2
  exit 1
fi
failed=0
for t in $targets; do
  cmake --build "$build" --target "$t" -j "$jobs"
  corpus="$build/corpus/$t"; artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  # Seeds: fuzz/<area>/seeds/<target>/ (read only; new inputs go to the corpus).
  seeds=$(find "$root/fuzz" -type d -path "*/seeds/$t" | head -1)
  bin="$(find "$build" -type f -name "$t" -perm -u+x | head -1)"
  log="$build/$t.log"
  echo "run-fuzzers: $t for ${seconds}s"
  status=0
  QT_QPA_PLATFORM=offscreen "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "run-fuzzers: $t FAILED (exit $status); log $log, inputs in $artifacts" >&2
    tail -40 "$log" >&2
    failed=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -3 "$log"
  fi
done
exit "$failed"
