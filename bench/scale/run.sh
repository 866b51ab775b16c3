#!/usr/bin/env bash
# Controller cost at scale without real browsers: bench_scale starts N headless accounts whose
# browsers are scale_fake_browser (one DevTools page each, game frames at F per second), waits
# until all are online and measures the controller process over a window. One row per N.
#   bench/scale/run.sh [--counts "20 100 200"] [--fps F] [--seconds S] [--starts-per-second R]
#   bench/scale/run.sh --long [--minutes 60] [--drop-every 10]
# --long runs 100 accounts for 60 minutes (--minutes shortens it) while their browsers' links
# drop and come back, and prints memory, threads and open files over time, flat or not from
# minute 10 on.
# The build goes to build/bench (VN_BENCH_BUILD_DIR overrides it). VN_CDP_GATHER_MS=<ms> runs the
# DevTools client with another gathering interval, VN_BENCH_LOG=1 keeps the process log.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/bench}
counts="20 100 200"
fps=10
seconds=30
pace=20
minutes=0
drop_every=10
while [ $# -gt 0 ]; do
  case $1 in
    --counts) counts=$2; shift ;;
    --fps) fps=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --starts-per-second) pace=$2; shift ;;
    --long) counts=100; [ "$minutes" != 0 ] || minutes=60 ;;
    --minutes) minutes=$2; shift ;;
    --drop-every) drop_every=$2; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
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
  [ "$minutes" = 0 ] || echo "then $minutes min with a link dropped every $drop_every s ..." >&2
  "$build/bench/scale/bench_scale" --accounts "$n" --fps "$fps" --seconds "$seconds" --starts-per-second "$pace" \
    --minutes "$minutes" --drop-every "$drop_every" >>"$results" || status=1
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
for (const r of rows.filter((row) => row.long)) {
  const l = r.long, f = l.flat;
  console.log(`\nlong run: ${r.accounts} accounts, ${l.minutes} min, ${l.drops} links dropped, ` +
    `${l.back_by_itself} back by themselves, ${l.restarted_by_hand} started again by hand, ${l.online_after} online after`);
  console.log(`${pad('minute', 7)} ${pad('RSS MiB', 8)} ${pad('private MiB', 12)} ${pad('threads', 8)} ${pad('open files', 11)}`);
  let next = 0;
  const step = l.minutes >= 30 ? 300 : 60;
  for (const s of l.samples) {
    if (s.at_s < next && s !== l.samples[l.samples.length - 1]) continue;
    next = Math.floor(s.at_s / step) * step + step;
    console.log(`${pad((s.at_s / 60).toFixed(1), 7)} ${pad((s.rss_kib / 1024).toFixed(1), 8)} ` +
      `${pad((s.private_kib / 1024).toFixed(1), 12)} ${pad(s.threads, 8)} ${pad(s.open_files, 11)}`);
  }
  if (f.from_s !== undefined) {
    console.log(`from minute ${(f.from_s / 60).toFixed(1)} to the end: private ${f.private_change_pct} %, ` +
      `RSS ${f.rss_change_pct} %, threads ${f.threads_range.join('–')}, open files ${f.open_files_range.join('–')} ` +
      `(goal: flat within 10 %: ${f.flat ? 'yes' : 'no'})`);
  }
}
JS
exit $status
