#pragma once
#include "base/utf8_path.h"

namespace vn::chrome {

using vn::pathFromUtf8;
using vn::pathToUtf8;

}  // namespace vn::chrome
