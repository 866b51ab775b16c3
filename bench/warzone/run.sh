#!/usr/bin/env bash
# A warzone search of 1,000 windows over four engine accounts (headless Chromium on the
# stand-in game, which runs as a process of its own): windows per second against the pacing
# limit and the coordinator's CPU per window, one JSON object per run.
#   bench/warzone/run.sh [build dir] [windows] [runs]   (default: build/release 1000 1; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
windows="${2:-1000}"
runs="${3:-1}"
cmake --build "$build" --target bench_warzone vn-standin-game >/dev/null

# shellcheck source=../support/standin_game.sh
source "$root/bench/support/standin_game.sh"
start_standin_game "$build"

for _ in $(seq 1 "$runs"); do
  "$build/bench/warzone/bench_warzone" --origin "$origin" --windows "$windows"
done
