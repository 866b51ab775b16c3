#include "base/last_catch.h"

#include "base/log.h"

namespace vn {

void logCaught(std::string_view what, std::string_view reason) noexcept {
  try {
    logf("[程序] {} 出错: {}", what, reason);
  } catch (...) {
    // Nothing is left to tell it to.
  }
}

}  // namespace vn
