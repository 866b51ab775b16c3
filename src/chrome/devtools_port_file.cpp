#include "chrome/devtools_port_file.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "chrome/utf8_path.h"
#include "platform/directory_changes.h"

namespace vn::chrome {

namespace fs = std::filesystem;

namespace {

// The port file is looked at whenever the profile folder changes; this bounds how late a
// browser that ended before reporting a port is noticed (and, should the folder not be
// watchable, how often the file is looked at).
constexpr auto kExitCheckInterval = std::chrono::milliseconds(50);
// A browser's last words in an error message; the whole output goes to the log.
constexpr size_t kLastWordsInError = 600;

std::optional<int> readPortFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parseDevToolsPortFile(text.str());
}

std::string lastWords(std::string_view output) {
  output = trimSpace(output);
  if (output.size() <= kLastWordsInError) return std::string(output);
  return "..." + std::string(output.substr(output.size() - kLastWordsInError));
}

}  // namespace

std::optional<int> parseDevToolsPortFile(std::string_view text) {
  size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::string_view portText = text.substr(0, newline);
  if (!startsWith(text.substr(newline + 1), "/devtools/browser/")) return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc{} || end != portText.data() + portText.size() || port <= 0 || port > 65535) return std::nullopt;
  return port;
}

Result<int> waitForDevToolsPort(platform::Process& browser, const fs::path& profile, std::chrono::milliseconds timeout) {
  const fs::path file = profile / kDevToolsPortFile;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Watched before the first look, so that a file written in between still wakes the wait.
  auto changes = platform::DirectoryChanges::watch(pathToUtf8(profile));
  for (;;) {
    if (auto port = readPortFile(file)) return *port;
    if (changes) (*changes)->waitFor(kExitCheckInterval);
    if (auto status = browser.waitFor(changes ? std::chrono::milliseconds(0) : kExitCheckInterval)) {
      // The port may have been reported just before the end: then the start did succeed, and
      // the end is the exit watcher's to report.
      if (auto port = readPortFile(file)) return *port;
      std::string how = status->success() ? "exit status 0" : status->describe();
      std::string words = lastWords(browser.stderrText());
      if (words.empty()) return failf("浏览器未打开调试端口就已退出（{}）", how);
      return failf("浏览器未打开调试端口就已退出（{}）: {}", how, words);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return failf("等待浏览器调试端口超时（{} 秒内未报告端口）",
                   std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    }
  }
}

}  // namespace vn::chrome
