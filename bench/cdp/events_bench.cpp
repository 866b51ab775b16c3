// What DevTools events cost the client at scale: N connections to a stand-in DevTools endpoint
// (a separate process, so that its own work is not counted) that pushes game-frame events at a
// set rate per connection; reports this process's CPU time (user + system) per event and per
// second, its context switches per event and its threads, as one JSON object.
//   events_bench --standin PATH [--connections N] [--rate FRAMES_PER_SECOND] [--seconds S] [--pool]
// --pool also subscribes a handler on the shared event pool, beside the inline one that the
// frame monitor uses.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cdp/client.h"
#include "cdp/discovery.h"
#include "cdp/raw_json.h"

namespace {

struct Standin {
  pid_t pid = -1;
  int port = 0;
};

Standin startStandin(const std::string& path, int targets, double rate) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Standin s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::string t = std::to_string(targets), r = std::to_string(rate);
    execl(path.c_str(), path.c_str(), "--targets", t.c_str(), "--rate", r.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  if (!f || std::fscanf(f, "port %d", &s.port) != 1) {
    std::fprintf(stderr, "the stand-in did not start\n");
    std::exit(1);
  }
  return s;
}

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double cpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string standinPath;
  int connections = 20;
  double rate = 10, seconds = 20;
  bool pool = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--standin") standinPath = value();
    else if (a == "--connections") connections = std::stoi(value());
    else if (a == "--rate") rate = std::stod(value());
    else if (a == "--seconds") seconds = std::stod(value());
    else if (a == "--pool") pool = true;
  }
  if (standinPath.empty()) {
    std::fprintf(stderr, "usage: %s --standin PATH [--connections N] [--rate R] [--seconds S] [--pool]\n", argv[0]);
    return 2;
  }
  const size_t threadsAtStart = threadCount();
  Standin standin = startStandin(standinPath, connections, rate);
  auto pages = vn::cdp::ListPages(standin.port);
  if (!pages || static_cast<int>(pages->size()) != connections) {
    std::fprintf(stderr, "page list: %s\n", pages ? "wrong size" : pages.error().message().c_str());
    return 1;
  }

  std::atomic<uint64_t> events{0}, payloadBytes{0};
  auto onFrame = [&](std::string_view params) {
    // Roughly what the frame monitor does first: find the payload in the raw JSON.
    vn::cdp::rawjson::forEachMember(params, [&](std::string_view key, std::string_view value) {
      if (vn::cdp::rawjson::keyIs(key, "response")) payloadBytes.fetch_add(value.size(), std::memory_order_relaxed);
      return true;
    });
    events.fetch_add(1, std::memory_order_relaxed);
  };
  std::vector<std::shared_ptr<vn::cdp::Client>> clients;
  for (const auto& page : *pages) {
    auto client = vn::cdp::Dial(vn::Context::withTimeout(std::chrono::seconds(30)), page.WebSocketDebuggerURL);
    if (!client) {
      std::fprintf(stderr, "%s\n", client.error().message().c_str());
      return 1;
    }
    (*client)->OnInline("Network.webSocketFrameReceived", onFrame);
    if (pool) (*client)->On("Network.webSocketFrameReceived", [](std::string_view) {});
    if (auto enabled = (*client)->Enable(); !enabled) {
      std::fprintf(stderr, "%s\n", enabled.error().message().c_str());
      return 1;
    }
    clients.push_back(std::move(*client));
  }

  std::this_thread::sleep_for(std::chrono::seconds(2));  // every connection streaming
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const uint64_t eventsBefore = events.load();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  getrusage(RUSAGE_SELF, &after);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t n = events.load() - eventsBefore;
  const size_t threads = threadCount();

  const double cpu = cpuSeconds(after) - cpuSeconds(before);
  const long switches = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
  std::printf(
      "{\"connections\":%d,\"rate\":%.1f,\"pool\":%s,\"seconds\":%.2f,\"events\":%llu,\"cpu_seconds\":%.4f,"
      "\"cpu_percent_of_core\":%.3f,\"us_per_event\":%.2f,\"switches_per_event\":%.3f,\"threads\":%zu,"
      "\"threads_before_connecting\":%zu}\n",
      connections, rate, pool ? "true" : "false", wall, static_cast<unsigned long long>(n), cpu, 100 * cpu / wall,
      n ? 1e6 * cpu / n : 0.0, n ? static_cast<double>(switches) / n : 0.0, threads, threadsAtStart);

  clients.clear();
  kill(standin.pid, SIGTERM);
  waitpid(standin.pid, nullptr, 0);
  return 0;
}
