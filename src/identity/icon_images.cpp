/*
 * Turns an icon file into raw pixels and packs those into a flat array of 32-bit values.
 * loadIconImages keeps the file's entry order, and a single entry that fails to decode fails the
 * whole load.
 */
#include "identity/icon_images.h"

#include "base/atomic_file.h"
#include "identity/ico_file.h"
#include "identity/picture_codec.h"

namespace vn::identity {

Result<std::vector<Picture>> loadIconImages(const std::string& icoPath) {
  auto bytes = readFile(icoPath);
  if (!bytes) return fail(bytes.error());
  auto entries = readIco(*bytes);
  if (!entries) return fail(entries.error());
  std::vector<Picture> images;
  for (const auto& entry : *entries) {
    auto picture = decodePicture(entry.png);
    if (!picture) return fail(picture.error());
    images.push_back(std::move(*picture));
  }
  return images;
}

std::vector<uint32_t> netWmIcon(const std::vector<Picture>& images) {
  std::vector<uint32_t> out;
  for (const auto& image : images) {
    out.push_back(static_cast<uint32_t>(image.width));
    out.push_back(static_cast<uint32_t>(image.height));
    // Pixels are four bytes, R, G, B, A, with colour premultiplied by alpha, which unpremultiply
    // undoes. Results 0x10, 0x20, 0x30 at alpha 255 pack to 0xFF102030.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      const uint8_t a = image.pixels[i + 3];
      const uint32_t r = unpremultiply(image.pixels[i], a), g = unpremultiply(image.pixels[i + 1], a),
                     b = unpremultiply(image.pixels[i + 2], a);
      out.push_back(static_cast<uint32_t>(a) << 24 | r << 16 | g << 8 | b);
    }
  }
  return out;
}

}  // namespace vn::identity
