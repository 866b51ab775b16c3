#include "support/packages/package_fixture.h"

#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/hash.h"

namespace vn::testsupport {
namespace {

std::string filler(std::string_view marker, const std::string& tag) {
  std::string s = "/* " + tag + " */ " + std::string(marker) + "\n";
  s.resize(std::max<size_t>(2048, s.size()), ' ');
  return s;
}

}  // namespace

AssetSet assetSet(const std::string& injectVersion, const std::string& tag) {
  const std::string t = tag.empty() ? injectVersion : tag;
  AssetSet set{
      {"game-panel.js", filler("window.__VN_PANEL = true;", "panel " + t)},
      {"lib.built.js", filler("window.__VN_LIB = {ready: true};", "lib " + t)},
      {"tasks.json", "{\"tasks\": [], \"tag\": \"" + t + "\"}" + std::string(2048, ' ')},
  };
  resealManifest(set, injectVersion);
  return set;
}

void resealManifest(AssetSet& set, const std::string& injectVersion) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const char* name : {"game-panel.js", "lib.built.js", "tasks.json"}) files[name] = sha256Hex(set[name]);
  set["manifest.json"] =
      nlohmann::ordered_json{{"product", "vn-inject"}, {"version", injectVersion}, {"injectVersion", injectVersion}, {"files", files}}
          .dump(2);
}

void writeAssetDir(const std::filesystem::path& dir, const AssetSet& set) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, content] : set) std::ofstream(dir / name, std::ios::binary) << content;
}

namespace {
constexpr time_t kEntryTime = 1700000000;  // 2023-11-14
}  // namespace

std::string buildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) std::abort();
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!archive) std::abort();
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.directory) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the data when the archive is closed; the entries outlive that.
      zip_source_t* data = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
      if (!data) std::abort();
      index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) std::abort();
    // A fixed time stamp: the same entries always make the same bytes, and so the same digest.
    if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) != 0) std::abort();
    if (e.unixMode) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, *e.unixMode << 16);
    }
  }
  if (zip_close(archive) != 0) std::abort();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) std::abort();
  std::string bytes(stat.size, '\0');
  if (zip_source_read(target, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) std::abort();
  zip_source_close(target);
  zip_source_free(target);
  for (const auto& e : entries) {
    if (e.patchedName.empty()) continue;
    if (e.patchedName.size() != e.name.size()) std::abort();
    for (size_t at = bytes.find(e.name); at != std::string::npos; at = bytes.find(e.name, at + 1)) {
      bytes.replace(at, e.name.size(), e.patchedName);
    }
  }
  return bytes;
}

std::vector<ZipEntry> packageEntries(const AssetSet& set) {
  std::vector<ZipEntry> out;
  for (const char* name : {"game-panel.js", "lib.built.js", "tasks.json", "manifest.json"}) {
    out.push_back({.name = std::string("assets/") + name, .content = set.at(name)});
  }
  return out;
}

std::string buildPackage(const AssetSet& set) { return buildZip(packageEntries(set)); }

}  // namespace vn::testsupport
