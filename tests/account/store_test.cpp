/*
 * Checks how Store lists, adds, patches, reorders, renames and removes accounts, including the
 * exact error texts. Most tests build a store from short JSON made by withPlaces, change it, and
 * compare the resulting ids or the id-to-place map. Refused calls are also checked for leaving the
 * data as it was. The last test is about threads and the file: it saves from several threads and
 * reads the result back through a second store.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "account/store.h"
#include "store_fixture.h"

namespace vn::account {
namespace {

using testing::accountWith;
using testing::StoreFixture;

std::vector<std::string> idsOf(const std::vector<Account>& list) {
  std::vector<std::string> ids;
  for (const auto& a : list) ids.push_back(a.ID);
  return ids;
}

// Keyed by id, so a comparison checks each account's place and ignores the sequence List()
// returns.
std::map<std::string, int> placesOf(const Store& s) {
  std::map<std::string, int> places;
  for (const auto& a : s.List()) places[a.ID] = a.Order;
  return places;
}

// Each uid is derived from its id, so "a" gets "u-a"; tests rely on this to provoke duplicates and
// recognize renamed accounts.
std::string withPlaces(std::initializer_list<std::pair<const char*, int>> accounts) {
  std::string text = "[";
  for (auto& [id, order] : accounts) {
    // The text already holds "[", so a size above 1 means an account was written before this one.
    if (text.size() > 1) text += ",";
    text += fmt::format(R"({{"id":"{}","uid":"u-{}","order":{}}})", id, id, order);
  }
  return text + "]";
}

TEST(Store, ListsByPlaceWithUnplacedLastInFileOrder) {
  StoreFixture f;
  // Places 1, 2, 2 give c, then a before e because a tie keeps file order. Both 0 and -3 count as
  // unplaced, so b stays ahead of d although -3 is smaller.
  auto s = f.fromText(withPlaces({{"a", 2}, {"b", 0}, {"c", 1}, {"d", -3}, {"e", 2}}));
  EXPECT_EQ(idsOf(s->List()), (std::vector<std::string>{"c", "a", "e", "b", "d"}));
}

TEST(Store, AddAssignsIdFolderAndNextPlace) {
  StoreFixture f;
  auto s = f.open();
  Account first;
  // Only the UID is filled in; Add has to supply the id, the folder and the place.
  first.UID = "1001";
  ASSERT_TRUE(s->Add(first));
  auto got = s->GetByUID("1001");
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::regex_match(got->ID, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(got->ProfileDir, got->ID);
  EXPECT_EQ(got->Order, 1);

  // The next place is the highest one plus 1: with 7 and 2 taken it is 8, not the free 1 or 3. A
  // place or folder the caller sets is kept.
  auto gaps = f.fromText(withPlaces({{"a", 7}, {"b", 2}}));
  ASSERT_TRUE(gaps->Add(accountWith("c", "u-c")));
  EXPECT_EQ(gaps->Get("c")->Order, 8);
  Account placed = accountWith("d", "u-d", 3);
  placed.ProfileDir = "folder-d";
  ASSERT_TRUE(gaps->Add(placed));
  EXPECT_EQ(gaps->Get("d")->Order, 3);
  EXPECT_EQ(gaps->Get("d")->ProfileDir, "folder-d");
}

TEST(Store, AddRefusesMissingAndDuplicateUID) {
  StoreFixture f;
  auto s = f.fromText(withPlaces({{"a", 1}}));
  auto empty = s->Add(accountWith("x", ""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "uid 不能为空");
  // The id "x" is new, so the refusal rests on the uid alone.
  auto dup = s->Add(accountWith("x", "u-a"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "UID 已存在: u-a（a）");
  EXPECT_EQ(s->List().size(), 1u);
}

TEST(Store, ReorderTakesKnownIdsOnceThenTheRestInFileOrder) {
  StoreFixture f;
  auto s = f.fromText(withPlaces({{"P", 3}, {"Q", 1}, {"R", 2}}));
  // Q takes 1, the unknown X uses up no place, the second Q is ignored and P takes 2. R was not
  // named and follows with 3.
  ASSERT_TRUE(s->Reorder({"Q", "X", "Q", "P"}));
  EXPECT_EQ(placesOf(*s), (std::map<std::string, int>{{"Q", 1}, {"P", 2}, {"R", 3}}));

  // The rest follow in file order, not in their old places.
  auto t = f.fromText(withPlaces({{"P", 3}, {"Q", 2}, {"R", 1}}));
  // P and R used to be at 3 and 1, yet P comes first because it stands first in the file.
  ASSERT_TRUE(t->Reorder({"Q"}));
  EXPECT_EQ(placesOf(*t), (std::map<std::string, int>{{"Q", 1}, {"P", 2}, {"R", 3}}));

  // With no known id in the list the call fails and changes no place; an empty list fails too.
  auto unknown = t->Reorder({"X", "Y"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "没有可排序的账号");
  EXPECT_EQ(placesOf(*t), (std::map<std::string, int>{{"Q", 1}, {"P", 2}, {"R", 3}}));
  EXPECT_FALSE(t->Reorder({}));
}

TEST(Store, NormalizeOrderNumbersInDisplayOrder) {
  struct Case {
    std::string text;
    std::map<std::string, int> want;
    bool changed;
  } cases[] = {
      {withPlaces({{"a", 5}, {"b", 0}, {"c", 5}}), {{"a", 1}, {"c", 2}, {"b", 3}}, true},
      {withPlaces({{"a", 1}, {"b", 2}, {"c", 3}}), {{"a", 1}, {"b", 2}, {"c", 3}}, false},
      {withPlaces({{"a", 2}, {"b", 1}, {"c", -1}}), {{"b", 1}, {"a", 2}, {"c", 3}}, true},
      {withPlaces({{"a", 1}, {"b", 3}}), {{"a", 1}, {"b", 2}}, true},
      {"[]", {}, false},
  };
  for (const auto& c : cases) {
    StoreFixture f;
    auto s = f.fromText(c.text);
    // The return value tells whether any place changed. Places 5, 0, 5 become a=1, c=2, b=3: the
    // tie keeps file order and the unplaced b goes last. Places already running 1, 2, 3 and an
    // empty store give false.
    EXPECT_EQ(s->NormalizeOrder(), c.changed) << c.text;
    EXPECT_EQ(placesOf(*s), c.want) << c.text;
  }
}

TEST(Store, RemoveKeepsTheOtherPlacesWithTheirGaps) {
  StoreFixture f;
  auto s = f.fromText(withPlaces({{"a", 1}, {"b", 2}, {"c", 3}}));
  // Removal does not renumber: c stays at 3 and place 2 is left empty.
  ASSERT_TRUE(s->Remove("b"));
  EXPECT_EQ(placesOf(*s), (std::map<std::string, int>{{"a", 1}, {"c", 3}}));
  auto again = s->Remove("b");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "账号不存在: b");
}

TEST(Store, UpdateCopiesOnlySetFields) {
  StoreFixture f;
  auto s = f.open();
  Account a = accountWith("id-1", "u1", 4);
  a.ProfileDir = "dir-1";
  a.Name = "老名字";
  a.ServerID = "s1";
  a.ServerInfoToken = "tok-1";
  a.TokenExpireAt = 111;
  a.LastLoginAt = 222;
  a.Avatar = "https://a/1.png";
  a.QQAccessToken = "qq-1";
  a.QQOpenid = "open-1";
  ASSERT_TRUE(s->Add(a));

  Account nothing;  // every field empty: changes nothing
  ASSERT_TRUE(s->Update("id-1", nothing));
  EXPECT_EQ(*s->Get("id-1"), a);

  // ID, UID, ProfileDir and Order are set here but must not be taken over by Update; only the
  // token, login time and openid may change.
  Account patch;
  patch.ID = "other-id";
  patch.UID = "other-uid";
  patch.ProfileDir = "other-dir";
  patch.Order = 9;
  patch.ServerInfoToken = "tok-2";
  patch.LastLoginAt = 333;
  patch.QQOpenid = "open-2";
  ASSERT_TRUE(s->Update("id-1", patch));
  Account want = a;
  want.ServerInfoToken = "tok-2";
  want.LastLoginAt = 333;
  want.QQOpenid = "open-2";
  EXPECT_EQ(*s->Get("id-1"), want);

  auto missing = s->Update("nope", patch);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "账号不存在: nope");
}

TEST(Store, SetIDAndSetProfileDir) {
  StoreFixture f;
  auto s = f.fromText(withPlaces({{"a", 1}, {"b", 2}}));
  struct Case {
    std::string oldID, newID, error;
  } idCases[] = {
      {"a", "", "新 ID 不能为空"},
      {"a", "b", "ID 已存在: b"},
      {"zz", "c", "账号不存在: zz"},
      {"a", "c", ""},
  };
  // The cases share one store and run in order: the three refusals must leave "a" alone for the
  // final rename to work.
  for (const auto& c : idCases) {
    auto r = s->SetID(c.oldID, c.newID);
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.oldID << "->" << c.newID;
  }
  EXPECT_FALSE(s->Get("a"));
  EXPECT_EQ(s->Get("c")->UID, "u-a");

  auto empty = s->SetProfileDir("c", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "新目录名不能为空");
  auto missing = s->SetProfileDir("a", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "账号不存在: a");
  ASSERT_TRUE(s->SetProfileDir("c", "10086"));
  EXPECT_EQ(s->Get("c")->ProfileDir, "10086");
}

TEST(Store, ConcurrentChangesEachFollowedBySaveAllReachTheFile) {
  StoreFixture f;
  auto s = f.open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Since i stays below 10, t * 100 + i is unique per account (thread 3, step 4 gives 304),
        // so no Add is refused as a duplicate.
        Account a = accountWith(fmt::format("t{}-{}", t, i), fmt::format("{}", t * 100 + i));
        a.ServerInfoToken = "token-" + a.ID;
        ASSERT_TRUE(s->Add(a));
        // Other threads add and save meanwhile. If an older snapshot were written over a newer
        // one, accounts could be missing from the final file.
        ASSERT_TRUE(s->Save());
        (void)s->List();
      }
    });
  for (auto& th : threads) th.join();
  // A second store on the same path, so the 80 accounts are counted from the file and not from the
  // memory of s.
  auto reloaded = f.open();
  auto list = reloaded->List();
  ASSERT_EQ(list.size(), 80u);
  for (const auto& a : list) EXPECT_EQ(a.ServerInfoToken, "token-" + a.ID);
}

}  // namespace
}  // namespace vn::account
