#!/usr/bin/env bash
# The soak benchmark: the real program runs N accounts in headless Chromium on the stand-in game
# while a seeded schedule of faults (one every ~20 s) hits them; prints the tables (markdown) and
# writes the figures as JSON. The program runs on a private X display (xvfb-run).
#   bench/soak/run.sh [--accounts 12] [--minutes 5] [--seed 1] [--every 20] [--json FILE] [--long] [--keep]
#   --long is 30 accounts for 60 minutes. The build goes to build/release (VN_BENCH_BUILD_DIR
#   overrides it); the JSON to bench-soak-<accounts>x<minutes>-seed<seed>.json in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/release}
accounts=12
minutes=5
seed=1
every=20
json=""
keep=()
while [ $# -gt 0 ]; do
  case $1 in
    --accounts) accounts=$2; shift ;;
    --minutes) minutes=$2; shift ;;
    --seed) seed=$2; shift ;;
    --every) every=$2; shift ;;
    --json) json=$2; shift ;;
    --long) accounts=30; minutes=60 ;;
    --keep) keep=(--keep) ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
json=${json:-$PWD/bench-soak-${accounts}x${minutes}-seed${seed}.json}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_soak vn-desktop -j "$(( $(nproc) > 6 ? 6 : $(nproc) ))" >/dev/null
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

echo "soak: $accounts accounts, $minutes min, seed $seed, a fault every ~$every s ..." >&2
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/soak/bench_soak" \
  --accounts "$accounts" --minutes "$minutes" --seed "$seed" --every "$every" --json "$json" "${keep[@]}"
echo "figures: $json" >&2
