#include "selfupdate/version.h"

#include <gtest/gtest.h>

namespace vn::selfupdate {
namespace {

TEST(VersionTest, ParsesDottedNumbersAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::vector<uint64_t>> want;
  };
  const Case cases[] = {
      {"v1.0.20", std::vector<uint64_t>{1, 0, 20}},
      {" V2.3 ", std::vector<uint64_t>{2, 3}},
      {"1.2-beta", std::vector<uint64_t>{1, 2}},
      {"1.0.21+build.7", std::vector<uint64_t>{1, 0, 21}},
      {"007", std::vector<uint64_t>{7}},
      {"1..2", std::nullopt},
      {"1.x", std::nullopt},
      {"1.", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"-rc1", std::nullopt},
      {"vv1", std::nullopt},
      {"1.99999999999999999999999", std::nullopt},  // does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.want) << c.text;
}

TEST(VersionTest, ComparesPlaceByPlaceWithMissingPlacesAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"1.0.20", "1.0.20.0", 0},  {"1.0.21-rc1", "1.0.20", 1}, {"1.0.9", "1.0.10", -1},
      {"v2", "1.99.99", 1},       {"abc", "1.0.20", 0},        {"1.0.20", "abc", 0},
      {"1.0.20.1", "1.0.20", 1},  {"1.0.0.0", "1", 0},         {"0.9", "1.0", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vn::selfupdate
