#!/usr/bin/env bash
# The client's cost per DevTools event at scale: cdp_events_bench against the stand-in
# DevTools endpoint (tests/support/devtools_standin), 10 game-frame events per second on
# each connection, for several connection counts.
#   bench/cdp/events.sh [--counts "20 100 200"] [--rate R] [--seconds S] [--pool]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/bench}
counts="20 100 200"
rate=10
seconds=20
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --counts) counts=$2; shift ;;
    --rate) rate=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --pool) extra+=(--pool) ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_APP=OFF -DVN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target cdp_events_bench devtools_standin -j "$(nproc)" >/dev/null

for n in $counts; do
  "$build/bench/cdp/cdp_events_bench" --standin "$build/tests/support/devtools_standin/devtools_standin" \
    --connections "$n" --rate "$rate" --seconds "$seconds" "${extra[@]}"
done
