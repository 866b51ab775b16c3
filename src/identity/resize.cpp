/*
 * Resamples a premultiplied picture to an exact size, without keeping its proportions. resizeImage
 * allocates the target and hands it to one of two samplers, which compute each target pixel from
 * the source alone and treat alpha like the colour channels.
 */
#include "identity/resize.h"

#include <algorithm>
#include <cmath>

namespace vn::identity {

namespace {

void bilinear(const Picture& src, Picture& dst) {
  const double sw = src.width, sh = src.height;
  for (int y = 0; y < dst.height; ++y) {
    // Maps the centre of a target row to source rows: growing 2 rows to 4 gives -0.25, 0.25, 0.75
    // and 1.25. At -0.25 the floor is -1, and clamping turns both neighbours into row 0, so the
    // edge row is repeated instead of read out of bounds.
    const double fy = (y + 0.5) * sh / dst.height - 0.5;
    const double y0f = std::floor(fy);
    const double wy = fy - y0f;
    const int y0 = std::clamp(static_cast<int>(y0f), 0, src.height - 1);
    const int y1 = std::clamp(static_cast<int>(y0f) + 1, 0, src.height - 1);
    for (int x = 0; x < dst.width; ++x) {
      const double fx = (x + 0.5) * sw / dst.width - 0.5;
      const double x0f = std::floor(fx);
      const double wx = fx - x0f;
      const int x0 = std::clamp(static_cast<int>(x0f), 0, src.width - 1);
      const int x1 = std::clamp(static_cast<int>(x0f) + 1, 0, src.width - 1);
      const uint8_t* p00 = src.at(x0, y0);
      const uint8_t* p10 = src.at(x1, y0);
      const uint8_t* p01 = src.at(x0, y1);
      const uint8_t* p11 = src.at(x1, y1);
      uint8_t* out = dst.at(x, y);
      for (int c = 0; c < 4; ++c) {
        const double top = (1 - wx) * p00[c] + wx * p10[c];
        const double bottom = (1 - wx) * p01[c] + wx * p11[c];
        out[c] = static_cast<uint8_t>(top * (1 - wy) + bottom * wy);
      }
    }
  }
}

void boxAverage(const Picture& src, Picture& dst) {
  const int64_t sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t y0 = y * sh / dh;
    // Neighbouring boxes share their bounds, so no row is skipped: 5 rows to 2 gives rows 0-1 and
    // 2-4. The max keeps a box at least one row tall, which keeps count above zero.
    const int64_t y1 = std::max((y + 1) * sh / dh, y0 + 1);
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t x0 = x * sw / dw;
      const int64_t x1 = std::max((x + 1) * sw / dw, x0 + 1);
      uint64_t sum[4] = {};
      for (int64_t sy = y0; sy < y1; ++sy) {
        for (int64_t sx = x0; sx < x1; ++sx) {
          const uint8_t* p = src.at(static_cast<int>(sx), static_cast<int>(sy));
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      const uint64_t count = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
      uint8_t* out = dst.at(static_cast<int>(x), static_cast<int>(y));
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(sum[c] / count);
    }
  }
}

}  // namespace

Picture resizeImage(const Picture& src, int width, int height) {
  Picture dst = Picture::blank(width, height);
  if (src.empty() || dst.empty()) return dst;
  // Past this test neither side grows. Equal sizes give boxes of one pixel, which copies the
  // picture unchanged.
  if (src.width < width || src.height < height) {
    bilinear(src, dst);
  } else {
    boxAverage(src, dst);
  }
  return dst;
}

}  // namespace vn::identity
