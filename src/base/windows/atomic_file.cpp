#include "base/atomic_file.h"

#include <algorithm>

#include "base/random.h"
#include "base/windows/os_error_win.h"
#include "base/windows/win32.h"

namespace vn {

namespace {

using namespace win32;

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // Keeps the slash of a root: "C:\a.txt" gives "C:\", whereas "C:\d\a.txt" gives "C:\d".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool isDir(const std::string& path) {
  unsigned long a = GetFileAttributesW(widen(path).c_str());
  return a != kInvalidAttributes && (a & kAttributeDirectory);
}

// Windows refuses to replace a file while another replacement of it is under way, or while
// someone has it open without allowing deletion (a reader, a virus scanner): both pass within
// moments, so the rename is tried again for a while before it counts as failed.
unsigned long replaceFile(const std::string& from, const std::string& to) {
  constexpr int kAttempts = 200;
  constexpr unsigned long kPauseMs = 10;
  unsigned long code = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), kMoveReplaceExisting | kMoveWriteThrough)) return 0;
    code = GetLastError();
    if (code != kErrorAccessDenied && code != kErrorSharingViolation) return code;
    Sleep(kPauseMs);
  }
  return code;
}

}  // namespace

Result<void> makeDirs(const std::string& path, int) {
  if (isDir(path)) return {};
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  std::string parent = parentOf(trimmed);
  if (parent != trimmed && parent != "." && !isDir(parent)) {
    if (auto r = makeDirs(parent, 0); !r) return r;
  }
  if (!CreateDirectoryW(widen(trimmed).c_str(), nullptr)) {
    unsigned long code = GetLastError();
    if (isDir(trimmed)) return {};
    // A file where the folder should be: the same words as elsewhere, not "file exists".
    if (code == kErrorAlreadyExists || code == kErrorFileExists) return fail(Error("mkdir " + trimmed + ": not a directory"));
    return fail(fileError("mkdir", trimmed, code));
  }
  return {};
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options) {
  std::string dir = parentOf(path);
  if (options.createDir) {
    if (auto r = makeDirs(dir); !r) return r;
  }
  auto star = options.tempPattern.rfind('*');
  std::string prefix = star == std::string::npos ? options.tempPattern : options.tempPattern.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : options.tempPattern.substr(star + 1);
  std::string temp;
  void* h = kInvalidHandle;
  for (int attempt = 0; attempt < 10000 && h == kInvalidHandle; ++attempt) {
    temp = dir + "\\" + prefix + std::to_string(static_cast<uint32_t>(randomUint64())) + suffix;
    h = CreateFileW(widen(temp).c_str(), kGenericWrite, 0, nullptr, kCreateNew, kAttributeNormal, nullptr);
    if (h == kInvalidHandle) {
      unsigned long code = GetLastError();
      if (code != kErrorFileExists && code != kErrorAlreadyExists) return fail(fileError("open", temp, code));
    }
  }
  if (h == kInvalidHandle) return fail(fileError("open", temp, kErrorFileExists));
  auto abandon = [&](Error e) {
    DeleteFileW(widen(temp).c_str());
    return fail(std::move(e));
  };
  while (!bytes.empty()) {
    unsigned long chunk = static_cast<unsigned long>(std::min<size_t>(bytes.size(), 1u << 30)), written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) {
      unsigned long code = GetLastError();
      CloseHandle(h);
      return abandon(fileError("write", temp, code));
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(h)) {
    unsigned long code = GetLastError();
    CloseHandle(h);
    return abandon(fileError("sync", temp, code));
  }
  CloseHandle(h);
  if (unsigned long code = replaceFile(temp, path)) return abandon(fileError("rename", temp + " " + path, code));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  void* h = CreateFileW(widen(path).c_str(), kGenericRead, kShareRead | kShareWrite | kShareDelete, nullptr,
                        kOpenExisting, kAttributeNormal, nullptr);
  if (h == kInvalidHandle) return fail(win32::fileError("open", path, GetLastError()));
  std::string out;
  char buf[65536];
  while (true) {
    unsigned long got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      unsigned long code = GetLastError();
      CloseHandle(h);
      return fail(win32::fileError("read", path, code));
    }
    // A successful read of zero bytes means the end of the file.
    if (got == 0) break;
    out.append(buf, got);
  }
  CloseHandle(h);
  return out;
}

}  // namespace vn
