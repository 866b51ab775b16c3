/*
 * Builds the game's entry address from an origin, which an environment variable can override.
 */
#include "service/game_url.h"

#include <cstdlib>
#include <string>

#include "base/strings.h"

namespace vn::service {

// Origins ending in no slash, one slash or several give the same address.
std::string gameEntryURLFor(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  std::string url(origin);
  url += kGameEntryPath;
  url += '?';
  url += kGameEntryQuery;
  return url;
}

std::string gameEntryURL() {
  const char* configured = std::getenv(std::string(kGameOriginEnv).c_str());
  // An unset, empty or blank variable falls back to the default origin.
  std::string_view origin = configured ? trimSpace(configured) : std::string_view{};
  return gameEntryURLFor(origin.empty() ? kDefaultGameOrigin : origin);
}

}  // namespace vn::service
