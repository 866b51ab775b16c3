/*
 * Exercises the account store through real files: the exact JSON layout, sealing of credentials,
 * keys that cannot open them, damaged input and failed saves. A test typically prepares the file
 * through one Store or as raw text, then opens it again under the same or another key and compares
 * memory with disk. Changes reach the file only through Save, so each look at the disk follows
 * one. Sealed text is compared as it stands, which shows whether a value was kept or sealed anew.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "account/store.h"
#include "base/atomic_file.h"
#include "base/strings.h"
#include "store_fixture.h"

namespace vn::account {
namespace {

namespace fs = std::filesystem;
using testing::accountWith;
using testing::StoreFixture;

// A failed read comes back as its message in angle brackets, so the comparison that uses it fails
// and prints the reason.
std::string fileText(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : "<" + r.error().message() + ">";
}

// An ofstream does not create folders, hence the first step. The stream is a temporary, so the
// text is flushed and closed before the function returns.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Matches the names a save gives its temporary files, so an empty result after a failed save means
// it cleaned up.
std::vector<std::string> tempFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (startsWith(n, "accounts-") && endsWith(n, ".tmp")) names.push_back(n);
  }
  return names;
}

// The credential fields exactly as the file holds them, by account id.
std::map<std::string, std::pair<std::string, std::string>> credentialsOnDisk(const std::string& path) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  // An absent key reads as "", the same as an empty value; a test that cares about the difference
  // must look at the JSON itself.
  for (const auto& a : nlohmann::json::parse(fileText(path)))
    out[a["id"]] = {a.value("serverInfoToken", ""), a.value("qqAccessToken", "")};
  return out;
}

// The input also covers dropping: the null entry and the unknown "extra" must not reach the
// output.
TEST(StoreFile, WritesTheFixedLayoutAndReadsItBack) {
  StoreFixture f;
  // Keys in another order, unknown keys, nulls and escapes on the way in.
  auto s = f.fromText(R"([{"uid":"1001","id":"a1","profileDir":"a1","extra":{"x":[1,2]}},null,
    {"order":2,"qqOpenid":"open-b","avatar":"https://img/a.png","tokenExpireAt":-5,"serverInfoToken":"",
     "lastLoginAt":1700000000123,"serverId":"s9","name":"战神<&>\"引号\"\u00e9","uid":"1002",
     "profileDir":"folder-b","id":"b2","qqAccessToken":null}])");
  ASSERT_TRUE(s->Save());
  const std::string want = R"([
  {
    "id": "a1",
    "profileDir": "a1",
    "uid": "1001",
    "name": "",
    "serverId": "",
    "lastLoginAt": 0,
    "serverInfoToken": "",
    "tokenExpireAt": 0
  },
  {
    "id": "b2",
    "profileDir": "folder-b",
    "uid": "1002",
    "name": "战神<&>\"引号\"é",
    "serverId": "s9",
    "lastLoginAt": 1700000000123,
    "serverInfoToken": "",
    "tokenExpireAt": -5,
    "avatar": "https://img/a.png",
    "qqOpenid": "open-b",
    "order": 2
  }
])";
  EXPECT_EQ(fileText(f.file), want);

  auto again = f.open();
  EXPECT_EQ(again->List(), s->List());
  // A second save from the reloaded list must reproduce the same text, so loading and saving lose
  // nothing.
  ASSERT_TRUE(again->Save());
  EXPECT_EQ(fileText(f.file), want);

  // A top-level null counts as an empty list and is saved as an array.
  ASSERT_TRUE(f.fromText("null")->Save());
  EXPECT_EQ(fileText(f.file), "[]");
}

TEST(StoreFile, CredentialsAreSealedOnDiskAndPlainInMemory) {
  StoreFixture f;
  auto s = f.open();
  Account x = accountWith("x", "1", 1);
  x.ServerInfoToken = "TOKEN-PLAIN-X";
  x.QQAccessToken = "QQ-PLAIN-X";
  Account y = accountWith("y", "2", 2);
  y.ServerInfoToken = "TOKEN-PLAIN-Y";
  ASSERT_TRUE(s->Add(x));
  ASSERT_TRUE(s->Add(y));
  ASSERT_TRUE(s->Save());

  std::string text = fileText(f.file);
  // Each of the three credentials contains this word, so one search covers them all.
  EXPECT_EQ(text.find("PLAIN"), std::string::npos) << text;
  auto disk = credentialsOnDisk(f.file);
  EXPECT_TRUE(startsWith(disk["x"].first, "vnp1:"));
  EXPECT_TRUE(startsWith(disk["x"].second, "vnp1:"));
  EXPECT_EQ(disk["y"].second, "");
  // Entry 1 is y. The check above would also accept an empty string; this one requires that the
  // key is absent.
  EXPECT_EQ(nlohmann::json::parse(text)[1].count("qqAccessToken"), 0u);

  auto reloaded = f.open();
  EXPECT_EQ(reloaded->List(), (std::vector<Account>{x, y}));
  // Nothing changed, so nothing is sealed anew: the file stays byte for byte the same.
  ASSERT_TRUE(reloaded->Save());
  EXPECT_EQ(fileText(f.file), text);
}

TEST(StoreFile, PlainCredentialsFromOlderFilesAreSealedByTheNextSave) {
  StoreFixture f;
  // Neither value has the "vnp1:" prefix that marks sealed text, so both must load exactly as
  // written, even the one that looks like Base64.
  writeText(f.file, R"([{"id":"a","uid":"1","serverInfoToken":"T0xEVE9LRU4=","qqAccessToken":"OLDQQ"}])");
  auto s = f.open();
  EXPECT_EQ(s->Get("a")->ServerInfoToken, "T0xEVE9LRU4=");
  EXPECT_EQ(s->Get("a")->QQAccessToken, "OLDQQ");
  ASSERT_TRUE(s->Save());
  std::string text = fileText(f.file);
  EXPECT_EQ(text.find("T0xEVE9LRU4="), std::string::npos);
  EXPECT_EQ(text.find("OLDQQ"), std::string::npos);
  auto reloaded = f.open();
  EXPECT_EQ(reloaded->Get("a")->ServerInfoToken, "T0xEVE9LRU4=");
  EXPECT_EQ(reloaded->Get("a")->QQAccessToken, "OLDQQ");
}

TEST(StoreFile, UnopenableCredentialsLoadEmptyButSurviveOnDiskUntilReplaced) {
  StoreFixture f;
  {
    auto s = f.open();
    Account x = accountWith("x", "1", 1);
    x.ServerInfoToken = "TX";
    x.QQAccessToken = "QX";
    Account y = accountWith("y", "2", 2);
    y.ServerInfoToken = "TY";
    ASSERT_TRUE(s->Add(x));
    ASSERT_TRUE(s->Add(y));
    ASSERT_TRUE(s->Save());
  }
  // A damaged sealed value behaves like one from another machine.
  std::string text = fileText(f.file);
  auto disk = credentialsOnDisk(f.file);
  text.replace(text.find(disk["y"].first), disk["y"].first.size(), "vnp1:%%not-base64%%");
  writeText(f.file, text);
  // The expected map follows the edit, so the comparison after the save also requires the damaged
  // text to be written back unchanged.
  disk["y"].first = "vnp1:%%not-base64%%";

  // Another key: as if the key file had been lost and made anew.
  auto otherKey = platform::newCredentialProtector(f.dir / "other/protect.key");
  auto other = NewStore(f.file, otherKey);
  ASSERT_TRUE(other);
  Store& s = **other;
  EXPECT_EQ(s.Get("x")->ServerInfoToken, "");
  EXPECT_EQ(s.Get("x")->QQAccessToken, "");
  EXPECT_EQ(s.Get("y")->ServerInfoToken, "");
  EXPECT_FALSE(s.Get("x")->TokenValid());

  // The patch sets only the name. Its empty credential fields must not count as new credentials,
  // or the save would lose the sealed text that this key cannot open.
  ASSERT_TRUE(s.Update("y", [] { Account p; p.Name = "renamed"; return p; }()));
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(credentialsOnDisk(f.file), disk);

  // A new credential replaces the kept text of that field only.
  Account patch;
  patch.ServerInfoToken = "NEW-X";
  ASSERT_TRUE(s.Update("x", patch));
  ASSERT_TRUE(s.Save());
  auto after = credentialsOnDisk(f.file);
  EXPECT_NE(after["x"].first, disk["x"].first);
  EXPECT_EQ(after["x"].second, disk["x"].second);
  EXPECT_EQ(after["y"], disk["y"]);

  EXPECT_EQ(f.open()->Get("x")->QQAccessToken, "QX");  // the original key still opens the kept value
  // The new token was sealed under the other key, so now the original key is the one that cannot
  // open it.
  EXPECT_EQ(f.open()->Get("x")->ServerInfoToken, "");
  EXPECT_EQ((*NewStore(f.file, otherKey))->Get("x")->ServerInfoToken, "NEW-X");
}

// Keeps the order of the list, so comparing ids checks the display order as well.
std::vector<std::string> idsOf(const std::vector<Account>& accounts) {
  std::vector<std::string> ids;
  for (const Account& a : accounts) ids.push_back(a.ID);
  return ids;
}

TEST(StoreFile, AccountsWhoseCredentialsTheKeyCannotOpenAreReportedUntilReplaced) {
  StoreFixture f;
  {
    auto s = f.open();
    auto add = [&](const char* id, const char* uid, int order, const char* token, const char* qq) {
      Account a = accountWith(id, uid, order);
      a.ServerInfoToken = token;
      a.QQAccessToken = qq;
      ASSERT_TRUE(s->Add(a));
    };
    // The order values differ from the order of adding: q is 1, r is 2, p is 3. A list returned as
    // added would give p, q, r and fail below.
    add("p", "1", 3, "TP", "");
    add("q", "2", 1, "TQ", "QQ");
    add("r", "3", 2, "", "QR");
    add("none", "4", 4, "", "");
    ASSERT_TRUE(s->Save());
    EXPECT_TRUE(s->UnreadableCredentials().empty());
  }
  // A plain value from an older file is readable under any key.
  std::string text = fileText(f.file);
  // The inner search starts at the account "none", which skips r's equally empty token. The
  // matched text is 21 characters long, so offset 20 lands just before the closing quote.
  text.insert(text.find("\"serverInfoToken\": \"\"", text.find("\"id\": \"none\"")) + 20, "PLAIN-TOKEN-4");
  writeText(f.file, text);
  EXPECT_TRUE(f.open()->UnreadableCredentials().empty());
  // Confirms that the edit hit the intended field; the later expectations about "none" rest on it.
  ASSERT_EQ(f.open()->Get("none")->ServerInfoToken, "PLAIN-TOKEN-4");

  // A missing key file: nothing opens, in display order, and no key is made for it.
  const std::string missingKey = f.dir / "lost/protect.key";
  auto withoutKey = NewStore(f.file, platform::newCredentialProtector(missingKey));
  ASSERT_TRUE(withoutKey);
  // "none" is not listed because its plain token needs no key.
  EXPECT_EQ(idsOf((*withoutKey)->UnreadableCredentials()), (std::vector<std::string>{"q", "r", "p"}));
  EXPECT_FALSE(fs::exists(missingKey));

  // A replaced key: an account leaves the list once it has a new credential for every field
  // that could not be opened.
  auto replaced = platform::newCredentialProtector(f.dir / "replaced/protect.key");
  auto other = NewStore(f.file, replaced);
  ASSERT_TRUE(other);
  Store& s = **other;
  Account patch;
  patch.ServerInfoToken = "NEW-P";
  ASSERT_TRUE(s.Update("p", patch));
  patch.ServerInfoToken = "NEW-Q";
  ASSERT_TRUE(s.Update("q", patch));
  // p had one sealed field and it was replaced, so p is gone. r was not touched.
  EXPECT_EQ(idsOf(s.UnreadableCredentials()), (std::vector<std::string>{"q", "r"}));  // q's QQ credential
  ASSERT_TRUE(s.Save());
  // A fresh load gives the same answer, so the state comes from the sealed text kept in the file
  // and not from memory.
  EXPECT_EQ(idsOf((*NewStore(f.file, replaced))->UnreadableCredentials()), (std::vector<std::string>{"q", "r"}));

  // The original key back: what was sealed under the replacement (the new credentials and the
  // plain value sealed by that Save) cannot be opened now.
  EXPECT_EQ(idsOf(f.open()->UnreadableCredentials()), (std::vector<std::string>{"q", "p", "none"}));
}

TEST(StoreFile, DamagedFileFailsTheLoadAndStaysUntouched) {
  // Covers broken syntax, wrong shapes, wrong value types and numbers out of range: 3000000000 is
  // above the 32-bit maximum 2147483647, and 18446744073709551615 is above the signed 64-bit
  // maximum.
  const char* damaged[] = {
      "",
      "{",
      "[1]",
      R"({"id":"a"})",
      R"([{"order":"2"}])",
      R"([{"lastLoginAt":1.5}])",
      R"([{"uid":5}])",
      R"([{"order":3000000000}])",
      R"([{"tokenExpireAt":18446744073709551615}])",
      "[{\"id\":\"a\"}] trailing",
  };
  for (const char* text : damaged) {
    StoreFixture f;
    // The store first loads a good list of one account, so the failed reload below has something
    // to preserve.
    writeText(f.file, R"([{"id":"keep","uid":"1"}])");
    auto s = f.open();
    writeText(f.file, text);
    auto created = NewStore(f.file, f.protector);
    ASSERT_FALSE(created) << text;
    EXPECT_TRUE(startsWith(created.error().message(), "解析账号文件失败: ")) << created.error().message();
    auto reload = s->Load();
    ASSERT_FALSE(reload);
    EXPECT_EQ(s->List().size(), 1u) << text;
    // Neither the failed creation nor the failed reload may rewrite the file, which leaves its
    // content available for repair by hand.
    EXPECT_EQ(fileText(f.file), text);
  }
}

TEST(StoreFile, NullsLoadAsNothingAndAMissingFileAsAnEmptyList) {
  for (const char* text : {"null", "[null]", " [ ] ", "[null,{\"id\":\"a\",\"uid\":\"1\"},null]"}) {
    StoreFixture f;
    writeText(f.file, text);
    auto s = f.open();
    // A null entry turned into a default Account would show up here with an empty ID.
    for (const auto& a : s->List()) EXPECT_FALSE(a.ID.empty()) << text;
  }
  StoreFixture f;
  auto s = f.open();
  EXPECT_TRUE(s->List().empty());
  // Opening a store does not create the file; that waits for a save.
  EXPECT_FALSE(fs::exists(f.file));
}

TEST(StoreFile, UnreadableFileIsAReadError) {
  StoreFixture f;
  // A folder at the file's path exists but cannot be read as a file, which separates this case
  // from a missing file and from a parse error.
  fs::create_directories(f.file);
  auto s = NewStore(f.file, f.protector);
  ASSERT_FALSE(s);
  EXPECT_TRUE(startsWith(s.error().message(), "读取账号文件失败: ")) << s.error().message();
}

TEST(StoreFile, FailedSaveKeepsTheOldFileAndTheChangeInMemory) {
  StoreFixture f;
  auto s = f.open();
  ASSERT_TRUE(s->Add(accountWith("a", "1")));
  ASSERT_TRUE(s->Save());
  std::string before = fileText(f.file);
  std::string dataDir = fs::path(f.file).parent_path().string();

  // The target replaced by a folder that cannot be renamed over.
  fs::rename(f.file, f.dir / "saved.json");
  // A file cannot be renamed over a folder, so the save fails at its last step, after the
  // temporary file has been written.
  fs::create_directories(f.file + "/blocker");
  ASSERT_TRUE(s->Add(accountWith("b", "2")));
  auto failed = s->Save();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(startsWith(failed.error().message(), "rename ")) << failed.error().message();
  EXPECT_TRUE(tempFilesIn(dataDir).empty());
  EXPECT_TRUE(fs::is_directory(f.file + "/blocker"));

  // The folder cannot be made: the failure comes back unchanged.
  fs::remove_all(dataDir);
  // A plain file now has the folder's name, so the save already fails when it tries to make the
  // folder.
  writeText(dataDir, "a file where the folder should be");
  auto noFolder = s->Save();
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().message(), "mkdir " + dataDir + ": not a directory");

  fs::remove(dataDir);
  // With the obstacle gone, the same store makes the folder again and writes both accounts,
  // including b, which was added before the two failed saves.
  ASSERT_TRUE(s->Save());
  EXPECT_NE(fileText(f.file), before);
  EXPECT_EQ(f.open()->List().size(), 2u);
  EXPECT_TRUE(tempFilesIn(dataDir).empty());
}

}  // namespace
}  // namespace vn::account
