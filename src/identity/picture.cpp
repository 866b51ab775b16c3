/*
 * Makes zeroed RGBA pictures and converts single channels between straight and premultiplied
 * alpha.
 */
#include "identity/picture.h"

namespace vn::identity {

Picture Picture::blank(int width, int height) {
  Picture p;
  if (width <= 0 || height <= 0) return p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return p;
}

uint8_t premultiply(uint8_t channel, uint8_t alpha) {
  // Times 0x101 repeats the byte in both halves of 16 bits: channel 200 with alpha 128 gives 51400
  // * 128 / 255 = 25800, and >> 8 leaves 100.
  uint32_t wide = channel * 0x101u;
  return static_cast<uint8_t>(wide * alpha / 0xff >> 8);
}

uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
  if (alpha == 0xff) return channel;
  if (alpha == 0) return 0;
  uint32_t wide = channel * 0x101u;
  uint32_t wideAlpha = alpha * 0x101u;
  // The largest product, 65535 * 65535, still fits in 32 bits. A channel above its alpha would
  // come out over 255, hence the clamp below.
  uint32_t straight = wide * 0xffffu / wideAlpha >> 8;
  return static_cast<uint8_t>(straight > 0xff ? 0xff : straight);
}

}  // namespace vn::identity
