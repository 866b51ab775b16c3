#include <gtest/gtest.h>

#include "packages/package_choice.h"
#include "packages/version.h"

namespace vn::packages {
namespace {

TEST(Version, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.2", "v1.2.0", 0},
      {"1.10", "1.9", 1},
      {"0.0.9", "0.0.10", -1},
      {"2", "1.99.99", 1},
      {" v0.2.0 ", "0.2", 0},
      {"1.2rc1", "1.2.0", 0},    // a part counts by its leading digits
      {"x.5", "0.5", 0},         // none: 0
      {"", "0.0.0", 0},
      {"1..2", "1.0.2", 0},
      {"V3", "3.0", 0},
      // Parsing of a part stops once its value passes 2^30, so longer digit runs compare by
      // their first digits beyond that point instead of overflowing.
      {"10737418250", "1073741825", 0},
      {"99999999999", "10000000000", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

cloud::Package pkg(std::string key, std::string version, std::string createdAt = "") {
  cloud::Package p;
  p.Key = std::move(key);
  p.Version = std::move(version);
  p.CreatedAt = std::move(createdAt);
  return p;
}

TEST(PickLatest, HighestVersionThenLaterCreationThenFirstListed) {
  struct Case {
    const char* what;
    std::vector<cloud::Package> list;
    const char* chosen;  // key; nullptr: none
  };
  const Case cases[] = {
      {"empty list", {}, nullptr},
      {"only blank versions", {pkg("a", ""), pkg("b", "  ")}, nullptr},
      {"highest version", {pkg("a", "0.9"), pkg("b", "0.10"), pkg("c", "0.2")}, "b"},
      {"blank skipped", {pkg("a", " "), pkg("b", "0.0.1")}, "b"},
      {"equal versions: later createdAt",
       {pkg("a", "0.1.0", "2026-03-01 10:00:00"), pkg("b", "v0.1", "2026-03-02 09:00:00")},
       "b"},
      {"equal versions, later createdAt first", {pkg("a", "0.1.0", "2026-03-02"), pkg("b", "0.1.0", "2026-03-01")}, "a"},
      {"complete equality: first stays", {pkg("a", "0.1.0", "x"), pkg("b", "0.1.0", "x")}, "a"},
  };
  for (const auto& c : cases) {
    auto chosen = pickLatest(c.list);
    if (!c.chosen) {
      EXPECT_FALSE(chosen) << c.what;
    } else {
      ASSERT_TRUE(chosen) << c.what;
      EXPECT_EQ(chosen->Key, c.chosen) << c.what;
    }
  }
}

TEST(DownloadName, PublishedNamesNeverSteerThePath) {
  struct Case {
    const char* name;
    const char* version;
    const char* file;
  };
  const Case cases[] = {
      {"panel update.zip", "0.2.0", "panel_update.zip"},
      {"assets", "0.2.0", "vrnl-src-0.2.0.zip"},
      {"PKG.ZIP", "1", "PKG.ZIP"},
      {"../../evil.zip", "1", "_.._evil.zip"},
      {"..\\..\\evil.zip", "1", "_.._evil.zip"},
      {"注入包.zip", "1", "___.zip"},
      {"a.zip", "1", "a.zip"},
      {"zip", "1", "vrnl-src-1.zip"},
      {"", "../1 beta", "vrnl-src-_1_beta.zip"},
  };
  for (const auto& c : cases) {
    cloud::Package p;
    p.Name = c.name;
    p.Version = c.version;
    EXPECT_EQ(downloadFileName(p), c.file) << c.name;
  }
  EXPECT_EQ(safeFileName("..."), "package.zip");
  EXPECT_EQ(safeFileName(""), "package.zip");
  EXPECT_EQ(safeFileName(".hidden.zip"), "hidden.zip");
}

}  // namespace
}  // namespace vn::packages
