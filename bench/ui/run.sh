#!/usr/bin/env bash
# The whole program's CPU as a player sees it: the real vn-desktop on its own Xvfb (with a
# stand-in notification area), N headless stand-in accounts online, measured over a window of
# S seconds after settling, with the window shown and with it hidden in the tray. The program
# is its own process plus the web view's (QtWebEngineProcess: renderer, software GL); the
# accounts' browsers are counted apart.
#   bench/ui/run.sh [--accounts N] [--seconds S] [--settle S]     (defaults 20, 60, 20)
# It builds in the release preset's folder, build/release, with the program and the tests it
# drives the program with (VN_BENCH_BUILD_DIR names another folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/release}
args=()
while [ $# -gt 1 ]; do
  case $1 in
    --accounts | --seconds | --settle) args+=("$1" "$2") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_APP=ON -DVN_BUILD_TESTS=ON \
  -DVN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_ui vn-desktop -j "$(( $(nproc) > 6 ? 6 : $(nproc) ))" >/dev/null

results=$(mktemp)
trap 'rm -f "$results"' EXIT
VN_BUILD_DIR="$build" VN_SOURCE_DIR="$root" "$build/bench/ui/bench_ui" "${args[@]}" >"$results"

node - "$results" <<'JS'
const rows = require('fs').readFileSync(process.argv[2], 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse);
const pad = (v, w) => String(v).padStart(w);
const pct = (v) => v.toFixed(2);
console.log(`${pad('window', 7)} ${pad('online', 7)} ${pad('program %', 10)} ${pad('desktop %', 10)}` +
  ` ${pad('web view %', 11)} ${pad('browsers %', 11)} ${pad('%/account', 10)} ${pad('procs', 9)}`);
for (const r of rows) {
  console.log(`${pad(r.phase, 7)} ${pad(`${r.online}/${r.accounts}`, 7)} ${pad(pct(r.program_percent), 10)}` +
    ` ${pad(pct(r.desktop_process_percent), 10)} ${pad(pct(r.web_view_percent), 11)} ${pad(pct(r.browsers_percent), 11)}` +
    ` ${pad(pct(r.browser_percent_per_account), 10)} ${pad(`${r.program_processes}+${r.browser_processes}`, 9)}`);
}
console.log(`% of one core over ${rows[0]?.window_seconds ?? '?'} s; program = desktop process + web view ` +
  '(goal with 20 accounts: ≤ 1.5 % shown, ≤ 0.2 % hidden)');
JS
