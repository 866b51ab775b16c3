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

work="$(mktemp -d)"
game=""
cleanup() {
  if [ -n "$game" ]; then
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$build/tests/support/standin_game/vn-standin-game" --port "$port" >"$work/game.log" 2>&1 &
game=$!
for _ in $(seq 1 100); do grep -q listening "$work/game.log" && break; sleep 0.05; done

for _ in $(seq 1 "$runs"); do
  "$build/bench/warzone/bench_warzone" --origin "http://127.0.0.1:$port" --windows "$windows"
done
