#!/usr/bin/env bash
# Page views over N headless Chromium accounts on the stand-in game (its own process): the CPU
# of this program and of the browsers idle, with thumbnails every 5 s and with one live view at
# up to 10 frames per second, and the delay from a dispatched press to a frame that shows it.
# One JSON object per run.
#   bench/pageview/run.sh [build dir] [accounts] [seconds per phase] [live view width]
#   (default: build/release 1 20 1280; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
accounts="${2:-1}"
seconds="${3:-20}"
view_width="${4:-1280}"
cmake --build "$build" --target bench_pageview vn-standin-game >/dev/null

# shellcheck source=../support/standin_game.sh
source "$root/bench/support/standin_game.sh"
start_standin_game "$build"

"$build/bench/pageview/bench_pageview" --origin "$origin" --accounts "$accounts" --seconds "$seconds" --view-width "$view_width"
