// Data of earlier versions brought to the current form when the program opens its data
// directory: ids, settings keys and directory names, with backups, retries on the next start
// and no loss when a run is killed half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "accounts/accounts.h"
#include "accounts/data_migration.h"
#include "base/log.h"
#include "desktop/desktop.h"
#include "migration_fixture.h"

namespace vn::accounts {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vn::testing::kAccountDirRoots;
using vn::testing::MigrationFixture;

json oldAccount(const std::string& id, const std::string& uid, const std::string& name) {
  return {{"id", id}, {"profileDir", id}, {"uid", uid}, {"name", name}, {"serverId", "1"}};
}

class MigrationTest : public MigrationFixture {
 protected:
  // The "[设置] <label>: …" lines that name an account by a bare id rather than its folder name:
  // settings kept under an id that no account has.
  static std::vector<std::string> settingsLinesNamingAnId(const log::Capture& logged) {
    std::vector<std::string> out;
    for (const auto& line : logged.lines()) {
      const size_t at = line.find("[设置] ");
      if (at == std::string::npos) continue;
      const size_t from = at + std::string_view("[设置] ").size();
      const std::string label = line.substr(from, line.find(':', from) - from);
      if (isUUID(label)) out.push_back(line);
    }
    return out;
  }
  ProfileFolders folders() const {
    return {.exists = {}, .removeEverywhere = {}, .roots = {(root() / "chrome-profiles").string(), (root() / "edge-profiles").string()}};
  }
  std::shared_ptr<Accounts> openAccounts(std::shared_ptr<TimeSource> clock, MigrationSeams seams = {}) {
    auto opened = Accounts::Open(root().string(), folders(), std::move(clock), std::move(seams));
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? *opened : nullptr;
  }
};

TEST_F(MigrationTest, OldIdsSettingsAndDirectoriesTakeTheCurrentFormOnceWithBackups) {
  writeAccounts(json::array({oldAccount("acc-1", "1001", "甲"), oldAccount("acc-2", "0", "乙")}));
  writeSettings({{"acc-1", {{"headless", true}}}, {"acc-9", {{"powerSaving", true}}}});
  for (const char* folder : kAccountDirRoots) makeDir(folder, "acc-1", std::string(folder) + "/acc-1");
  makeDir("chrome-profiles", "1001", "an earlier profile of 1001");
  makeDir("chrome-profiles", "acc-2", "chrome-profiles/acc-2");
  const std::string accountsBefore = [&] {
    std::ifstream in(root() / "accounts.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  log::ScopedCapture logged;
  auto desk = desktop::Desktop::Open(root().string());
  ASSERT_TRUE(desk) << desk.error().message();
  auto first = (*desk)->accounts().findByUID("1001");
  auto second = (*desk)->accounts().findByUID("0");
  ASSERT_TRUE(first && second);

  EXPECT_TRUE(isUUID(first->ID)) << first->ID;
  EXPECT_TRUE(isUUID(second->ID)) << second->ID;
  EXPECT_NE(first->ID, second->ID);
  EXPECT_EQ(first->ProfileDir, "1001");
  for (const char* folder : kAccountDirRoots) {
    EXPECT_EQ(originIn(folder, "1001"), std::string(folder) + "/acc-1") << folder;
    EXPECT_EQ(originIn(folder, "acc-1"), "<missing>") << folder;
  }
  auto aside = matching("chrome-profiles", R"(1001\.old-\d{8}-\d{6})");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(originIn("chrome-profiles", aside[0]), "an earlier profile of 1001");
  EXPECT_TRUE(logged->contains("[迁移] 1001 已存在，旧目录保留为 " + aside[0]));

  EXPECT_EQ(second->ProfileDir, "acc-2");
  EXPECT_EQ(originIn("chrome-profiles", "acc-2"), "chrome-profiles/acc-2");
  EXPECT_TRUE(logged->contains("[迁移] 账号 乙（" + second->ID + "）uid \"0\" 形状异常，目录保持 acc-2"));

  EXPECT_TRUE((*desk)->accounts().settingsOf(first->ID).Headless);
  EXPECT_EQ(settingsOnDisk().size(), 1u);
  EXPECT_TRUE(settingsOnDisk().contains(first->ID));
  EXPECT_TRUE(logged->contains("[迁移] 清掉 1 条孤儿设置（账号已不在库中）: [acc-9]"));
  EXPECT_TRUE(logged->contains("[迁移] 2 个账号的 id 已从 acc-N 换成 uuid（profileDir 与磁盘目录保持不变）"));
  EXPECT_TRUE(logged->contains("[迁移] 目录名已对齐 uid：acc-1 → 1001（账号 甲）"));
  EXPECT_TRUE(logged->contains("[迁移] 1 个账号的目录名已从 acc-N 换成游戏 uid（chrome-profiles / edge-profiles / logs）"));

  // The id backup holds the files as they were before the change.
  auto idBackups = matching("", R"(accounts\.json\.bak-uuid-\d{8}-\d{6})");
  ASSERT_EQ(idBackups.size(), 1u);
  {
    std::ifstream in(root() / idBackups[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), accountsBefore);
  }
  EXPECT_EQ(matching("", R"(settings\.json\.bak-uuid-\d{8}-\d{6})").size(), 1u);
  EXPECT_EQ(matching("", R"(accounts\.json\.bak-uid-dir-\d{8}-\d{6})").size(), 1u);

  // What was stored is what the next start reads, and that start finds nothing to do.
  const auto files = entries();
  desk->reset();
  logged->clear();
  auto again = desktop::Desktop::Open(root().string());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->accounts().findByUID("1001"), first);
  EXPECT_EQ((*again)->accounts().findByUID("0"), second);
  // Only the account whose uid cannot name a directory is mentioned again, as at every start.
  EXPECT_EQ(logged->count("[迁移]"), 1u);
  EXPECT_EQ(logged->count("[迁移] 账号 乙（" + second->ID + "）uid \"0\" 形状异常，目录保持 acc-2"), 1u);
  EXPECT_EQ(entries(), files) << "a second start writes no backup";
}

TEST_F(MigrationTest, FallbackNamesSkipStoredNamesAndDirectoriesOfEitherBrowser) {
  writeAccounts(json::array({oldAccount("acc-1", "not-a-uid", "甲"), oldAccount("acc-3", "0", "丙")}));
  makeDir("edge-profiles", "acc-2", "an edge profile");
  auto desk = desktop::Desktop::Open(root().string());
  ASSERT_TRUE(desk) << desk.error().message();
  EXPECT_EQ((*desk)->accounts().allocProfileDir(), "acc-4");
}

TEST_F(MigrationTest, ADirectoryThatWillNotMoveIsLeftForTheNextStartAndTheAccountKeepsItsOldName) {
  writeAccounts(json::array({oldAccount("acc-1", "1001", "甲")}));
  for (const char* folder : kAccountDirRoots) makeDir(folder, "acc-1", std::string(folder) + "/acc-1");

  // The first start finds the Chrome profile held by a browser of an earlier run.
  auto clock = std::make_shared<ManualClock>();
  std::atomic<int> refused{0};
  MigrationSeams held{.renameDir = [&](const std::string& from, const std::string& to) -> Result<void> {
    if (from.ends_with("chrome-profiles/acc-1")) {
      ++refused;
      return fail("rename: device or resource busy");
    }
    std::filesystem::rename(from, to);
    return {};
  }, .reached = {}};
  log::ScopedCapture logged;
  std::shared_ptr<Accounts> accounts;
  std::atomic<bool> opened{false};
  const auto startedAt = clock->steadyNow();
  {
    std::jthread opener([&] {
      accounts = openAccounts(clock, held);
      opened = true;
    });
    // Time moves once per refused attempt the opener then waits after. A woken sleeper still
    // counts as one until it has run, so the attempts are read before looking for a sleeper.
    int advanced = 0;
    while (!opened) {
      const int attempts = refused;
      if (attempts <= advanced || !clock->waitForSleepers(1, 20ms)) continue;
      clock->advance(kDirMoveRetryEvery);
      ++advanced;
    }
  }
  ASSERT_TRUE(accounts);
  EXPECT_EQ(refused, kDirMoveAttempts);
  EXPECT_EQ(clock->steadyNow() - startedAt, (kDirMoveAttempts - 1) * kDirMoveRetryEvery);
  EXPECT_TRUE(logged->contains("[迁移] acc-1 → 1001 搬不动（Chrome 可能还开着该账号的窗口），下次启动重试"));
  auto account = accounts->findByUID("1001");
  EXPECT_EQ(account->ProfileDir, "acc-1");
  EXPECT_EQ(originIn("logs", "1001"), "logs/acc-1") << "what moved stays moved";
  EXPECT_EQ(originIn("chrome-profiles", "acc-1"), "chrome-profiles/acc-1");
  EXPECT_EQ(originIn("edge-profiles", "acc-1"), "edge-profiles/acc-1");

  // The browser is gone by the next start, which completes the move.
  accounts.reset();
  logged->clear();
  accounts = openAccounts(clock);
  ASSERT_TRUE(accounts);
  EXPECT_EQ(accounts->findByUID("1001")->ProfileDir, "1001");
  EXPECT_EQ(accounts->findByUID("1001")->ID, account->ID);
  for (const char* folder : kAccountDirRoots) EXPECT_EQ(originIn(folder, "1001"), std::string(folder) + "/acc-1");
  EXPECT_TRUE(logged->contains("[迁移] 目录名已对齐 uid：acc-1 → 1001（账号 甲）"));
}

// Builds the old data, runs the opening in a child process that dies at its n-th change on
// disk; true when the opening finished before reaching it.
class KilledMigrationTest : public MigrationTest {
 protected:
  void makeOldData() {
    // The second record comes from a version that did not write the folder name yet.
    json second = oldAccount("acc-2", "1002", "乙");
    second.erase("profileDir");
    writeAccounts(json::array({oldAccount("acc-1", "1001", "甲"), second}));
    writeSettings({{"acc-1", {{"headless", true}}}, {"acc-2", {{"powerSaving", true}}}});
    for (const char* folder : kAccountDirRoots) {
      makeDir(folder, "acc-1", std::string(folder) + "/acc-1");
      makeDir(folder, "acc-2", std::string(folder) + "/acc-2");
    }
    makeDir("edge-profiles", "1002", "an earlier profile of 1002");
  }

  bool openKilledAt(int n) {
    return openKilledWhen([n, changes = 0](std::string_view) mutable { return ++changes == n; });
  }
  // Dies at the first change on disk that `kill` picks.
  bool openKilledWhen(std::function<bool(std::string_view what)> kill) {
    pid_t child = ::fork();
    if (child == 0) {
      MigrationSeams seams{.renameDir = {}, .reached = [&](std::string_view what) {
        if (kill(what)) ::raise(SIGKILL);
      }};
      auto opened = Accounts::Open(root().string(), folders(), systemClock(), seams);
      ::_exit(opened ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      return true;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return false;
  }
};

TEST_F(KilledMigrationTest, AKillAtAnyChangeLeavesDataTheNextStartCompletes) {
  int killPoints = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at change " << n);
    for (const auto& name : entries()) std::filesystem::remove_all(root() / name);
    makeOldData();
    if (openKilledAt(n)) break;
    ++killPoints;

    log::ScopedCapture logged;
    auto accounts = openAccounts(systemClock());
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->list().size(), 2u);
    EXPECT_EQ(settingsLinesNamingAnId(*logged), std::vector<std::string>{});
    for (const auto& [uid, old] : {std::pair{"1001", "acc-1"}, std::pair{"1002", "acc-2"}}) {
      auto a = accounts->findByUID(uid);
      ASSERT_TRUE(a) << uid;
      EXPECT_TRUE(isUUID(a->ID)) << a->ID;
      EXPECT_EQ(a->ProfileDir, uid);
      for (const char* folder : kAccountDirRoots) {
        EXPECT_EQ(originIn(folder, uid), std::string(folder) + "/" + old) << folder;
        EXPECT_EQ(originIn(folder, old), "<missing>") << folder;
      }
    }
    EXPECT_TRUE(accounts->settingsOf(accounts->findByUID("1001")->ID).Headless);
    EXPECT_TRUE(accounts->settingsOf(accounts->findByUID("1002")->ID).PowerSaving);
    EXPECT_FALSE(accounts->settingsOf(accounts->findByUID("1002")->ID).Headless);
    auto aside = matching("edge-profiles", R"(1002\.old-\d{8}-\d{6})");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(originIn("edge-profiles", aside[0]), "an earlier profile of 1002");
    // Every settings entry on disk belongs to an account, and the start after this one
    // mentions only accounts.
    const auto onDisk = settingsOnDisk();
    EXPECT_EQ(onDisk.size(), 2u);
    for (const auto& [key, value] : onDisk.items()) EXPECT_TRUE(accounts->find(key)) << key;
    accounts.reset();
    logged->clear();
    ASSERT_TRUE(openAccounts(systemClock()));
    EXPECT_EQ(settingsLinesNamingAnId(*logged), std::vector<std::string>{});
    EXPECT_EQ(logged->count("[迁移]"), 0u);
  }
  // Backups, the id save, the settings save, the directory backup, one set aside, six moves
  // and the directory save.
  EXPECT_GE(killPoints, 12);
}

// A kill after the new ids were saved and before the settings were: the next start gives the
// settings, still under the old ids, back to their accounts, and leaves none under an id that
// no account has.
TEST_F(KilledMigrationTest, AKillBetweenTheIdSaveAndTheSettingsSaveLosesNoSettings) {
  makeOldData();
  ASSERT_FALSE(openKilledWhen([](std::string_view what) { return what == "accounts saved"; }));
  log::ScopedCapture logged;
  auto accounts = openAccounts(systemClock());
  ASSERT_TRUE(accounts);
  auto first = accounts->findByUID("1001");
  auto second = accounts->findByUID("1002");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(accounts->settingsOf(first->ID).Headless);
  EXPECT_TRUE(accounts->settingsOf(second->ID).PowerSaving);
  EXPECT_FALSE(logged->contains("孤儿设置"));
  const auto onDisk = settingsOnDisk();
  EXPECT_EQ(onDisk.size(), 2u);
  EXPECT_TRUE(onDisk.contains(first->ID) && onDisk.contains(second->ID));

  accounts.reset();
  logged->clear();
  ASSERT_TRUE(openAccounts(systemClock()));
  EXPECT_EQ(settingsLinesNamingAnId(*logged), std::vector<std::string>{});
  EXPECT_TRUE(logged->contains("[设置] 1001: 无头=true"));
  EXPECT_TRUE(logged->contains("[设置] 1002: 无头=false 节能=true"));
}

// A record of an earlier version without a folder name: its folders carry its old id, and
// they are renamed after its uid like everyone else's.
TEST_F(MigrationTest, ARecordWithoutAFolderNameHasItsDirectoriesMigrated) {
  writeAccounts(json::array({{{"id", "acc-3"}, {"uid", "1003"}, {"name", "丙"}, {"serverId", "1"}}}));
  for (const char* folder : kAccountDirRoots) makeDir(folder, "acc-3", std::string(folder) + "/acc-3");
  auto accounts = openAccounts(systemClock());
  ASSERT_TRUE(accounts);
  auto a = accounts->findByUID("1003");
  ASSERT_TRUE(a);
  EXPECT_TRUE(isUUID(a->ID)) << a->ID;
  EXPECT_EQ(a->ProfileDir, "1003");
  for (const char* folder : kAccountDirRoots) {
    EXPECT_EQ(originIn(folder, "1003"), std::string(folder) + "/acc-3") << folder;
    EXPECT_EQ(originIn(folder, "acc-3"), "<missing>") << folder;
  }
}

}  // namespace
}  // namespace vn::accounts
