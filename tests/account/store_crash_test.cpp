// A process killed at any moment while saving never leaves a damaged or half-written
// accounts.json behind: the file always holds one complete earlier or later list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "account/store.h"
#include "base/strings.h"
#include "store_fixture.h"

namespace vn::account {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

std::vector<Account> generation(const std::string& tag, int count) {
  std::vector<Account> list;
  for (int i = 0; i < count; ++i) {
    Account a;
    a.ID = fmt::format("{}-{}", tag, i);
    a.ProfileDir = a.ID;
    a.UID = fmt::format("{}", 10000 + i);
    a.Name = fmt::format("{} 角色 {}", tag, i);
    a.ServerInfoToken = fmt::format("token-{}-{}-{}", tag, i, std::string(200, 'x'));
    a.QQAccessToken = i % 2 ? "qq-" + a.ID : "";
    a.LastLoginAt = 1700000000000 + i;
    a.Order = i + 1;
    list.push_back(std::move(a));
  }
  return list;
}

[[noreturn]] void saveForever(const StoreFixture& f, const std::vector<Account>& a, const std::vector<Account>& b,
                              int readyFd) {
  auto s = NewStore(f.file, f.protector);
  if (!s) _exit(2);
  Store& store = **s;
  for (long round = 0;; ++round) {
    for (const auto& acc : store.List()) (void)store.Remove(acc.ID);
    for (const auto& acc : round % 2 ? b : a) (void)store.Add(acc);
    if (!store.Save()) _exit(3);
    char one = 1;  // one byte per finished save
    if (::write(readyFd, &one, 1) != 1) _exit(4);
  }
}

TEST(StoreCrash, KilledWhileSavingLeavesAWholeFile) {
  StoreFixture f;
  const auto a = generation("old", 15);
  const auto b = generation("new", 30);
  std::string dataDir = fs::path(f.file).parent_path().string();
  std::mt19937 rng(12345);

  int outcomes[2] = {0, 0};
  for (int run = 0; run < 50; ++run) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      saveForever(f, a, b, ready[1]);
    }
    ::close(ready[1]);
    // Let a few saves finish, then kill at a random point of the next one, measured against
    // how long a save takes on this machine and build.
    int saves = 1 + static_cast<int>(rng() % 3);
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration oneSave{};
    for (int i = 0; i < saves; ++i) {
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving process stopped saving";
      auto now = std::chrono::steady_clock::now();
      oneSave = now - last;
      last = now;
    }
    std::this_thread::sleep_for(oneSave * static_cast<int>(rng() % 100) / 100);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "saving process ended by itself with status " << WEXITSTATUS(status);

    auto reopened = NewStore(f.file, f.protector);
    ASSERT_TRUE(reopened) << "run " << run << ": " << reopened.error().message();
    auto list = (*reopened)->List();
    ASSERT_TRUE(list == a || list == b) << "run " << run << ": a list of " << list.size();
    ++outcomes[list == b];

    // At most the one save in flight leaves a temporary file.
    size_t stray = 0;
    for (auto& e : fs::directory_iterator(dataDir)) {
      std::string name = e.path().filename().string();
      if (startsWith(name, "accounts-") && endsWith(name, ".tmp")) {
        ++stray;
        fs::remove(e.path());
      }
    }
    ASSERT_LE(stray, 1u) << "run " << run;
  }
  // Both contents were seen, so the kills did land at different points of the cycle.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

}  // namespace
}  // namespace vn::account
