#include "app/startup_paths.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace vn::app {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }
// "C:" in front of a path is kept as it is.
size_t volumeLength(std::string_view p) { return p.size() >= 2 && p[1] == ':' ? 2 : 0; }
#else
constexpr char kSep = '/';
bool isSep(char c) { return c == '/'; }
size_t volumeLength(std::string_view) { return 0; }
#endif

bool isAbsolute(std::string_view p) {
  size_t v = volumeLength(p);
  return p.size() > v && isSep(p[v]);
}

// Absolute and clean, or empty when the working directory is unknown.
std::string absolutePath(const std::string& p) {
  if (isAbsolute(p)) return cleanPath(p);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  return cleanPath(cwd.string() + kSep + p);
}

std::string parentDir(const std::string& p) {
  auto slash = p.find_last_of(kSep);
  return slash == std::string::npos ? std::string(".") : slash == 0 ? p.substr(0, 1) : p.substr(0, slash);
}

// Lower case of the code points that occur in folder names with a case at all: ASCII, Latin-1,
// Latin Extended-A (pairs), Greek and Cyrillic capitals. Case folding is used on Windows
// only, whose own folding table these ranges follow.
char32_t lowerRune(char32_t r) {
  if ((r >= 'A' && r <= 'Z') || (r >= 0xC0 && r <= 0xDE && r != 0xD7) || (r >= 0x391 && r <= 0x3AB && r != 0x3A2) ||
      (r >= 0x410 && r <= 0x42F)) {
    return r + 32;
  }
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  if (r >= 0x100 && r <= 0x17F && r != 0x130 && r != 0x138) {
    bool oddCapitals = (r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E);
    if (oddCapitals ? (r % 2 == 1) : (r % 2 == 0 && r != 0x178)) return r + 1;
  }
  return r;
}

std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(lowerRune(c)));
      continue;
    }
    // Every capital lowerRune changes above ASCII is a two-byte sequence, and so is its
    // lower case; all other bytes pass through unchanged.
    bool twoByte = (c >> 5) == 0x6 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) >> 6) == 0x2;
    if (!twoByte) {
      out.push_back(s[i]);
      continue;
    }
    char32_t r = lowerRune(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    ++i;
  }
  return out;
}

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string dataDirOverride(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-data-dir" || a == "--data-dir") && i + 1 < args.size()) return args[i + 1];
    if (a.starts_with("-data-dir=")) return a.substr(10);
    if (a.starts_with("--data-dir=")) return a.substr(11);
  }
  return {};
}

std::string resolveDataDir(const std::string& override, const std::string& executablePath) {
  if (!override.empty()) {
    std::string abs = absolutePath(override);
    return abs.empty() ? override : abs;
  }
  if (!executablePath.empty()) {
    std::string exeDir = parentDir(executablePath);
    std::string beside = cleanPath(exeDir + kSep + "data");
    if (dirExists(beside)) return beside;
    std::string above = exeDir + kSep + ".." + kSep + "data";
    if (dirExists(above)) {
      if (std::string abs = absolutePath(above); !abs.empty()) return abs;
    }
  }
  std::string abs = absolutePath("data");
  return abs.empty() ? std::string("data") : abs;
}

std::string currentExecutablePath() {
  std::error_code ec;
#ifdef _WIN32
  return {};  // the Windows entry passes its own module path
#else
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
#endif
}

bool dirExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string cleanPath(std::string_view path) {
  size_t vol = volumeLength(path);
  std::string volume(path.substr(0, vol));
  path.remove_prefix(vol);
  bool rooted = !path.empty() && isSep(path[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSep(path[i])) ++i;
    size_t j = i;
    while (j < path.size() && !isSep(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // leading ".." of a relative path stays
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = volume;
  if (rooted) out.push_back(kSep);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back(kSep);
    out.append(parts[k]);
  }
  if (out.size() == volume.size()) out.push_back('.');
  return out;
}

std::string singleInstanceID(std::string_view dataDir, bool fold) {
  std::string key = cleanPath(dataDir);
  if (fold) key = foldCase(key);
  return fmt::format("vn-desktop-{:x}", fnv1a64(key));
}

}  // namespace vn::app
