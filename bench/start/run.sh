#!/usr/bin/env bash
# Start overhead: StartAccount to Page.navigate minus the browser's launch-to-port time,
# median of headless starts against the stand-in game.
#   bench/start/run.sh [build dir] [runs]   (default: build/release; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-10}"
cmake --build "$build" --target bench_start >/dev/null
"$build/bench/start/bench_start" --runs "$runs"
