#!/usr/bin/env bash
# Controller cost at scale: N headless accounts online on the stand-in game (its own process),
# each receiving 10 game frames per second, for S seconds. Compares the CPU time and peak RSS
# of the session service driven by bench_controller (no desktop shell; browsers excluded)
# with a Node reference controller on puppeteer-core (installed from npm into a temporary
# folder) doing the same work, one after the other in the same run. Both start one browser
# per VN_BENCH_STAGGER_MS (default 1000).
#   bench/controller/run.sh [build dir] [accounts] [seconds]
#   (default: build/release 20 60; the build needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
accounts="${2:-20}"
seconds="${3:-60}"
cmake --build "$build" --target bench_controller vn-standin-game >/dev/null
bin="$build/bench/controller/bench_controller"

# shellcheck source=../support/standin_game.sh
source "$root/bench/support/standin_game.sh"
start_standin_game "$build"

(cd "$work" && npm init -y >/dev/null && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --silent puppeteer-core >/dev/null)

"$bin" --origin "$origin" --accounts "$accounts" --write-scripts "$work/scripts"
echo "C++ controller: $accounts accounts, $seconds s online ..." >&2
"$bin" --origin "$origin" --accounts "$accounts" --seconds "$seconds" >"$work/cpp.json"
echo "Node reference: $accounts accounts, $seconds s online ..." >&2
(cd "$work" && node "$here/node_reference.mjs" "$work/scripts" "$root/assets" "$origin" "$seconds") >"$work/node.json"

node - "$work/cpp.json" "$work/node.json" <<'JS'
const fs = require('fs');
const cpp = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const ref = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const mib = (kib) => (kib / 1024).toFixed(1);
const row = (name, r) => console.log(
  `${name}: ${r.online}/${r.accounts} online in ${r.start_seconds.toFixed(1)} s; CPU ${r.cpu_total_s.toFixed(2)} s ` +
  `(online phase ${r.cpu_online_s.toFixed(2)} s, ${r.frames_online} frames); peak RSS ${mib(r.max_rss_kib)} MiB`);
row('C++ controller ', cpp);
row('Node reference ', ref);
console.log(`CPU ratio C++/Node (whole run)   : ${(cpp.cpu_total_s / ref.cpu_total_s).toFixed(3)}x  (goal <= 0.25x)`);
console.log(`CPU ratio C++/Node (online phase): ${(cpp.cpu_online_s / ref.cpu_online_s).toFixed(3)}x`);
console.log(`peak RSS ratio C++/Node          : ${(cpp.max_rss_kib / ref.max_rss_kib).toFixed(3)}x  (goal <= 0.25x)`);
JS
