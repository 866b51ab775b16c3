// Reads and summarises a journal of many accounts over a week, as the health view asks for it:
//   bench_health [--accounts 100] [--days 7] [--per-day 200] [--runs 10]
// The journal is written first into a temporary data directory (not timed); every run then
// reads all day files and works out spans and closes, as Journal::summary does for the page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/scratch_dir.h"
#include "base/time.h"
#include "health/journal.h"
#include "health/journal_reader.h"
#include "support/fake_account_lookup.h"

using namespace vn;
using namespace vn::health;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMinute = 60'000;
constexpr const char* kKinds[] = {"kick-out", "link-lost", "maintenance", "user-stop", "login-timeout", "ban"};

// A day of one account: sessions of start, online, close, re-login armed and fired, evenly
// spread, perDay events in all.
void writeDay(const fs::path& file, const std::string& id, int64_t dayStart, int perDay, unsigned seed) {
  std::ofstream out(file, std::ios::binary);
  const int64_t step = 24 * 60 * kMinute / perDay;
  for (int i = 0; i < perDay; ++i) {
    Event e;
    e.at = dayStart + i * step;
    e.id = id;
    switch (i % 5) {
      case 0: e.type = EventType::Start; e.origin = i % 10 == 0 ? "user" : "relogin"; break;
      case 1: e.type = EventType::Online; break;
      case 2:
        e.type = EventType::Closed;
        e.kind = kKinds[(seed + i) % 6];
        e.reason = "其他终端登录（账号重复登录）";
        break;
      case 3: e.type = EventType::ReloginArmed; e.reason = "其他终端登录（账号重复登录）"; e.due = e.at + 15 * kMinute; break;
      default: e.type = EventType::ReloginFired; break;
    }
    out << encodeEvent(e) << '\n';
  }
}

int intArg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int accounts = intArg(argc, argv, "--accounts", 100);
  const int days = intArg(argc, argv, "--days", 7);
  const int perDay = intArg(argc, argv, "--per-day", 200);
  const int runs = intArg(argc, argv, "--runs", 10);

  vn::testing::ScratchDir dir;
  const auto now = std::chrono::system_clock::now();
  auto lookup = std::make_shared<vn::testsupport::FakeAccountLookup>();
  size_t bytes = 0;
  for (int a = 0; a < accounts; ++a) {
    const std::string id = "acc-" + std::to_string(a), label = std::to_string(100000 + a);
    lookup->add(id, a + 1, label);
    const fs::path folder = fs::path(dir.path()) / "logs" / label;
    fs::create_directories(folder);
    // One more day than the window, so the look-back and the day of `now` are both there.
    for (int d = 0; d <= days; ++d) {
      const auto day = now - std::chrono::hours(24) * d;
      const fs::path file = folder / journalFileName(localDate(day));
      writeDay(file, id, toUnixMs(day) - toUnixMs(day) % (24 * 60 * kMinute), perDay, unsigned(a * 31 + d));
      bytes += fs::file_size(file);
    }
  }
  auto journal = Journal::Open({.dataDir = dir.path(), .accounts = lookup});

  const int64_t to = toUnixMs(now), from = to - int64_t(days) * 24 * 60 * kMinute;
  std::vector<double> ms, cpu;
  size_t spans = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    auto summary = journal->summary(from, to, {});
    cpu.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    spans = 0;
    for (const auto& s : summary) spans += s.health.spans.size();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("journal: %d accounts x %d days x %d events/day (%.1f MiB on disk, %zu spans)\n", accounts, days, perDay,
              double(bytes) / (1 << 20), spans);
  std::printf("summary over %d days: median %.1f ms (min %.1f, max %.1f), CPU median %.1f ms, over %d runs\n", days,
              ms[ms.size() / 2], ms.front(), ms.back(), cpu[cpu.size() / 2], runs);
  return 0;
}
