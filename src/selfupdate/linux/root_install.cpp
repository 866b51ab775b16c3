#include "selfupdate/linux/root_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/hash.h"
#include "base/strings.h"
#include "selfupdate/update_info.h"
#include "trust/signature.h"

extern char** environ;

namespace vn::selfupdate::rootinstall {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxSignatureChars = 128;
constexpr const char* kCopyName = "vn-desktop-update.deb";
constexpr const char* kRefusedText = "安装包与程序校验过的不一致，拒绝安装";

// Marks a failure that is the machine's rather than the package's, for the exit status.
struct WorkFolderFailure {};

bool allOf(std::string_view text, bool (*allowed)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isBase64(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '/' || c == '=';
}

Error osError(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, std::strerror(err))); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting what close() says (a write that failed late shows up here).
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// A folder only the helper's user (root) can enter, removed with the copy inside it.
class WorkFolder {
 public:
  static Result<std::unique_ptr<WorkFolder>> make(const fs::path& base) {
    std::string pattern = (base / "vn-desktop-update.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail(osError("mkdtemp " + pattern, errno));
    auto folder = std::unique_ptr<WorkFolder>(new WorkFolder(pattern));
    struct stat st {};
    // mkdtemp makes it 0700 and new; said again, so that nothing rests on the umask.
    if (::chmod(pattern.c_str(), 0700) != 0 || ::lstat(pattern.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      return fail(Error("工作目录权限不对: " + pattern));
    }
    return folder;
  }
  ~WorkFolder() {
    ::unlink(copy().c_str());
    ::rmdir(path_.c_str());
  }
  fs::path copy() const { return path_ / kCopyName; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Writes all of bytes, resuming after partial writes.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The caller's file, at most one byte more than announced, into the work folder. Its name is
// the caller's: it is opened without following a final symbolic link, and without blocking on
// a FIFO, and must be a regular file.
Result<void> copyPackage(const Request& request, const fs::path& copy) {
  Fd in(::open(request.package.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return fail(osError("打开安装包失败", errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(osError("读取安装包失败", errno));
  if (!S_ISREG(st.st_mode)) return fail("安装包不是普通文件");
  if (st.st_size != request.size) return fail(kRefusedText);
  Fd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(osError("创建安装包副本失败", errno));
  std::string buffer(256 * 1024, '\0');
  int64_t copied = 0;
  while (copied <= request.size) {
    const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), request.size + 1 - copied));
    const ssize_t n = ::read(in.get(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(osError("读取安装包失败", errno));
    if (n == 0) break;
    if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(n))) return fail(osError("写入安装包副本失败", errno));
    copied += n;
  }
  if (out.close() != 0) return fail(osError("写入安装包副本失败", errno));
  if (copied != request.size) return fail(kRefusedText);
  return {};
}

// The copy, which nobody but root can change any more, against what the program verified.
Result<void> verifyCopy(const Request& request, const fs::path& copy, const std::optional<trust::PublicKey>& key) {
  Fd in(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return fail(osError("读取安装包副本失败", errno));
  Sha256Hasher hasher;
  std::string buffer(256 * 1024, '\0');
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(osError("读取安装包副本失败", errno));
    if (n == 0) break;
    total += n;
    hasher.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  const Sha256Digest digest = hasher.finish();
  if (total != request.size || hexEncode(digest) != request.sha256) return fail(kRefusedText);
  return trust::checkSignature(key, digest, request.signature);
}

// The package tool with the copy's path, with exactly the given environment; its exit status
// (128 + the signal for one that was killed).
Result<int> runPackageTool(const Tools& tools, const fs::path& copy) {
  if (tools.packageTool.empty()) return fail("没有安装工具");
  std::vector<std::string> words = tools.packageTool;
  words.push_back(copy.string());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = tools.environment;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()); err != 0) {
    return fail(osError("启动 " + words.front() + " 失败", err));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(osError("等待安装工具失败", errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void report(std::string_view text) { std::fprintf(stderr, "vn-desktop-install-update: %.*s\n", static_cast<int>(text.size()), text.data()); }

}  // namespace

Result<Request> parseArguments(const std::vector<std::string>& args) {
  if (args.size() != 4) return failf("需要 4 个参数（安装包 大小 sha256 签名），收到 {} 个", args.size());
  Request r;
  const std::string& path = args[0];
  if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes || !endsWith(path, ".deb") ||
      path.find('\0') != std::string::npos) {
    return fail("安装包路径应为以 .deb 结尾的绝对路径");
  }
  r.package = path;
  const std::string& size = args[1];
  int64_t n = 0;
  if (!allOf(size, isDigit) || size.size() > 19 ||
      std::from_chars(size.data(), size.data() + size.size(), n).ec != std::errc() || n < 1 || n > kMaxInstallerBytes) {
    return failf("安装包大小应为 1 到 {} 之间的整数", kMaxInstallerBytes);
  }
  r.size = n;
  if (args[2].size() != 64 || !allOf(args[2], isLowerHex)) return fail("sha256 应为 64 位小写十六进制");
  r.sha256 = args[2];
  const std::string& signature = args[3];
  if (signature != "-") {
    if (signature.size() > kMaxSignatureChars || !allOf(signature, isBase64)) return fail("签名应为 base64 文本或 -");
    r.signature = signature;
  }
  return r;
}

Tools installedTools() {
  Tools tools;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    tools.signingKey = failf("找不到安装助手自身: {}", ec.message());
    return tools;
  }
  const fs::path programDir = self.parent_path().parent_path();
  struct stat st {};
  const fs::path keyFile = programDir / trust::kShippedSigningKeyFile;
  if (::lstat(keyFile.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)) {
    tools.signingKey = failf("签名公钥 {} 不是只有 root 能改的普通文件", keyFile.string());
    return tools;
  }
  tools.signingKey = trust::loadShippedSigningKey(programDir);
  return tools;
}

Result<int> installVerifiedCopy(const Request& request, const Tools& tools) {
  if (!tools.signingKey) return fail(tools.signingKey.error());
  auto folder = WorkFolder::make(tools.workBase);
  if (!folder) return fail(Error::withDetail("创建工作目录失败: " + folder.error().message(), WorkFolderFailure{}));
  const fs::path copy = (*folder)->copy();
  if (auto copied = copyPackage(request, copy); !copied) return fail(copied.error());
  if (auto verified = verifyCopy(request, copy, *tools.signingKey); !verified) return fail(verified.error());
  return runPackageTool(tools, copy);
}

int runHelper(const std::vector<std::string>& args, const Tools& tools) {
  auto request = parseArguments(args);
  if (!request) {
    report(request.error().message());
    return kBadArguments;
  }
  auto status = installVerifiedCopy(*request, tools);
  if (!status) {
    report(status.error().message());
    return status.error().detail<WorkFolderFailure>() ? kNoWorkFolder : kRefusedPackage;
  }
  return *status;
}

}  // namespace vn::selfupdate::rootinstall
