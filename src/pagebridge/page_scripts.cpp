#include "pagebridge/page_scripts.h"

#include <nlohmann/json.hpp>

namespace vn::pagebridge {

namespace {

// Invalid UTF-8 from outside must not stop the script from being built.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Shared by the answers of the library call: the text of an answer, also for a value that
// JSON cannot carry (a cycle, a BigInt), and the text of whatever was thrown.
constexpr std::string_view kLibEvalHead = R"JS((function () {
  function why(e) { return e && e.message ? String(e.message) : String(e); }
  function answer(ok, v) {
    try {
      return JSON.stringify(ok ? { ok: true, value: v === undefined ? null : v } : { ok: false, error: v });
    } catch (e) {
      return JSON.stringify({ ok: false, error: why(e) });
    }
  }
  try {
    var lib = window.__VN_LIB;
    if (!lib || !lib.ready) return answer(false, "操作库未加载");
    var result = (function () {
      return (
)JS";

constexpr std::string_view kLibEvalTail = R"JS(
      );
    })();
    if (result && typeof result.then === "function") {
      return Promise.resolve(result).then(
        function (v) { return answer(true, v); },
        function (e) { return answer(false, why(e)); });
    }
    return answer(true, result);
  } catch (e) {
    return answer(false, why(e));
  }
})())JS";

}  // namespace

const std::string_view kLibReadyScript =
    "(function(){try{var l=window.__VN_LIB;return !!(l&&l.ready);}catch(e){return false;}})()";

std::string libEvalScript(std::string_view expression) {
  std::string script;
  script.reserve(kLibEvalHead.size() + expression.size() + kLibEvalTail.size());
  script.append(kLibEvalHead).append(expression).append(kLibEvalTail);
  return script;
}

std::string desktopEnvJson(const DesktopEnv& env) {
  return jsonText(nlohmann::ordered_json{
      {"v", 1}, {"gw", env.gw}, {"key", env.key}, {"user", env.user}, {"server", env.server}, {"at", env.at},
      {"seq", env.seq}});
}

std::string desktopEnvScript(const DesktopEnv& env) {
  const std::string literal = jsonText(desktopEnvJson(env));
  return "(function(){try{var env=JSON.parse(" + literal +
         ");var held=window.__VN_DESKTOP;"
         "if(held&&typeof held.seq===\"number\"&&held.seq>=env.seq)return \"0\";"
         "window.__VN_DESKTOP=env;return \"1\";}catch(e){return \"E:\"+(e&&e.message?e.message:String(e));}})()";
}

}  // namespace vn::pagebridge
