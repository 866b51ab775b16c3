/*
 * The script is a self-calling function, so its tick count and timer stay private to each
 * document. It polls every 500 ms until a scene other than Launch is current or tick 360 is
 * reached. The report needs tick 60 itself to find Launch; if no scene exists at that moment, none
 * is written later. Each probe in loginState has its own try, so one missing game module drops
 * only its own fields, and tokens are reported as booleans, not as text.
 */
#include "sessions/launch_watch_script.h"

namespace vn::sessions {

namespace {

// 500-ms ticks, 360 at most (3 minutes); the login state is described once, at tick 60.
constexpr std::string_view kScript = R"JS((function () {
  var MAX_TICKS = 360, REPORT_TICK = 60, tick = 0;
  var timer = setInterval(function () {
    tick++;
    if (tick >= MAX_TICKS) clearInterval(timer);
    try {
      var director = window.cc && window.cc.director;
      var scene = director && director.getScene && director.getScene();
      if (!scene) return;
      if (scene.name !== "Launch") {
        clearInterval(timer);
        console.log("[VN-LOGIN] 已进入 " + scene.name);
        return;
      }
      if (tick === REPORT_TICK) {
        console.log("[VN-LOGIN] ⚠️ 30 秒后仍在 Launch | " + JSON.stringify(loginState()) +
                    " | 按设计不干预（干预会导致创建游客角色）");
      }
    } catch (e) { /* the game is between states; the next tick looks again */ }
  }, 500);

  function loginState() {
    var state = {};
    try {
      var args = __require("LoginFlowOptions").LoginFlowArgs;
      var token = args && args.serverInfoToken;
      state.hasArgsToken = !!token && String(token).length > 20;
      state.serverId = args && args.serverId != null ? args.serverId : null;
    } catch (e) {}
    try {
      var global = __require("GlobalData").GLOBAL;
      state.hasGlobalToken = !!(global && global.token);
      state.gameIp = global && global.game_ip ? String(global.game_ip).slice(0, 40) : "";
    } catch (e) {}
    try {
      var net = __require("NetMgr").NET;
      state.onLogon = !!(net && net.onLogon);
    } catch (e) {}
    return state;
  }
})();
)JS";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view launchWatchScript() { return kScript; }

}  // namespace vn::sessions
