#include "packages/package_zip.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "base/flush_to_disk.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "inject/assets.h"

namespace vn::packages {
namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using Entry = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;
using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

constexpr std::string_view kEntryPrefix = "assets/";
// Unix file type bits of a ZIP entry's external attributes (upper 16 bits).
constexpr uint32_t kTypeMask = 0170000, kTypeFile = 0100000, kTypeDir = 0040000;

Error zipError(zip_error_t* error) { return Error(zip_error_strerror(error)); }

const AllowedEntry* allowedEntry(std::string_view name) {
  for (const auto& e : kAllowedEntries)
    if (e.name == name) return &e;
  return nullptr;
}

// The Unix type of the entry; 0 when the archive was made elsewhere and says nothing.
uint32_t unixType(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
  if (system != ZIP_OPSYS_UNIX) return 0;
  return (attributes >> 16) & kTypeMask;
}

// Copies at most cap + 1 bytes, so that an entry larger than it claims is seen without
// filling the disk; the number of bytes written.
Result<uint64_t> copyEntry(zip_file_t* entry, FILE* out, uint64_t cap, const std::string& path) {
  std::array<char, 64 * 1024> buffer;
  uint64_t written = 0;
  while (written <= cap) {
    const uint64_t want = std::min<uint64_t>(buffer.size(), cap + 1 - written);
    const zip_int64_t got = zip_fread(entry, buffer.data(), want);
    if (got < 0) return fail(zipError(zip_file_get_error(entry)));
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
      return fail(pathError("write", path, errno));
    }
    written += static_cast<uint64_t>(got);
  }
  return written;
}

Result<void> extractEntries(zip_t* archive, const std::filesystem::path& target) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  constexpr size_t expected = std::size(kAllowedEntries);
  if (count != static_cast<zip_int64_t>(expected)) return failf("包内条目数 {}，与预期 {} 不符", count, expected);
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return fail(Error(fmt::format("mkdir {}: {}", target.string(), ec.message())));
  // What the archive declares, all of it, before anything is written: a bomb is refused
  // without touching the disk.
  uint64_t declared = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) declared += stat.size;
    if (declared > kMaxExtractedBytes) return fail("包解压后超过总大小上限");
  }
  std::set<std::string> seen;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    const std::string name = rawName ? rawName : "";
    if (name.find('\\') != std::string::npos || name.starts_with('/') || name.find("..") != std::string::npos) {
      return failf("包内出现非法条目名: {}", quote(name));
    }
    const AllowedEntry* allowed = allowedEntry(name);
    if (!allowed) return failf("包内出现未允许的条目: {}", quote(name));
    const uint32_t type = unixType(archive, i);
    if (name.ends_with('/') || type == kTypeDir) return failf("条目是目录: {}", quote(name));
    // A symbolic link (or device, pipe …) would make the output something other than a file.
    if (type != 0 && type != kTypeFile) return failf("条目不是普通文件: {}", quote(name));
    if (!seen.insert(name).second) return failf("包内条目重复: {}", quote(name));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
      if (stat.size > allowed->cap) return failf("条目 {} 超过大小上限", name);
      if (total + stat.size > kMaxExtractedBytes) return fail("包解压后超过总大小上限");
    }
    Entry entry(zip_fopen_index(archive, i, 0), &zip_fclose);
    if (!entry) return failWrap(fmt::format("打开条目 {} 失败", name), zipError(zip_get_error(archive)));
    const auto outPath = target / name.substr(kEntryPrefix.size());
    std::filesystem::create_directories(outPath.parent_path(), ec);
    File out(std::fopen(outPath.string().c_str(), "wb"), &std::fclose);
    if (!out) return failWrap(fmt::format("解压 {} 失败", name), pathError("open", outPath.string(), errno));
    auto written = copyEntry(entry.get(), out.get(), allowed->cap, outPath.string());
    if (!written) return failWrap(fmt::format("解压 {} 失败", name), written.error());
    // On disk before the folder is swapped in: after a power cut the new "assets" must not
    // be a folder of empty files.
    if (!flushToDisk(out.get())) return fail(pathError("write", outPath.string(), errno));
    if (std::fclose(out.release()) != 0) return fail(pathError("close", outPath.string(), errno));
    if (zip_fclose(entry.release()) != 0) return failWrap(fmt::format("解压 {} 失败", name), Error("CRC 校验失败"));
    if (*written > allowed->cap) return failf("条目 {} 超过大小上限", name);
    total += *written;
    if (total > kMaxExtractedBytes) return fail("包解压后超过总大小上限");
  }
  for (const auto& e : kAllowedEntries) {
    if (!seen.contains(std::string(e.name))) return failf("包内缺少 {}", e.name);
  }
  return {};
}

Result<void> checkExtracted(const std::filesystem::path& target, std::string_view publishedVersion) {
  auto manifest = inject::ReadManifest(target);
  if (!manifest) return fail(manifest.error());
  const std::string_view inside = trimSpace(manifest->InjectVersion), published = trimSpace(publishedVersion);
  if (inside != published) return failf("包内 injectVersion {} 与服务器声明的 {} 不一致", quote(inside), quote(published));
  if (auto r = inject::VerifyAssetsDir(target); !r) return failWrap("资源校验失败", r.error());
  return {};
}

Result<void> extractFrom(zip_source_t* source, const std::filesystem::path& target, std::string_view version) {
  zip_error_t error;
  zip_error_init(&error);
  Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
  if (!archive) {
    zip_source_free(source);
    Error cause = zipError(&error);
    zip_error_fini(&error);
    return failWrap("打开 zip 失败", cause);
  }
  zip_error_fini(&error);
  if (auto r = extractEntries(archive.get(), target); !r) return r;
  return checkExtracted(target, version);
}

// Opens the archive through makeSource (which reports its failure in the error it is given).
template <class MakeSource>
Result<void> extractWith(MakeSource makeSource, const std::filesystem::path& target, std::string_view publishedVersion) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = makeSource(&error);
  if (!source) {
    Error cause = zipError(&error);
    zip_error_fini(&error);
    return failWrap("打开 zip 失败", cause);
  }
  zip_error_fini(&error);
  return extractFrom(source, target, publishedVersion);
}

}  // namespace

Result<void> extractPackage(const std::filesystem::path& zipFile, const std::filesystem::path& target,
                            std::string_view publishedVersion) {
  const std::string name = zipFile.string();
  return extractWith([&](zip_error_t* error) { return zip_source_file_create(name.c_str(), 0, -1, error); }, target,
                     publishedVersion);
}

Result<void> extractPackageBytes(std::string_view zipBytes, const std::filesystem::path& target,
                                 std::string_view publishedVersion) {
  return extractWith(
      [&](zip_error_t* error) { return zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, error); },
      target, publishedVersion);
}

}  // namespace vn::packages
