// Decoding outside pictures with a size cap, and the resampler's two modes.
#include <gtest/gtest.h>

#include "identity/picture_codec.h"
#include "identity/picture_fixtures.h"
#include "identity/resize.h"

namespace vn::identity {
namespace {

using testing::pictureOf;
using testing::pngOf;
using testing::solid;

// Reads one channel row by row, left to right. The values are the stored ones, that is,
// premultiplied.
std::vector<int> channel(const Picture& p, int c) {
  std::vector<int> out;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) out.push_back(p.at(x, y)[c]);
  return out;
}

// Alpha is 255, so premultiplying leaves the greys unchanged and the tables can state them
// directly.
Picture row(std::vector<uint8_t> greys) {
  std::vector<uint8_t> px;
  for (auto g : greys) px.insert(px.end(), {g, g, g, 255});
  return pictureOf(static_cast<int>(greys.size()), 1, px);
}

TEST(Resize, TablesOfBoxAveragingAndBilinearSampling) {
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    int width;
    std::vector<int> expected;
  };
  // Shrinking takes whole source columns: 3 to 2 gives column 0 alone, then (10 + 21) / 2 = 15
  // with the half dropped. Growing samples at (x + 0.5) * source / target - 0.5: for 2 to 4 that
  // is -0.25, 0.25, 0.75 and 1.25, and the outer two are clamped to the edge pixels, giving 0, 25,
  // 75 and 100.
  const Case cases[] = {
      {"halving averages pairs, truncating", {0, 3, 10, 20}, 2, {1, 15}},
      {"uneven shrink: the second pixel covers two columns", {90, 10, 21}, 2, {90, 15}},
      {"same size copies", {7, 8, 9}, 3, {7, 8, 9}},
      {"doubling samples at pixel centres, edges clamped", {0, 100}, 4, {0, 25, 75, 100}},
      {"growing by 3/2", {0, 90}, 3, {0, 45, 90}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel(resizeImage(row(c.source), c.width, 1), 0), c.expected) << c.what;
  }
}

TEST(Resize, GrowingInOneDirectionOnlyStillSamplesBilinearly) {
  // 2×2 → 4×1: wider, so bilinear; the rows (0 and 200 from the top and bottom) blend by half.
  Picture src = pictureOf(2, 2, {0, 0, 0, 255, 0, 0, 0, 255, 200, 200, 200, 255, 200, 200, 200, 255});
  // The only target row has its centre at source row 0.5, halfway between 0 and 200.
  EXPECT_EQ(channel(resizeImage(src, 4, 1), 0), (std::vector<int>{100, 100, 100, 100}));
}

TEST(Resize, AveragesPremultipliedSoTransparentNeighboursDoNotDarkenColour) {
  // An opaque red pixel beside a fully transparent one, shrunk to one pixel and stored: red at
  // half opacity, not dark red.
  Picture src = pictureOf(2, 1, {255, 0, 0, 255, 0, 0, 0, 0});
  // Red and alpha both average to 255 / 2 = 127, and 127 over 127 is full red again. Averaging
  // straight colours would leave red at 127 under the same alpha.
  auto stored = decodePicture(pngOf(resizeImage(src, 1, 1)));
  ASSERT_TRUE(stored) << stored.error().message();
  const uint8_t* px = stored->at(0, 0);
  EXPECT_EQ(px[3], 127);
  EXPECT_EQ(unpremultiply(px[0], px[3]), 255);
  EXPECT_EQ(px[1], 0);
}

TEST(Resize, NoAreaGivesTransparentBlack) {
  // 4 × 4 pixels of 4 bytes make the 64 zeros. A target without width gives an empty picture
  // instead.
  EXPECT_TRUE(resizeImage(Picture{}, 4, 4).pixels == std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(resizeImage(solid(3, 3, 9, 9, 9), 0, 5).empty());
}

TEST(Premultiply, OpaqueKeepsTransparentDropsHalfHalves) {
  for (int c : {0, 1, 127, 128, 254, 255}) {
    EXPECT_EQ(premultiply(static_cast<uint8_t>(c), 255), c);
    EXPECT_EQ(unpremultiply(static_cast<uint8_t>(c), 255), c);
    EXPECT_EQ(premultiply(static_cast<uint8_t>(c), 0), 0);
  }
  // 200 * 128 / 255 is 100.4, stored as 100, and 100 * 255 / 128 is 199.2, read as 199. A round
  // trip at partial alpha can lose a step, so tests must not expect the original value back.
  EXPECT_EQ(premultiply(200, 128), 100);
  EXPECT_EQ(unpremultiply(100, 128), 199);
  EXPECT_EQ(unpremultiply(128, 128), 255);
}

TEST(DecodePicture, RefusesOversizePicturesFromTheirHeaderAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    bool tooLarge;
  };
  // The limit is 4096 on either side. The last case sits exactly on it, passes the size check and
  // then fails for its missing pixel data, so its message must not speak of size.
  const Case cases[] = {
      {"PNG 4097 wide", testing::pngHeaderClaiming(4097, 10), true},
      {"PNG 4097 high", testing::pngHeaderClaiming(10, 4097), true},
      {"PNG 60000 square", testing::pngHeaderClaiming(60000, 60000), true},
      {"JPEG 5000×5000 over 8×8 data", testing::withJpegSize(testing::jpegOf(8, 8), 5000, 5000), true},
      {"JPEG 4097 wide", testing::withJpegSize(testing::jpegOf(8, 8), 4097, 8), true},
      {"PNG 4096 square but cut short", testing::pngHeaderClaiming(4096, 4096), false},
  };
  for (const auto& c : cases) {
    auto decoded = decodePicture(c.bytes);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().message().find("图片太大") != std::string::npos, c.tooLarge)
        << c.what << ": " << decoded.error().message();
  }
}

TEST(DecodePicture, JpegIsOpaqueAndPngKeepsItsAlpha) {
  // 4096 wide is still accepted. JPEG carries no alpha, so the decoder has to fill in 255.
  auto jpeg = decodePicture(testing::jpegOf(4096, 2));
  ASSERT_TRUE(jpeg) << jpeg.error().message();
  EXPECT_EQ(jpeg->width, 4096);
  EXPECT_EQ(jpeg->at(4095, 1)[3], 255);
  auto png = decodePicture(pngOf(solid(2, 3, 200, 100, 50, 128)));
  ASSERT_TRUE(png) << png.error().message();
  EXPECT_EQ(png->height, 3);
  EXPECT_EQ(png->at(1, 2)[3], 128);
  // The PNG holds the straight colour 200, and decoding premultiplies it again.
  EXPECT_EQ(png->at(1, 2)[0], premultiply(200, 128));
}

}  // namespace
}  // namespace vn::identity
