#!/usr/bin/env bash
# Builds the DevTools client benchmark, starts one headless Chromium, and compares round trips
# through vn::cdp::Client with a Node program that uses the `ws` package directly (installed
# from npm into a temporary folder). Then runs the decoder micro-benchmark.
#   bench/cdp/run.sh [--count N] [--rounds R]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/bench}
count=2000
rounds=5
while [ $# -gt 1 ]; do
  case $1 in
    --count) count=$2 ;;
    --rounds) rounds=$2 ;;
  esac
  shift 2
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_APP=OFF -DVN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target cdp_roundtrip_bench cdp_decode_bench -j "$(nproc)" >/dev/null

work=$(mktemp -d)
browser=""
cleanup() {
  if [ -n "$browser" ]; then
    kill -KILL -- "-$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && npm init -y >/dev/null && npm install --no-audit --no-fund --silent ws >/dev/null)

setsid /usr/bin/chromium --headless=new --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --disable-quic --disable-dev-shm-usage \
  --remote-debugging-port=0 --user-data-dir="$work/profile" about:blank >"$work/chromium.log" 2>&1 &
browser=$!
for _ in $(seq 1 300); do
  [ -s "$work/profile/DevToolsActivePort" ] && [ "$(wc -l <"$work/profile/DevToolsActivePort")" -ge 1 ] && break
  sleep 0.05
done
port=$(head -n1 "$work/profile/DevToolsActivePort")
url=$(node -e '
  fetch(`http://127.0.0.1:${process.argv[1]}/json/list`).then(r => r.json()).then(list => {
    const page = list.find(t => t.type === "page");
    if (!page) process.exit(1);
    console.log(page.webSocketDebuggerUrl);
  });' "$port")

echo "page target: $url  ($count round trips per run, median of $rounds runs)"
"$build/bench/cdp/cdp_roundtrip_bench" --url "$url" --count "$count" --rounds "$rounds" | tee "$work/results.jsonl"
WS_DIR="$work" node "$root/bench/cdp/node_roundtrip.mjs" --url "$url" --count "$count" --rounds "$rounds" | tee -a "$work/results.jsonl"

node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
  for (const mode of ["sequential", "concurrent"]) {
    const ours = rows.find(r => r.mode === mode && r.impl === "vn::cdp");
    const node = rows.find(r => r.mode === mode && r.impl === "node ws");
    console.log(`${mode.padEnd(11)} vn::cdp ${ours.rate.toFixed(0).padStart(7)}/s   node ws ${node.rate.toFixed(0).padStart(7)}/s   ratio ${(ours.rate / node.rate).toFixed(2)}x`);
  }' "$work/results.jsonl"

echo
"$build/bench/cdp/cdp_decode_bench" --benchmark_min_time=0.2
