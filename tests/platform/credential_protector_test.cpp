/*
 * Checks that values sealed with a key file can be opened again and that a wrong key, other
 * entropy or altered bytes are refused. The first protect creates the key file when there is none,
 * while unprotect does not, so tests that need a second key first protect a dummy value with it. A
 * key file that exists but cannot be used must lead to an error and stay as it is. These tests
 * work in scratch folders; the last one covers the lookup of the default path and changes just the
 * environment.
 */
#include "platform/credential_protector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <thread>

#include "base/atomic_file.h"
#include "base/scratch_dir.h"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

unsigned permissionsOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(CredentialProtector, RoundTripsAndEveryCallUsesAFreshNonce) {
  testing::ScratchDir dir;
  auto p = newCredentialProtector(dir / "cfg/vn-desktop/protect.key");
  std::string binary("a\0b\xff\x01", 5);
  for (std::string plain : {std::string(), std::string("token"), binary, std::string("中文凭据"), std::string(20000, 'z')}) {
    auto a = p->protect(plain);
    auto b = p->protect(plain);
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error()).message();
    EXPECT_NE(*a, *b);
    // The overhead is fixed: an empty value seals to 29 bytes, "token" to 34.
    EXPECT_EQ(a->size(), plain.size() + 29);
    // An empty text is found in any string, and a very short one could turn up by chance, so short
    // values skip the search.
    if (plain.size() > 8) {
      EXPECT_EQ(a->find(plain), std::string::npos);
    }
    auto back = p->unprotect(*a);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, plain);
  }
  EXPECT_EQ(permissionsOf(dir / "cfg/vn-desktop/protect.key"), 0600u);
  EXPECT_EQ(permissionsOf(dir / "cfg/vn-desktop"), 0700u);
  EXPECT_EQ(fs::file_size(dir / "cfg/vn-desktop/protect.key"), 32u);
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cfg/vn-desktop"), fs::directory_iterator()), 1);
}

TEST(CredentialProtector, OnlyTheSameKeyOpensAndAlteredBytesAreRefused) {
  testing::ScratchDir dir;
  auto mine = newCredentialProtector(dir / "mine.key");
  auto sealed = mine->protect("secret credential");
  ASSERT_TRUE(sealed);

  // A second protector on the same key file stands for the next run of the program.
  auto again = newCredentialProtector(dir / "mine.key")->unprotect(*sealed);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, "secret credential");

  // Without a key of its own, the other protector would refuse for lack of a key, and the check
  // below would prove nothing about a wrong one.
  auto other = newCredentialProtector(dir / "other.key");
  ASSERT_TRUE(other->protect("x"));  // makes the other key
  EXPECT_FALSE(other->unprotect(*sealed));

  // The 17 characters seal to 46 bytes, so the last index is 45. One flipped bit in each part must
  // be enough to refuse the value.
  for (size_t at : {size_t{0}, size_t{5}, size_t{15}, sealed->size() - 1}) {  // version, nonce, text, tag
    std::string altered = *sealed;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    EXPECT_FALSE(mine->unprotect(altered)) << "byte " << at;
  }
  // 28 bytes are one fewer than even an empty value needs, so the input cannot be complete.
  EXPECT_FALSE(mine->unprotect(sealed->substr(0, 28)));
  EXPECT_FALSE(mine->unprotect(""));
}

// The entropy is authenticated with the value, not a key: the same user's key with other or
// no entropy refuses, and the key file alone (the same for every entropy) still decides.
TEST(CredentialProtector, EntropyMustMatchButIsNoKey) {
  testing::ScratchDir dir;
  auto mine = newCredentialProtector(dir / "mine.key");
  const std::string entropy = "fixed-16-bytes!!";
  auto sealed = mine->protect("password", entropy);
  ASSERT_TRUE(sealed);
  auto opened = mine->unprotect(*sealed, entropy);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, "password");
  EXPECT_FALSE(mine->unprotect(*sealed));
  // Same length, with just the last character changed, so comparing the length or a prefix would
  // not be enough.
  EXPECT_FALSE(mine->unprotect(*sealed, "fixed-16-bytes!?"));
  auto other = newCredentialProtector(dir / "other.key");
  ASSERT_TRUE(other->protect("x"));
  EXPECT_FALSE(other->unprotect(*sealed, entropy));
  // The fixed value is not in the protected bytes either.
  EXPECT_EQ(sealed->find(entropy), std::string::npos);
}

