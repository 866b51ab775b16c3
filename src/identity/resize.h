#pragma once
// The program's own resampler for icon pictures: box averaging when a picture shrinks (or keeps
// its size) in both directions, bilinear sampling at pixel centres when it grows in either.
// Works on premultiplied RGBA; results are truncated, never rounded.
#include "identity/picture.h"

namespace vn::identity {

// A width × height picture; transparent black when the source or the destination has no area.
Picture resizeImage(const Picture& src, int width, int height);

}  // namespace vn::identity
