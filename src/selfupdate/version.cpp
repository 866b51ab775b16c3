#include "selfupdate/version.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace vn::selfupdate {

std::optional<std::vector<uint64_t>> parseVersion(std::string_view text) {
  std::string_view rest = trimSpace(text);
  if (rest.starts_with('v')) rest.remove_prefix(1);
  if (rest.starts_with('V')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("-+"));
  std::vector<uint64_t> numbers;
  for (const std::string& part : split(rest, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    uint64_t n = 0;
    if (std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc()) return std::nullopt;
    numbers.push_back(n);
  }
  return numbers;
}

int compareVersions(std::string_view a, std::string_view b) {
  const auto va = parseVersion(a);
  const auto vb = parseVersion(b);
  if (!va || !vb) return 0;
  for (size_t i = 0; i < std::max(va->size(), vb->size()); ++i) {
    const uint64_t x = i < va->size() ? (*va)[i] : 0;
    const uint64_t y = i < vb->size() ? (*vb)[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace vn::selfupdate
