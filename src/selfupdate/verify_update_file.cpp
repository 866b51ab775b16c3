#include "selfupdate/verify_update_file.h"

#include <cerrno>
#include <fstream>

#include "base/os_error.h"
#include "base/strings.h"
#include "base/utf8_path.h"

namespace vn::selfupdate {
namespace fs = std::filesystem;

Result<VerifiedFile> verifyUpdateFile(const fs::path& path, const UpdateResource& resource) {
  auto missing = [&](const std::error_code& ec) {
    return failWrap("更新包不存在", Error(fmt::format("stat {}: {}", pathToUtf8(path), ec.message())));
  };
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return missing(ec);
  if (!fs::exists(status)) return failWrap("更新包不存在", pathError("stat", pathToUtf8(path), ENOENT));
  if (!fs::is_regular_file(status)) return fail("更新包不是普通文件");
  const auto size = static_cast<int64_t>(fs::file_size(path, ec));
  if (ec) return missing(ec);
  if (resource.size > 0 && size != resource.size) {
    return failf("更新包大小不一致（本地 {}，服务器 {}）", size, resource.size);
  }
  const std::string expected(trimSpace(resource.sha256));
  if (expected.empty()) return fail("服务器未提供 sha256，拒绝使用更新包");

  std::ifstream in(path, std::ios::binary);
  if (!in) return failWrap("读取更新包失败", pathError("open", pathToUtf8(path), errno));
  Sha256Hasher hasher;
  std::string buffer(256 * 1024, '\0');
  int64_t hashed = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    hashed += in.gcount();
  }
  if (in.bad()) return failWrap("校验更新包失败", pathError("read", pathToUtf8(path), errno));
  // A file that grew or shrank while it was read is not the one whose size was checked.
  if (hashed != size) return failf("更新包大小不一致（本地 {}，服务器 {}）", hashed, resource.size > 0 ? resource.size : size);
  const Sha256Digest digest = hasher.finish();
  const std::string actual = hexEncode(digest);
  if (actual != toLowerAscii(expected)) return failf("更新包 sha256 不匹配（本地 {}，服务器 {}）", actual, expected);
  return VerifiedFile{digest, hashed};
}

}  // namespace vn::selfupdate
