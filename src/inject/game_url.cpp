#include "inject/game_url.h"

#include <cstdlib>
#include <string>

#include "base/strings.h"

namespace vn::inject {

std::string gameEntryURLFor(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  std::string url(origin);
  url += kGameEntryPath;
  url += '?';
  url += kGameEntryQuery;
  return url;
}

std::string gameOrigin() {
  const char* configured = std::getenv(std::string(kGameOriginEnv).c_str());
  std::string_view origin = configured ? trimSpace(configured) : std::string_view{};
  return std::string(origin.empty() ? kDefaultGameOrigin : origin);
}

std::string gameEntryURL() { return gameEntryURLFor(gameOrigin()); }

}  // namespace vn::inject
