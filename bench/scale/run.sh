#!/usr/bin/env bash
# Controller cost at scale without real browsers: bench_scale starts N headless accounts whose
# browsers are scale_fake_browser (one DevTools page each, game frames at F per second), waits
# until all are online and measures the controller process over a window. One row per N.
#   bench/scale/run.sh [--counts "20 100 200"] [--fps F] [--seconds S] [--starts-per-second R]
# The build goes to build/bench (VN_BENCH_BUILD_DIR overrides it). VN_CDP_GATHER_MS=<ms> runs the
# DevTools client with another gathering interval, VN_BENCH_LOG=1 keeps the process log.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/bench}
counts="20 100 200"
fps=10
seconds=30
pace=20
while [ $# -gt 1 ]; do
  case $1 in
    --counts) counts=$2 ;;
    --fps) fps=$2 ;;
    --seconds) seconds=$2 ;;
    --starts-per-second) pace=$2 ;;
  esac
  shift 2
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_APP=OFF -DVN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_scale scale_fake_browser -j "$(( $(nproc) > 6 ? 6 : $(nproc) ))" >/dev/null

# Each account holds a few descriptors (socket, pidfd, pipe, log file); the program raises its
# soft limit to the hard one, and this raises the hard one where the shell may.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0
for n in $counts; do
  echo "$n accounts × $fps frames/s, $seconds s window ..." >&2
  "$build/bench/scale/bench_scale" --accounts "$n" --fps "$fps" --seconds "$seconds" --starts-per-second "$pace" \
    >>"$results" || status=1
done

node - "$results" <<'JS'
const rows = require('fs').readFileSync(process.argv[2], 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse);
const pad = (v, w) => String(v).padStart(w);
console.log(`${pad('accounts', 8)} ${pad('online', 9)} ${pad('CPU %', 7)} ${pad('µs/frame', 9)} ${pad('frames/s', 9)}` +
  ` ${pad('wakes/s', 8)} ${pad('RSS MiB', 7)} ${pad('peak MiB', 8)} ${pad('threads', 8)}` +
  ` ${pad('CPU µs/acct·s', 14)} ${pad('KiB/acct', 9)} ${pad('thr/acct', 9)} ${pad('left', 5)}`);
for (const r of rows) {
  console.log(`${pad(r.accounts, 8)} ${pad(`${r.online_at_end}/${r.accounts}`, 9)} ${pad(r.cpu_percent.toFixed(2), 7)}` +
    ` ${pad(r.cpu_us_per_frame.toFixed(1), 9)} ${pad((r.frames / r.window_seconds).toFixed(0), 9)}` +
    ` ${pad(r.voluntary_switches_per_second.toFixed(0), 8)}` +
    ` ${pad((r.rss_kib / 1024).toFixed(1), 7)} ${pad((r.peak_rss_kib / 1024).toFixed(1), 8)} ${pad(r.threads, 8)}` +
    ` ${pad(r.cpu_us_per_account_second.toFixed(0), 14)} ${pad(r.rss_kib_per_account.toFixed(0), 9)}` +
    ` ${pad(r.threads_per_account.toFixed(2), 9)} ${pad(r.browsers_left, 5)}`);
}
if (rows.length > 1) {
  const first = rows[0], last = rows[rows.length - 1];
  console.log(`CPU per account ${last.accounts}/${first.accounts}: ` +
    `${(last.cpu_us_per_account_second / first.cpu_us_per_account_second).toFixed(2)}x (goal: within 0.8x–1.2x)`);
}
const at100 = rows.find((r) => r.accounts === 100);
if (at100) {
  console.log(`at 100 accounts: CPU ${at100.cpu_percent.toFixed(2)} % of one core (goal < 1 %), ` +
    `peak RSS ${(at100.peak_rss_kib / 1024).toFixed(1)} MiB (goal < 100 MB)`);
}
JS
exit $status
