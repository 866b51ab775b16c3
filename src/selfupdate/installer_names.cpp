#include "selfupdate/installer_names.h"

#include <algorithm>

#include "base/strings.h"
#include "cloud/url.h"
#include "selfupdate/version.h"

namespace vn::selfupdate {
namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of an address that names one ("ftp" of "ftp://x"), else empty: a relative
// reference such as "files/x.exe" or "/x.exe".
std::string schemeOf(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAsciiAlnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return valid ? toLowerAscii(scheme) : "";
}

}  // namespace

std::string InstallerPlatform::defaultInstallerName(std::string_view version) const {
  return "vn-desktop-setup-" + std::string(version) + extension;
}

std::string resourceBaseName(const UpdateResource& r) {
  std::string text(trimSpace(r.name));
  if (text.empty()) text = std::string(trimSpace(r.url));
  std::replace(text.begin(), text.end(), '\\', '/');
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return ".";
  if (text == "/") return "/";
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::optional<UpdateResource> pickInstaller(const std::vector<UpdateResource>& resources, std::string_view version,
                                            const InstallerPlatform& platform) {
  const std::string expected = toLowerAscii(platform.defaultInstallerName(version));
  for (const auto& r : resources) {
    if (toLowerAscii(resourceBaseName(r)) == expected) return r;
  }
  for (const auto& r : resources) {
    if (endsWith(toLowerAscii(resourceBaseName(r)), platform.extension)) return r;
  }
  return std::nullopt;
}

std::string safeInstallerName(std::string_view name, std::string_view version, const InstallerPlatform& platform) {
  UpdateResource named;
  named.name = std::string(name);
  std::string base = resourceBaseName(named);
  if (base.empty() || base == "." || base == "/" || base == ".." || !endsWith(toLowerAscii(base), platform.extension)) {
    base = platform.defaultInstallerName(version);
  }
  std::string out;
  for (size_t i = 0; i < base.size(); ++i) {
    const auto c = static_cast<unsigned char>(base[i]);
    if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('_');
    // One "_" per character: skip the continuation bytes of a multi-byte UTF-8 sequence.
    while (c >= 0xC0 && i + 1 < base.size() && (static_cast<unsigned char>(base[i + 1]) & 0xC0) == 0x80) ++i;
  }
  if (out.empty() || out == "." || out == "..") return platform.defaultInstallerName(version);
  return out;
}

std::string installerVersion(std::string_view fileName, const InstallerPlatform& platform) {
  const std::string name = toLowerAscii(trimSpace(fileName));
  if (!endsWith(name, platform.extension)) return "";
  const std::string_view stem = std::string_view(name).substr(0, name.size() - platform.extension.size());
  const size_t setup = stem.rfind("setup-");
  if (setup == std::string_view::npos) return "";
  const std::string version(stem.substr(setup + 6));
  return parseVersion(version) ? version : "";
}

Result<std::string> resolveResourceURL(std::string_view endpoint, std::string_view raw) {
  if (!cloud::parseUrl(endpoint)) return failf("版本接口地址不合法: {}", quote(endpoint));
  const std::string_view ref = trimSpace(raw);
  if (ref.empty()) return fail("安装包地址为空");
  // Refused before resolving, so that a scheme the URL parser does not know is named as such.
  if (std::string scheme = schemeOf(ref); !scheme.empty() && scheme != "http" && scheme != "https") {
    return failf("安装包地址协议不允许: {}", scheme);
  }
  auto resolved = cloud::resolveUrl(endpoint, ref);
  if (!resolved) return failWrap("安装包地址不合法", resolved.error());
  auto parts = cloud::parseUrl(*resolved);
  if (!parts) return fail("安装包地址缺少主机名");
  if (parts->scheme != "http" && parts->scheme != "https") return failf("安装包地址协议不允许: {}", parts->scheme);
  return *resolved;
}

}  // namespace vn::selfupdate