TEST(CredentialProtector, NeverReplacesAnExistingOrDamagedKey) {
  testing::ScratchDir dir;
  std::string keyFile = dir / "protect.key";

  // Opening without a key fails and makes no key.
  EXPECT_FALSE(newCredentialProtector(keyFile)->unprotect(std::string(40, 'x')));
  EXPECT_FALSE(fs::exists(keyFile));

  std::string existing(32, '\x42');
  std::ofstream(keyFile, std::ios::binary) << existing;
  auto sealed = newCredentialProtector(keyFile)->protect("v");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*readFile(keyFile), existing);

  std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "short";
  auto broken = newCredentialProtector(keyFile)->protect("v");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("读取凭据密钥失败"), std::string::npos) << broken.error().message();
  EXPECT_EQ(*readFile(keyFile), "short");
}

TEST(CredentialProtector, AKeyThatCannotBeReadIsReportedNeverReplaced) {
  testing::ScratchDir dir;
  // Each path exists in some form but holds no 32-byte key. For the dangling link, creating a key
  // through it would make gone.key, and replacing it would change its type; both are checked
  // below.
  struct Case {
    const char* name;
    std::function<void(const std::string& keyFile)> make;
  } cases[] = {
      {"a folder", [](const std::string& k) { fs::create_directories(k); }},
      {"a link to nowhere", [&](const std::string& k) { fs::create_symlink(dir / "gone.key", k); }},
      {"too long", [](const std::string& k) { std::ofstream(k, std::ios::binary) << std::string(33, 'k'); }},
      {"empty", [](const std::string& k) { std::ofstream(k, std::ios::binary).flush(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string keyFile = dir / ("k" + std::to_string(n++) + ".key");
    c.make(keyFile);
    auto status = fs::symlink_status(keyFile);
    auto r = newCredentialProtector(keyFile)->protect("v");
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message().find("读取凭据密钥失败"), std::string::npos) << c.name << ": " << r.error().message();
    EXPECT_EQ(fs::symlink_status(keyFile).type(), status.type()) << c.name;
    EXPECT_FALSE(fs::exists(dir / "gone.key")) << c.name;
  }
}

TEST(CredentialProtector, RacingFirstUsesAgreeOnOneKey) {
  for (int round = 0; round < 10; ++round) {
    testing::ScratchDir dir;
    std::string keyFile = dir / "k/protect.key";
    // Sized up front so that each thread writes its own element and the vector never reallocates.
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
      threads.emplace_back([&, i] {
        // Each thread has its own protector, so the threads can agree only through the key file. A
        // failed call leaves an empty string, which the reader below refuses.
        auto r = newCredentialProtector(keyFile)->protect("value " + std::to_string(i));
        if (r) sealed[i] = *r;
      });
    for (auto& t : threads) t.join();
    auto reader = newCredentialProtector(keyFile);
    for (size_t i = 0; i < sealed.size(); ++i) {
      auto r = reader->unprotect(sealed[i]);
      ASSERT_TRUE(r) << "round " << round << " value " << i;
      EXPECT_EQ(*r, "value " + std::to_string(i));
    }
  }
}

TEST(CredentialProtector, DefaultKeyLocation) {
  // Restores the environment at the end of each case. It goes backwards so that a name set twice
  // gets its first saved value back last.
  struct SavedEnv {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const char* value) {
      const char* old = std::getenv(name);
      // Copied, because the pointer from getenv may not survive the setenv below.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    ~SavedEnv() {
      for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
      }
    }
  };
  // The override wins, then XDG_CONFIG_HOME, then .config under HOME. An empty override counts as
  // not set, and a relative XDG_CONFIG_HOME is skipped; with nothing usable the result is empty.
  struct Case {
    const char* override;
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/k/explicit.key", "/xdg", "/home/u", "/k/explicit.key"},
      {nullptr, "/xdg", "/home/u", "/xdg/vn-desktop/protect.key"},
      {"", "relative/xdg", "/home/u", "/home/u/.config/vn-desktop/protect.key"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/vn-desktop/protect.key"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SavedEnv env;
    env.set("VN_PROTECT_KEY_FILE", c.override);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(defaultProtectKeyFile(), c.want);
  }
}

}  // namespace
}  // namespace vn::platform
