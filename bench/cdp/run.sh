#!/usr/bin/env bash
# Builds the DevTools client benchmark, starts one headless Chromium, and compares round trips
# through vn::cdp::Client with a Node program that uses the `ws` package directly (installed
# from npm into a temporary folder). Then runs the decoder micro-benchmark.
#   bench/cdp/run.sh [--count N] [--rounds R] [--passes P]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VN_BENCH_BUILD_DIR:-$root/build/bench}
count=2000
rounds=3
passes=3
while [ $# -gt 1 ]; do
  case $1 in
    --count) count=$2 ;;
    --rounds) rounds=$2 ;;
    --passes) passes=$2 ;;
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

# The two programs take turns, so that a change in the machine's load hits both alike.
echo "page target: $url"
echo "$count round trips per run; each program runs $passes times, $rounds rounds each (median)"
: >"$work/results.jsonl"
for _ in $(seq 1 "$passes"); do
  "$build/bench/cdp/cdp_roundtrip_bench" --url "$url" --count "$count" --rounds "$rounds" >>"$work/results.jsonl"
  WS_DIR="$work" node "$root/bench/cdp/node_roundtrip.mjs" --url "$url" --count "$count" --rounds "$rounds" >>"$work/results.jsonl"
done

node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const rates = (impl, mode) => rows.filter((r) => r.impl === impl && r.mode === mode).map((r) => r.rate);
  // "threads": the same burst from 2,000 blocked caller threads, beside the Node burst.
  for (const [mode, nodeMode] of [["sequential", "sequential"], ["concurrent", "concurrent"], ["threads", "concurrent"]]) {
    const ours = rates("vn::cdp", mode), node = rates("node ws", nodeMode);
    const show = (v) => v.map((x) => x.toFixed(0)).join(" ");
    console.log(`${mode.padEnd(11)} vn::cdp ${median(ours).toFixed(0).padStart(6)}/s [${show(ours)}]` +
      `   node ws ${median(node).toFixed(0).padStart(6)}/s [${show(node)}]` +
      `   ratio ${(median(ours) / median(node)).toFixed(2)}x`);
  }' "$work/results.jsonl"

echo
"$build/bench/cdp/cdp_decode_bench" --benchmark_min_time=0.2
