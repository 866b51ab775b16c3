#pragma once
// The scripts the page bridge evaluates in or registers for an account's game page. Each one
// guards itself, so that the page's own state can only ever show up as an answer.
#include <cstdint>
#include <string>
#include <string_view>

namespace vn::pagebridge {

// Calls into the page's operations library: evaluates `expression` (the user interface's own
// call, inserted as it stands) and answers the JSON text of {ok: true, value} or
// {ok: false, error}, awaiting a promise. A library that is not there or not ready answers
// {ok: false, error: "操作库未加载"} without the expression being run. A syntax error in the
// expression makes the whole script fail to parse, which no guard inside it can catch.
std::string libEvalScript(std::string_view expression);

// true when window.__VN_LIB exists and its `ready` is truthy, false otherwise (never throws).
extern const std::string_view kLibReadyScript;

// What the desktop tells the page scripts: who is signed in, which cloud server, where the
// local intel gateway listens and with which key.
struct DesktopEnv {
  std::string gw;
  std::string key;
  std::string user;
  std::string server;
  int64_t at = 0;   // when it was built, Unix milliseconds
  int64_t seq = 0;  // rises with every environment built; the page keeps the highest it got
};

// The JSON text of the object window.__VN_DESKTOP receives: {v: 1, gw, key, user, server, at,
// seq}.
std::string desktopEnvJson(const DesktopEnv& env);

// Assigns window.__VN_DESKTOP and answers "1"; answers "0" and leaves it when the page already
// holds an environment with the same or a higher seq (pushes to a slow page can land out of
// order, and an older sign-in must not replace a newer one); "E:" and the reason on an
// exception. The values travel as a JSON string literal parsed in the page, so no text in them
// can end the script or the literal early.
std::string desktopEnvScript(const DesktopEnv& env);

}  // namespace vn::pagebridge
