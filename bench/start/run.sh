#!/usr/bin/env bash
# Start overhead: StartAccount to Page.navigate minus the browser's launch-to-port time, median
# of headless starts against the stand-in game, beside three references measured in the same
# run on the same kind of fresh browser (node_reference.mjs): a raw WebSocket client sending the
# start's commands one after another, the same with each step's commands pipelined, and
# puppeteer-core. ws and puppeteer-core are installed from npm into a temporary folder.
#   bench/start/run.sh [build dir] [runs]   (default: build/release 10; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-10}"
cmake --build "$build" --target bench_start >/dev/null
bin="$build/bench/start/bench_start"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm init -y >/dev/null &&
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --silent ws puppeteer-core >/dev/null)
"$bin" --write-scripts "$work/scripts"

echo "program: $runs headless starts ..." >&2
"$bin" --runs "$runs" --json >"$work/ours.json"
echo "references: $runs runs each ..." >&2
(cd "$work" && node "$here/node_reference.mjs" "$work/scripts" "$root/assets" "$runs") >"$work/refs.json"

node - "$work/ours.json" "$work/refs.json" <<'JS'
const fs = require('fs');
const ours = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const refs = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const median = (v) => { const s = [...v].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const row = (name, v) => console.log(`${name.padEnd(16)} median ${median(v).toFixed(1).padStart(6)} ms   runs: ${v.join(' ')}`);
row('program', ours.overhead_ms);
for (const [name, v] of Object.entries(refs)) row(name, v);
const best = Object.entries(refs).map(([n, v]) => [n, median(v)]).sort((a, b) => a[1] - b[1])[0];
console.log(`browser launch-to-port (program's runs, excluded): median ${median(ours.launch_to_port_ms).toFixed(1)} ms`);
console.log(`program / best reference (${best[0]}): ${(median(ours.overhead_ms) / best[1]).toFixed(2)}x (goal: ≤ 1.00x)`);
JS
