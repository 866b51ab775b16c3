#pragma once
// Release versions as the update server writes them: dotted decimal numbers with an optional
// leading "v" and a pre-release or build suffix that does not take part in comparisons.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vn::selfupdate {

// "v1.0.20" → {1, 0, 20}; "1.2-beta" → {1, 2}; none for "", "1..2", "1.x".
std::optional<std::vector<uint64_t>> parseVersion(std::string_view text);
// 1 when a is newer, -1 when older, 0 when equal or when either is not a version. Missing
// places count as 0, so 1.0.20 equals 1.0.20.0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace vn::selfupdate
