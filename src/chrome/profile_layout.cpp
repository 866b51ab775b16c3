/*
 * Builds profile roots, tests whether a path lies below one, and judges lock targets, all on text.
 * Paths are compared element by element, so a sibling such as "chrome-profiles2" does not pass as
 * lying below "chrome-profiles". The one outside fact, whether a process lives, comes from the
 * caller's callback.
 */
#include "chrome/profile_layout.h"

#include <charconv>
#include <vector>

#include "base/strings.h"
#include "chrome/utf8_path.h"

namespace vn::chrome {

namespace {

std::vector<std::string> elementsOf(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& el : p.lexically_normal()) {
    std::string s = pathToUtf8(el);
    if (!s.empty()) out.push_back(std::move(s));  // a trailing separator yields an empty element
  }
  return out;
}

bool sameElement(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return toLowerAscii(a) == toLowerAscii(b);
#else
  return a == b;
#endif
}

}  // namespace

std::string profileRootIn(std::string_view dataDir, std::string_view kind) {
  return pathToUtf8(pathFromUtf8(dataDir) / (kind == "edge" ? "edge-profiles" : "chrome-profiles"));
}

std::optional<std::string> firstElementBelow(const std::filesystem::path& root, const std::filesystem::path& target) {
  auto r = elementsOf(root);
  auto t = elementsOf(target);
  // An equal count can at best be the root itself, and t[r.size()] below needs one element more.
  if (t.size() <= r.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i) {
    if (!sameElement(r[i], t[i])) return std::nullopt;
  }
  return t[r.size()];
}

bool singletonLockIsStale(std::string_view lockTarget, std::string_view localHost,
                          const std::function<bool(int)>& processAlive) {
  // Host names may contain "-"; the process id follows the last one.
  size_t dash = lockTarget.rfind('-');
  // "my-pc-4321" splits into host "my-pc" and process id 4321.
  if (dash == std::string_view::npos) return true;
  std::string_view host = lockTarget.substr(0, dash);
  std::string_view pidText = lockTarget.substr(dash + 1);
  int pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // from_chars stops at the first non-digit, so "12x" parses as 12 and only the end check rejects
  // it.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0) return true;
  // Must precede the liveness check: another host's process id says nothing about processes here.
  if (host != localHost) return true;
  return !processAlive(pid);
}

}  // namespace vn::chrome
