// The frame path as the program runs it for every frame of every account, single-threaded:
// DevTools message text -> message decoding -> event params -> Base64 -> game header ->
// unmasking -> JSON check of the body -> recorded in a Monitor. Also reports how much memory a
// Monitor holding a full history of such frames uses.
//
// Input: VN_FRAMES_FILE, one DevTools message per line (written by messages.mjs).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "cdp/incoming.h"
#include "wsmon/frame_event.h"
#include "wsmon/monitor.h"

// Counting allocator: live heap bytes (usable sizes) of everything allocated through new.
namespace {
std::atomic<int64_t> liveBytes{0};
}

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using vn::wsmon::Monitor;

const std::vector<std::string>& messages() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    const char* file = std::getenv("VN_FRAMES_FILE");
    std::ifstream in(file ? file : "");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }();
  return all;
}

// What the DevTools client's read loop and the monitor's handler do with one message.
void deliver(Monitor& monitor, const std::string& text) {
  auto in = vn::cdp::decodeIncoming(text);
  if (in && in->isEvent() && in->method == "Network.webSocketFrameReceived") monitor.onFrameReceived(in->params);
}

bool haveInput(benchmark::State& state) {
  if (!messages().empty()) return true;
  state.SkipWithError("VN_FRAMES_FILE names no messages (run bench/frames/run.sh)");
  return false;
}

void BM_WholeFramePath(benchmark::State& state) {
  if (!haveInput(state)) return;
  auto monitor = std::make_shared<Monitor>();
  const auto& all = messages();
  size_t i = 0;
  for (auto _ : state) {
    deliver(*monitor, all[i]);
    if (++i == all.size()) i = 0;
  }
  if (monitor->Stats().at(10007) != static_cast<int64_t>(state.iterations())) state.SkipWithError("frames were lost");
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeFramePath);

// The stages one by one, to see where the time goes.
void BM_DecodeIncoming(benchmark::State& state) {
  if (!haveInput(state)) return;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vn::cdp::decodeIncoming(messages()[i]));
    if (++i == messages().size()) i = 0;
  }
}
BENCHMARK(BM_DecodeIncoming);

void BM_ParamsToBinaryMessage(benchmark::State& state) {
  if (!haveInput(state)) return;
  std::vector<std::string> params;
  for (const auto& m : messages()) params.emplace_back(vn::cdp::decodeIncoming(m)->params);
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vn::wsmon::binaryMessageOf(params[i], out));
    if (++i == params.size()) i = 0;
  }
}
BENCHMARK(BM_ParamsToBinaryMessage);

void BM_DecodeGameFrame(benchmark::State& state) {
  if (!haveInput(state)) return;
  std::vector<std::string> frames;
  for (const auto& m : messages()) {
    std::string bytes;
    vn::wsmon::binaryMessageOf(vn::cdp::decodeIncoming(m)->params, bytes);
    frames.push_back(bytes);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vn::wsmon::decodeFrame(frames[i], vn::wsmon::kDirIn, 1));
    if (++i == frames.size()) i = 0;
  }
}
BENCHMARK(BM_DecodeGameFrame);

// Heap bytes that a Monitor with a full history of typical frames holds.
void BM_MonitorMemory(benchmark::State& state) {
  if (!haveInput(state)) return;
  const auto& all = messages();
  int64_t bytes = 0;
  for (auto _ : state) {
    {
      // Per-thread scratch buffers belong to the delivering thread, not to a monitor.
      Monitor warmUp(1);
      for (const auto& m : all) deliver(warmUp, m);
    }
    int64_t before = liveBytes.load();
    auto monitor = std::make_shared<Monitor>();
    for (int n = 0; n < Monitor::kDefaultMaxFrames + 100; ++n) deliver(*monitor, all[n % all.size()]);
    bytes = liveBytes.load() - before;
    if (monitor->Total() != Monitor::kDefaultMaxFrames) state.SkipWithError("history not full");
  }
  state.counters["monitor_bytes"] = static_cast<double>(bytes);
  state.counters["frames_held"] = Monitor::kDefaultMaxFrames;
}
BENCHMARK(BM_MonitorMemory)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
