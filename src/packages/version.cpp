#include "packages/version.h"

#include <algorithm>

#include "base/strings.h"

namespace vn::packages {
namespace {

// Digits beyond this are not read, so an absurdly long part cannot overflow.
constexpr int64_t kPartLimit = 1'073'741'824;

int64_t partValue(std::string_view part) {
  int64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > kPartLimit) break;
  }
  return value;
}

}  // namespace

std::vector<int64_t> parseVersion(std::string_view text) {
  text = trimSpace(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::vector<int64_t> parts;
  while (true) {
    const size_t dot = text.find('.');
    parts.push_back(partValue(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

int compareVersions(std::string_view a, std::string_view b) {
  const auto x = parseVersion(a), y = parseVersion(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace vn::packages
