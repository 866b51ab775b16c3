// The icon file's bytes: header, directory and PNG images as a taskbar reads them.
#include <gtest/gtest.h>

#include "identity/ico_file.h"
#include "identity/picture_codec.h"
#include "identity/picture_fixtures.h"

namespace vn::identity {
namespace {

using testing::jpegOf;
using testing::pngOf;
using testing::solid;

// Each byte goes through uint8_t first because char may be signed: a byte of 0xff would otherwise
// widen to 0xffffffff and swamp the rest. Both at and at + 1 must lie inside b.
uint32_t le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

TEST(IcoFile, HeaderDirectoryAndImagesLieWhereTheFormatSays) {
  auto ico = BuildICO(pngOf(solid(100, 100, 10, 200, 30)));
  ASSERT_TRUE(ico) << ico.error().message();
  const std::string& b = *ico;
  EXPECT_EQ(le16(b, 0), 0u);
  EXPECT_EQ(le16(b, 2), 1u);
  ASSERT_EQ(le16(b, 4), 6u);
  // A side is stored in one byte, so 256 appears as 0 here. The decoded picture is held against
  // kIcoSizes further down.
  const int expectedSide[] = {16, 32, 48, 64, 128, 0};
  // 6 header bytes plus 6 directory entries of 16 bytes each: the first image starts at 102.
  uint32_t nextOffset = 102;
  for (size_t i = 0; i < 6; ++i) {
    const size_t e = 6 + 16 * i;
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<uint8_t>(b[e]), expectedSide[i]);
    EXPECT_EQ(static_cast<uint8_t>(b[e + 1]), expectedSide[i]);
    EXPECT_EQ(b[e + 2], 0);
    EXPECT_EQ(b[e + 3], 0);
    EXPECT_EQ(le16(b, e + 4), 1u);
    EXPECT_EQ(le16(b, e + 6), 32u);
    const uint32_t size = le32(b, e + 8), offset = le32(b, e + 12);
    EXPECT_EQ(offset, nextOffset);
    // ASSERT, because substr throws when the offset lies beyond the end.
    ASSERT_LE(offset + size, b.size());
    auto image = decodePicture(b.substr(offset, size));
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->width, kIcoSizes[i]);
    EXPECT_EQ(image->height, kIcoSizes[i]);
    EXPECT_EQ(image->at(image->width / 2, image->height / 2)[1], 200);
    nextOffset = offset + size;
  }
  // The images lie back to back, and the last one ends exactly at the end of the file.
  EXPECT_EQ(nextOffset, b.size());
}

TEST(IcoFile, ReadsBackWhatItWroteAndRefusesADirectoryPointingOutside) {
  auto ico = BuildICO(jpegOf(40, 30));
  ASSERT_TRUE(ico) << ico.error().message();
  auto entries = readIco(*ico);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 6u);
  EXPECT_EQ(entries->back().size, 256);

  std::string broken = *ico;
  // The last entry starts at 6 + 80 = 86 and its offset field at 98. The field is little-endian,
  // so three 0xff bytes give at least 0xffffff.
  broken[6 + 16 * 5 + 12] = '\xff';  // last entry's offset far beyond the end
  broken[6 + 16 * 5 + 13] = '\xff';
  broken[6 + 16 * 5 + 14] = '\xff';
  EXPECT_FALSE(readIco(broken));
  EXPECT_FALSE(readIco("GIF89a"));
}

TEST(IcoFile, RefusesPicturesThatAreNotPngOrJpeg) {
  // The explicit lengths keep the embedded zero bytes, where a plain literal would end at the
  // first one.
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(20, '\0');
  const std::string webp = std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + std::string(24, '\0');
  for (const auto& [name, bytes] : {std::pair{"gif", gif}, {"webp", webp}, {"text", std::string("<html>")}}) {
    auto ico = BuildICO(bytes);
    ASSERT_FALSE(ico) << name;
    EXPECT_NE(ico.error().message().find("PNG"), std::string::npos) << ico.error().message();
  }
}

}  // namespace
}  // namespace vn::identity
