#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace vn {
namespace {

// Encodes one code point as one to four bytes, with the lead byte marking the length and each
// later byte carrying 6 bits. U+3000 becomes E3 80 80. The value is not validated, so surrogates
// and values above U+10FFFF are up to the caller.
std::string utf8(char32_t r) {
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+0085 gives C2 85: 0x85 >> 6 is 2, and the low six bits are 5.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    // U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

TEST(TrimUnicodeSpace, RemovesEveryKindOfWhiteSpaceOnBothEnds) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                             0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  for (char32_t r : spaces) {
    std::string s = utf8(r);
    // Two in front and one behind show that trimming repeats at the start and works at both ends,
    // next to multi-byte text.
    EXPECT_EQ(trimUnicodeSpace(s + s + "凭证 a" + s), "凭证 a") << std::hex << static_cast<unsigned>(r);
    // The same character between x and y has to stay.
    EXPECT_EQ(trimUnicodeSpace(s + "x" + s + "y" + s + s), "x" + s + "y") << std::hex << static_cast<unsigned>(r);
    EXPECT_EQ(trimUnicodeSpace(s + s), "") << std::hex << static_cast<unsigned>(r);
  }
  // A pasted credential as it arrives from a chat window or a document.
  std::string pasted = utf8(0xFEFF) + utf8(0x3000) + " \t" + utf8(0xA0) + "czcsd2ViZ2FtZQ==" + utf8(0x85) + "\r\n" +
                       utf8(0x3000);
  EXPECT_EQ(trimUnicodeSpace(pasted), "czcsd2ViZ2FtZQ==");
}

// Trimming must compare whole sequences, not single bytes. U+4E05 is E4 B8 85 and ends in the byte
// that also ends U+0085, so cutting that byte would damage the text. The bytes C0 A0 would give a
// space if decoded loosely, but they are invalid and stay. Some literals are split because the 'a'
// after a hex escape would otherwise be read as another hex digit.
TEST(TrimUnicodeSpace, KeepsOtherCharactersAndNeverSplitsASequence) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"nothing to trim", "a b", "a b"},
      // Neighbours of white space that are not white space themselves.
      {"zero width space", utf8(0x200B) + "a" + utf8(0x200B), utf8(0x200B) + "a" + utf8(0x200B)},
      {"mongolian vowel separator", utf8(0x180E) + "a", utf8(0x180E) + "a"},
      {"ideographic comma", utf8(0x3001) + "a" + utf8(0x3001), utf8(0x3001) + "a" + utf8(0x3001)},
      {"U+1FFF and U+200B", utf8(0x1FFF) + utf8(0x200B), utf8(0x1FFF) + utf8(0x200B)},
      // Characters whose last byte is the second byte of U+0085 or U+00A0.
      {"ends in 0x85", " " + utf8(0x4E05), utf8(0x4E05)},
      {"ends in 0xA0", utf8(0xE0) + " ", utf8(0xE0)},
      {"four-byte character", utf8(0x3000) + utf8(0x1F600) + utf8(0x3000), utf8(0x1F600)},
      // Invalid bytes are text, not white space: trimming stops at them.
      {"lone 0x85 and 0xA0", "\x85" "a\xA0", "\x85" "a\xA0"},
      {"invalid bytes stop the trimming", utf8(0x3000) + "\xFF" + utf8(0x3000) + "a" + utf8(0x3000) + "\xFF",
       "\xFF" + utf8(0x3000) + "a" + utf8(0x3000) + "\xFF"},
      {"cut sequence at the end", "a \xE3\x80", "a \xE3\x80"},
      {"stray continuation after a space", "a" + utf8(0x3000) + "\x80", "a" + utf8(0x3000) + "\x80"},
      {"overlong space", "\xC0\xA0" "a", "\xC0\xA0" "a"},
      {"surrogate", "a\xED\xA0\x80", "a\xED\xA0\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.text), c.want) << c.name;
}

TEST(TrimSpace, TrimsOnlyAsciiWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\n\r\v\fa b\f\v\r\n\t "), "a b");
  // The ideographic space stays here, which is the difference from trimUnicodeSpace.
  EXPECT_EQ(trimSpace(utf8(0x3000) + "a"), utf8(0x3000) + "a");
}

}  // namespace
}  // namespace vn

namespace vn {
namespace {

TEST(EscapeLineControls, WritesEveryLineBreakingCharacterAsItsEscape) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"wz1\n2027/01/05 00:00:00 [伪造] 作业完成", "wz1\\n2027/01/05 00:00:00 [伪造] 作业完成"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"next\xC2\x85line", "next\\u0085line"},
      {"line" + utf8(0x2028) + "para" + utf8(0x2029), "line\\u2028para\\u2029"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLineControls(c.in), c.out) << c.out;
}

TEST(EscapeLineControls, LeavesOrdinaryTextAsItIs) {
  for (const std::string text : {"", "[战区搜索] 作业 wz1 完成：40/40 窗口", R"(C:\Users\甲\AppData "quoted")",
                                 "emoji 😀 and nbsp\xC2\xA0", "invalid \xff\xfe bytes"}) {
    EXPECT_EQ(escapeLineControls(text), text);
  }
}

}  // namespace
}  // namespace vn
