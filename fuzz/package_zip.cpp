// Outside input reaching the disk: injection package archives downloaded from the cloud
// service. Half the inputs are raw archives; the other half damage a valid package in place
// (bytes XORed in at an offset the input chooses), which reaches the entry checks and the
// extraction loop far more often than random bytes do.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "packages/package_zip.h"
#include "support/packages/package_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string& validPackage() {
  static const std::string bytes = vn::testsupport::buildPackage(vn::testsupport::assetSet("1.0.0"));
  return bytes;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vn-fuzz-zip-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return fs::path(pattern);
  }();
  return dir;
}

size_t filesUnder(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file()) std::abort();  // only plain files ever land
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive(reinterpret_cast<const char*>(data), size);
  if (size >= 3 && data[0] % 2 == 1) {
    archive = validPackage();
    const size_t offset = (static_cast<size_t>(data[1]) << 8 | data[2]) % archive.size();
    for (size_t i = 3; i < size && offset + i - 3 < archive.size(); ++i) archive[offset + i - 3] ^= static_cast<char>(data[i]);
  }
  const fs::path target = scratch() / "assets.new";
  std::error_code ec;
  fs::remove_all(target, ec);
  auto r = vn::packages::extractPackageBytes(archive, target, "1.0.0");
  // Nothing is ever written outside the target, and an accepted package is exactly the four files.
  for (const auto& e : fs::directory_iterator(scratch(), ec)) {
    if (e.path() != target) std::abort();
  }
  const size_t files = filesUnder(target);
  if (r && files != std::size(vn::packages::kAllowedEntries)) std::abort();
  if (files > std::size(vn::packages::kAllowedEntries)) std::abort();
  return 0;
}
