#pragma once
// A rectangle in screen coordinates (physical pixels; right and bottom exclusive).
#include <cstdint>

namespace vn::tiling {

struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return left >= right || top >= bottom; }
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace vn::tiling
