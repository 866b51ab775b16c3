#pragma once
// The sign-in status as the user interface sees it.
#include <nlohmann/json.hpp>

#include <string>

namespace vn::cloud {

struct SignInStatus {
  bool loggedIn = false;
  std::string username;       // the session's, else the remembered user record's
  std::string savedUsername;  // of the remembered password
  std::string lastUsername;   // the last signed-in name on the current server
  bool offline = false;       // the last refresh could not reach the service
  std::string serverUrl;

  bool operator==(const SignInStatus&) const = default;
};

// What the listener hears about: sign-in, user, remembered name, and offline while signed in.
inline bool statusChanged(const SignInStatus& before, const SignInStatus& after) {
  return before.loggedIn != after.loggedIn || before.username != after.username ||
         before.savedUsername != after.savedUsername || (after.loggedIn && before.offline != after.offline);
}

inline nlohmann::ordered_json toJson(const SignInStatus& s) {
  return {{"loggedIn", s.loggedIn},       {"username", s.username}, {"savedUsername", s.savedUsername},
          {"lastUsername", s.lastUsername}, {"offline", s.offline},   {"serverUrl", s.serverUrl}};
}

}  // namespace vn::cloud
