#pragma once
// Tests that start accounts in-process point the asset search at the source tree's page
// scripts (ctest sets VN_SOURCE_DIR), whatever lies beside the test program.
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace vn::testsupport {

inline void useSourcePageScripts() {
  const char* source = std::getenv("VN_SOURCE_DIR");
  const std::string assets = std::string(source ? source : ".") + "/assets/";
  ::setenv("VN_LIB_JS", (assets + "lib.built.js").c_str(), 1);
  ::setenv("VN_PANEL_JS", (assets + "game-panel.js").c_str(), 1);
}

}  // namespace vn::testsupport
