#include "packages/package_choice.h"

#include "base/strings.h"
#include "packages/version.h"

namespace vn::packages {

std::optional<cloud::Package> pickLatest(const std::vector<cloud::Package>& packages) {
  const cloud::Package* best = nullptr;
  for (const auto& p : packages) {
    if (trimSpace(p.Version).empty()) continue;
    if (!best) {
      best = &p;
      continue;
    }
    const int order = compareVersions(p.Version, best->Version);
    if (order > 0 || (order == 0 && p.CreatedAt > best->CreatedAt)) best = &p;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string safeFileName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      // One "_" per character: the continuation bytes of a UTF-8 sequence add none.
      out.push_back('_');
    }
  }
  out.erase(0, out.find_first_not_of('.'));
  if (out.empty()) return "package.zip";
  return out;
}

std::string downloadFileName(const cloud::Package& package) {
  const std::string lower = toLowerAscii(package.Name);
  if (lower.size() > 3 && lower.ends_with(".zip")) return safeFileName(package.Name);
  return "vrnl-src-" + safeFileName(package.Version) + ".zip";
}

}  // namespace vn::packages
