#!/usr/bin/env bash
# Runs every benchmark program built under bench/ and prints its figures.
set -euo pipefail
build="${1:-build}"
for b in $(find "$build/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $b"
  QT_QPA_PLATFORM=offscreen "$b"
done
