#pragma once
// The stand-in game's page files, built into the program from page/ at build time.
#include <string_view>

namespace vn::standin {

struct PageFile {
  std::string_view contentType;
  std::string_view body;
};

// Nothing (empty contentType) when name is not one of the page files.
PageFile pageFile(std::string_view name);
// A small PNG served for every picture the page asks for.
std::string_view picturePng();

}  // namespace vn::standin
