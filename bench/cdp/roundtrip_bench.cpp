// Runtime.evaluate("1+1") round trips through vn::cdp::Client against one page target:
//   sequential  each waits for the previous reply;
//   concurrent  all issued at once from one thread (EvaluateAsync), then collected;
//   threads     all issued at once by one blocked caller thread each, released together.
// Prints one JSON object per mode with the median rate of several rounds; run.sh puts it
// beside the Node reference.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cdp/client.h"

namespace {

using Clock = std::chrono::steady_clock;

bool evaluateOnce(vn::cdp::Client& client) {
  auto r = client.Evaluate(vn::Context::withTimeout(std::chrono::seconds(30)), "1+1");
  return r && *r == "2";
}

double sequential(vn::cdp::Client& client, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!evaluateOnce(client)) {
      std::fprintf(stderr, "evaluation failed\n");
      std::exit(1);
    }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double concurrent(vn::cdp::Client& client, int count) {
  auto start = Clock::now();
  std::vector<vn::cdp::PendingCall> calls;
  calls.reserve(count);
  for (int i = 0; i < count; ++i) calls.push_back(client.EvaluateAsync("1+1"));
  auto ctx = vn::Context::withTimeout(std::chrono::seconds(30));
  for (auto& call : calls) {
    auto r = call.wait(ctx);
    if (!r || *r != "2") {
      std::fprintf(stderr, "evaluation failed\n");
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Measured from the release of the callers to the moment the last of them had its answer.
// The callers stay alive until then, so that the teardown of 2,000 threads (the harness's
// cost, not the client's) does not compete with the browser inside the measured time.
double threads(vn::cdp::Client& client, int count) {
  std::latch ready(count), go(1), answered(count), finish(1);
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  callers.reserve(count);
  for (int i = 0; i < count; ++i)
    callers.emplace_back([&] {
      ready.count_down();
      go.wait();
      if (!evaluateOnce(client)) ++failures;
      answered.count_down();
      finish.wait();
    });
  ready.wait();  // threads exist and wait; their creation is not part of the measurement
  auto start = Clock::now();
  go.count_down();
  answered.wait();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  finish.count_down();
  for (auto& t : callers) t.join();
  if (failures) {
    std::fprintf(stderr, "%d evaluations failed\n", failures.load());
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string url;
  int count = 2000, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--url") url = argv[i + 1];
    else if (a == "--count") count = std::stoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: %s --url ws://127.0.0.1:<port>/devtools/page/<id> [--count N] [--rounds R]\n", argv[0]);
    return 2;
  }
  auto client = vn::cdp::Dial(vn::Context(), url);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().message().c_str());
    return 1;
  }
  sequential(**client, 200);  // warm-up
  concurrent(**client, 200);
  threads(**client, 200);
  const std::pair<const char*, double (*)(vn::cdp::Client&, int)> modes[] = {
      {"sequential", sequential}, {"concurrent", concurrent}, {"threads", threads}};
  for (auto [mode, run] : modes) {
    std::vector<double> seconds;
    for (int r = 0; r < rounds; ++r) seconds.push_back(run(**client, count));
    double s = median(seconds);
    std::printf("{\"impl\":\"vn::cdp\",\"mode\":\"%s\",\"count\":%d,\"seconds\":%.6f,\"rate\":%.1f}\n", mode, count, s,
                count / s);
  }
  return 0;
}
