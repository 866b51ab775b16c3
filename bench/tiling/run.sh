#!/usr/bin/env bash
# Tiling 30 browser-like windows under openbox on a private Xvfb: the program's own CPU and
# wall time per TileWindows, median of the runs.
#   bench/tiling/run.sh [build dir] [windows] [runs]   (default: build/release 30 7; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
cmake --build "$build" --target bench_tiling >/dev/null
"$build/bench/tiling/bench_tiling" --windows "${2:-30}" --runs "${3:-7}"
