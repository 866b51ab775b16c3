#pragma once
// A JPEG picture in a data URL, decoded to RGB, for tests and benchmarks that look at what
// the browser drew.
#include <cstddef>
#include <cstdio>
// After the two above, which it needs and does not include.
#include <jpeglib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"

namespace vn::testsupport {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // The share of pixels within `tolerance` of the colour, inside the given fractions of the picture.
  double shareOf(int r, int g, int b, double x0, double y0, double x1, double y1, int tolerance = 40) const {
    int hits = 0, all = 0;
    for (int y = int(y0 * height); y < int(y1 * height); ++y)
      for (int x = int(x0 * width); x < int(x1 * width); ++x) {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        ++all;
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++hits;
      }
    return all ? double(hits) / all : 0;
  }
};

// A data:image/jpeg;base64 URL decoded to RGB.
inline std::optional<Picture> decodeJpegDataUrl(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  auto bytes = base64::decode(std::string_view(url).substr(prefix.size()));
  if (!bytes) return std::nullopt;
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Picture pic{int(info.output_width), int(info.output_height), {}};
  pic.rgb.resize(size_t(pic.width) * pic.height * 3);
  while (info.output_scanline < info.output_height) {
    unsigned char* row = &pic.rgb[size_t(info.output_scanline) * pic.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pic;
}

}  // namespace vn::testsupport
