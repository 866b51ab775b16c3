#!/usr/bin/env bash
# Frame path throughput against the Node reference, on the same messages in the same run, and
# the memory a Monitor with a full history holds.
#   bench/frames/run.sh [build dir]   (default: build/release; needs -DVN_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/release}"
bin="$build/bench/frames/bench_frames"
[ -x "$bin" ] || { echo "no $bin: configure with -DVN_BUILD_BENCH=ON and build bench_frames" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
node "$here/messages.mjs" "$work/messages.txt" 256

VN_FRAMES_FILE="$work/messages.txt" "$bin" --benchmark_min_time=2 \
  --benchmark_format=json --benchmark_out="$work/cpp.json" --benchmark_out_format=json >/dev/null
node "$here/node_reference.mjs" "$work/messages.txt" 2 >"$work/node.json"

node - "$work/cpp.json" "$work/node.json" <<'JS'
const fs = require('fs');
const cpp = JSON.parse(fs.readFileSync(process.argv[2], 'utf8')).benchmarks;
const ref = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const byName = (n) => cpp.find((b) => b.name.startsWith(n));
const whole = byName('BM_WholeFramePath');
const memory = byName('BM_MonitorMemory');
if (!whole || whole.error_occurred || !memory || memory.error_occurred) {
  console.error('benchmark failed:', JSON.stringify(cpp.filter((b) => b.error_occurred)));
  process.exit(1);
}
const fmt = (x) => Math.round(x).toLocaleString('en-US');
console.log(`frame path, C++ : ${fmt(whole.frames_per_second)} frames/s (${whole.cpu_time.toFixed(0)} ns/frame)`);
for (const stage of ['BM_DecodeIncoming', 'BM_ParamsToBinaryMessage', 'BM_DecodeGameFrame']) {
  const b = byName(stage);
  console.log(`  ${stage.slice(3).padEnd(22)} ${b.cpu_time.toFixed(0)} ns`);
}
console.log(`frame path, Node: ${fmt(ref.frames_per_second)} frames/s`);
console.log(`ratio C++/Node  : ${(whole.frames_per_second / ref.frames_per_second).toFixed(2)}x`);
console.log(`Monitor with ${memory.frames_held} frames: ${fmt(memory.monitor_bytes)} bytes ` +
            `(${(memory.monitor_bytes / 1048576).toFixed(2)} MiB)`);
JS
