/*
 * Compares the project's base64 code with OpenSSL for the standard alphabet, and with a converted
 * form of that output for the unpadded URL alphabet. Tables of short inputs then fix what the
 * decoders must accept and refuse. In those tables a null expectation means that decoding has to
 * fail.
 */
#include "base/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace vn {
namespace {

// OpenSSL's encoder is the independent reference for the standard alphabet.
std::string opensslEncode(const std::string& in) {
  // Every started group of 3 bytes gives 4 characters, and one more byte takes the terminating
  // zero that EVP_EncodeBlock writes. For 4 input bytes that is 4 * 2 + 1 = 9, and the call
  // returns 8.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // The returned count leaves out the terminator, so this cuts it off.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Turns the reference text into the URL form by swapping two characters and dropping the padding:
// "+/8=" becomes "-_8".
std::string toURLAlphabetUnpadded(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

TEST(Base64, RoundTripsEveryLengthAgainstReference) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  // Consecutive lengths pass through each remainder modulo 3, which covers endings with zero, two
  // and one padding characters.
  for (size_t len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string reference = opensslEncode(bytes);
    ASSERT_EQ(base64::encode(bytes), reference) << len;
    auto back = base64::decode(reference);
    ASSERT_TRUE(back) << len << ": " << back.error().message();
    ASSERT_EQ(*back, bytes);

    std::string url = toURLAlphabetUnpadded(reference);
    ASSERT_EQ(base64::encodeRawURL(bytes), url);
    auto urlBack = base64::decodeRawURL(url);
    ASSERT_TRUE(urlBack) << len << ": " << urlBack.error().message();
    ASSERT_EQ(*urlBack, bytes);
  }
}

TEST(Base64, StandardDecodingIsStrictAboutAlphabetAndPadding) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: must fail
  } cases[] = {
      {"", ""},
      {"Zm9v", "foo"},
      {"Zm8=", "fo"},
      {"Zg==", "f"},
      {"Zm\r\n9v", "foo"},   // line breaks are skipped
      {"Zg=\n=", "f"},       // even inside the padding
      {"Zg", nullptr},       // padding missing
      {"Zm8", nullptr},
      {"Zg=", nullptr},      // half the padding
      {"Z===", nullptr},     // padding too early
      {"====", nullptr},
      {"Zm9v=", nullptr},    // padding after a full quantum
      {"Zg==Zg==", nullptr}, // data after the padding
      {"Zm8=x", nullptr},
      {"Zm9$", nullptr},     // outside the alphabet
      {"Zm9-", nullptr},     // URL alphabet is not standard
      {"Zm9v Zm9v", nullptr},
      {"Z", nullptr},
  };
  for (const auto& c : cases) {
    auto got = base64::decode(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      // The text after << is evaluated only when the expectation fails, so *got is read only if a
      // value is there.
      EXPECT_FALSE(got) << c.in << " decoded to " << *got;
    }
  }
}

// In this alphabet '-' is 62 and '_' is 63, so "-_-_" gives the bits 11111011 11111111 10111111,
// the bytes fb ff bf. A single leftover character carries just 6 bits, less than a byte, hence the
// failures for "Z" and "Zm9vZ".
TEST(Base64, RawURLDecodingRejectsPaddingAndStandardAlphabet) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"-_-_", "\xfb\xff\xbf"},
      {"Zg==", nullptr},
      {"+/+/", nullptr},
      {"Z", nullptr},
      {"Zm9vZ", nullptr},
  };
  for (const auto& c : cases) {
    auto got = base64::decodeRawURL(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in;
    }
  }
}

TEST(Base64, ErrorNamesTheOffendingByte) {
  // The position counts from zero: '$' follows the six characters "Zm9vYm".
  auto got = base64::decode("Zm9vYm$y");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "illegal base64 data at input byte 6");
}

TEST(Base64, DecodeIntoReusesTheBuffer) {
  std::string buf = "stale content that must go";
  ASSERT_TRUE(base64::decodeInto("Zm9v", buf));
  EXPECT_EQ(buf, "foo");
  // Three characters without their padding are refused here just as in decode.
  EXPECT_FALSE(base64::decodeInto("Zm9", buf));
}

}  // namespace
}  // namespace vn
