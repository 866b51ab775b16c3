#pragma once
// A decoded picture in the form the resampler works in: 8-bit RGBA with premultiplied alpha,
// row after row. Averaging premultiplied values keeps a transparent neighbour from darkening
// the colour at an edge.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vn::identity {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width × height × 4, premultiplied RGBA

  static Picture blank(int width, int height);
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* at(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// One 8-bit channel with straight alpha to premultiplied, and back, rounding as 16-bit colour
// arithmetic does (the value is widened to 16 bits, scaled, and narrowed again).
uint8_t premultiply(uint8_t channel, uint8_t alpha);
uint8_t unpremultiply(uint8_t channel, uint8_t alpha);

}  // namespace vn::identity
