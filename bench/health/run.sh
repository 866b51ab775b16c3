#!/usr/bin/env bash
# Health journal: reading and summarising 100 accounts x 7 days at 200 events per account and
# day in the program, and drawing the health view for the same amount in the page.
#   bench/health/run.sh [build dir] [runs]   (default: build/release; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-10}"
cmake --build "$build" --target bench_health >/dev/null
"$build/bench/health/bench_health" --accounts 100 --days 7 --per-day 200 --runs "$runs"
node "$here/draw.mjs" 100 7 200 "$runs"
