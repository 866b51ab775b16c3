#pragma once
// Pictures that come from outside (avatars from cloud rows and game pages): PNG and JPEG only,
// and never larger than kMaxPictureSide in either direction. The size is read from the header
// and refused before a single pixel is decoded: the byte cap of a download does not bound what
// a small, well-compressed file decodes to.
#include <string>
#include <string_view>

#include "base/error.h"
#include "identity/picture.h"

namespace vn::identity {

inline constexpr int kMaxPictureSide = 4096;

Result<Picture> decodePicture(std::string_view bytes);
// PNG with straight alpha, as every icon entry is stored.
Result<std::string> encodePng(const Picture& picture);

}  // namespace vn::identity
