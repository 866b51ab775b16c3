#pragma once
// Pictures for the icon tests: PNG and JPEG bytes made with the real encoders, and a way to
// claim another size in a JPEG's header than its data holds.
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "identity/picture.h"
#include "identity/picture_codec.h"

namespace vn::identity::testing {

// Straight-alpha RGBA pixels in, a Picture (premultiplied) out.
inline Picture pictureOf(int width, int height, const std::vector<uint8_t>& straightRgba) {
  Picture p = Picture::blank(width, height);
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    const uint8_t a = straightRgba[i + 3];
    for (size_t c = 0; c < 3; ++c) p.pixels[i + c] = premultiply(straightRgba[i + c], a);
    p.pixels[i + 3] = a;
  }
  return p;
}

inline Picture solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> px;
  for (int i = 0; i < width * height; ++i) px.insert(px.end(), {r, g, b, a});
  return pictureOf(width, height, px);
}

inline std::string pngOf(const Picture& p) { return encodePng(p).value(); }

// A grey JPEG of the given size.
inline std::string jpegOf(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 128);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

// The JPEG with its frame header (SOF0) claiming width × height; the data stays as it was.
inline std::string withJpegSize(std::string jpeg, int width, int height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) == 0xff && static_cast<uint8_t>(jpeg[i + 1]) == 0xc0) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xff);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xff);
      break;
    }
  }
  return jpeg;
}

// A 1×1 PNG whose IHDR claims width × height: a decoder that looked past the size would fail
// on missing pixel data instead.
inline std::string pngHeaderClaiming(uint32_t width, uint32_t height) {
  std::string png = pngOf(solid(1, 1, 0, 0, 0));
  std::string head = png.substr(0, 8 + 8 + 13 + 4);  // signature, IHDR length+type, body, CRC
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // The CRC covers type and body.
  uint32_t crc = 0xffffffffu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(head[i]);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  put(29, ~crc);
  return head + png.substr(head.size());
}

}  // namespace vn::identity::testing
