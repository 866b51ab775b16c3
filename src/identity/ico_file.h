#pragma once
// The multi-size icon file made from an avatar: an ICO container whose six entries are PNG
// images of 16, 32, 48, 64, 128 and 256 pixels, in that order. Integers are little-endian; a
// 256-pixel entry stores 0 as its width and height, as the format requires.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "identity/picture.h"

namespace vn::identity {

inline constexpr std::array<int, 6> kIcoSizes{16, 32, 48, 64, 128, 256};

struct IcoEntry {
  int size = 0;     // pixels, square
  std::string png;  // the image as stored
};

// Decodes the picture (PNG or JPEG), resamples it to every icon size and writes the container.
Result<std::string> BuildICO(std::string_view raw);
// The container around ready PNG images, in the given order.
std::string writeIco(const std::vector<IcoEntry>& entries);
// The entries of an icon file written by writeIco (sizes as the directory states them, 0 read
// as 256). Refuses a directory that points outside the file.
Result<std::vector<IcoEntry>> readIco(std::string_view ico);

}  // namespace vn::identity
