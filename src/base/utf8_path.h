#pragma once
// Paths travel through the program as UTF-8 text; std::filesystem on Windows would read a
// plain std::string in the local code page instead.
#include <filesystem>
#include <string>
#include <string_view>

namespace vn {

inline std::filesystem::path pathFromUtf8(std::string_view s) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

inline std::string pathToUtf8(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

}  // namespace vn
