#include "packages/package_file.h"

#include <array>
#include <cerrno>
#include <fstream>

#include "base/os_error.h"
#include "base/strings.h"

namespace vn::packages {

Result<Sha256Digest> verifyPackageFile(const std::filesystem::path& file, const cloud::Package& package) {
  const std::string published(trimSpace(package.SHA256));
  if (published.empty()) return fail("服务器未提供 sha256，拒绝安装");
  if (package.Size < 1) return fail("服务器未提供包大小，拒绝安装");
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return failWrap("读取下载文件失败", Error(ec.message()));
  if (static_cast<int64_t>(size) != package.Size) {
    return failf("包大小不符：下载 {} 字节，服务器声明 {} 字节", size, package.Size);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return failWrap("计算 sha256 失败", pathError("open", file.string(), errno));
  Sha256Hasher hasher;
  std::array<char, 64 * 1024> buffer;
  while (in) {
    in.read(buffer.data(), buffer.size());
    hasher.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
  }
  if (in.bad()) return failWrap("计算 sha256 失败", pathError("read", file.string(), errno));
  const Sha256Digest digest = hasher.finish();
  const std::string actual = hexEncode(digest);
  if (actual != toLowerAscii(published)) return failf("包 sha256 不符：下载 {}，服务器声明 {}", actual, published);
  return digest;
}

}  // namespace vn::packages
