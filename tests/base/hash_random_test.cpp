/*
 * Checks hashes against known digests and random helpers by shape and distinctness.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/hash.h"
#include "base/random.h"

namespace vn {
namespace {

TEST(Hash, KnownVectors) {
  // FIPS 180 examples.
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hash, IncrementalEqualsOneShotAndRestarts) {
  std::string data(10000, 'x');
  // Multiplying by 31 and keeping the low byte runs through all 256 byte values before repeating.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  Sha256Hasher h;
  // The pieces are uneven on purpose: twelve of 777 bytes, then 676, because substr stops at the
  // end.
  for (size_t i = 0; i < data.size(); i += 777) h.update(std::string_view(data).substr(i, 777));
  EXPECT_EQ(h.finishHex(), sha256Hex(data));
  // No reset is called, so finishing must leave the hasher ready for new input.
  h.update("abc");
  EXPECT_EQ(h.finish(), sha256("abc"));
}

TEST(Random, UUIDsAreVersion4AndDistinct) {
  // The fixed 4 is the version digit, and [89ab] holds the variant bits.
  std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = newUUIDv4();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Random, BytesHaveTheAskedLengthAndVary) {
  EXPECT_EQ(randomBytes(0).size(), 0u);
  std::string a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vn
