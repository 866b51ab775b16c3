// Outside input reaching the icon builder: avatar pictures downloaded from addresses that cloud
// rows and game pages name, and icon files read back from the cache.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identity/ico_file.h"
#include "identity/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto entries = vn::identity::readIco(bytes)) {
    for (const auto& e : *entries) (void)vn::identity::decodePicture(e.png);
  }
  auto picture = vn::identity::decodePicture(bytes);
  if (!picture) return 0;
  // Nothing larger than the cap is ever decoded, and what is decoded is whole.
  if (picture->width > vn::identity::kMaxPictureSide || picture->height > vn::identity::kMaxPictureSide ||
      picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height * 4) {
    std::abort();
  }
  return 0;
}
