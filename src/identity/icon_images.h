#pragma once
// The images of an icon file written by BuildICO, decoded, for systems that take icons as
// pixels rather than as a file (X11's _NET_WM_ICON).
#include <string>
#include <vector>

#include "base/error.h"
#include "identity/picture.h"

namespace vn::identity {

Result<std::vector<Picture>> loadIconImages(const std::string& icoPath);

// _NET_WM_ICON's layout: for each image its width, its height, then one 0xAARRGGBB value per
// pixel (straight alpha), row by row.
std::vector<uint32_t> netWmIcon(const std::vector<Picture>& images);

}  // namespace vn::identity
