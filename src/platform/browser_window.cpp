/*
 * Decides from a window's two class strings whether it belongs to a supported browser, by program
 * name or by the program's own class prefix.
 */
#include "platform/browser_window.h"

#include <array>
#include <cctype>
#include <string>

namespace vn::platform {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool isBrowserWindowClass(std::string_view instanceName, std::string_view className) {
  // Chromium names the instance after the program and, for a profile of its own, appends the
  // profile folder: "chromium (/path/to/profile)".
  static constexpr std::array<std::string_view, 6> kPrograms{"chromium",       "chromium-browser", "google-chrome",
                                                             "chrome",         "microsoft-edge",   "msedge"};
  static constexpr std::string_view kOwnIdentity = "Brimel.VN.";
  const std::string instance = lower(instanceName), cls = lower(className);
  for (auto program : kPrograms) {
    // The name must end at a space or hyphen: "chromium (/p)" has a space at index 8 and matches,
    // while "chromedriver" has 'd' after "chrome" and does not.
    const bool instanceMatches =
        instance == program || (instance.starts_with(program) && instance.size() > program.size() &&
                                (instance[program.size()] == ' ' || instance[program.size()] == '-'));
    if (instanceMatches || cls == program) return true;
  }
  // Tested on the original text, so case matters here.
  return className.starts_with(kOwnIdentity);
}

}  // namespace vn::platform
