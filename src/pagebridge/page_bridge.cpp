#include "pagebridge/page_bridge.h"

#include "base/json_read.h"
#include "cdp/client.h"
#include "pagebridge/page_scripts.h"
#include "wsmon/commands.h"
#include "wsmon/monitor.h"

namespace vn::pagebridge {

using Json = nlohmann::ordered_json;

Result<std::string> PageBridge::LibEval(const std::string& id, const std::string& expression) const {
  auto client = pages_->pageOf(id).client;
  if (!client) return failf("账号未运行: {}", id);
  return client->EvaluateString(libEvalScript(expression));
}

bool PageBridge::LibReady(const std::string& id) const {
  auto client = pages_->pageOf(id).client;
  if (!client) return false;
  auto answer = client->EvaluateString(kLibReadyScript);
  return answer && *answer == "true";
}

Json PageBridge::WsStats(const std::string& id) const {
  auto monitor = pages_->pageOf(id).monitor;
  Json stats = Json::object();
  if (!monitor) return Json{{"total", 0}, {"stats", std::move(stats)}};
  for (const auto& [cmd, count] : monitor->Stats()) stats[wsmon::cmdDisplayName(cmd)] = count;
  return Json{{"total", monitor->Total()}, {"stats", std::move(stats)}};
}

Json PageBridge::WsRecent(const std::string& id, int n) const {
  auto monitor = pages_->pageOf(id).monitor;
  if (!monitor) return nullptr;
  Json frames = Json::array();
  for (const auto& f : monitor->Recent(n)) {
    Json frame{{"dir", f.Dir}, {"c", f.Cmd}, {"o", f.Seq}, {"l", f.Len}, {"at", f.At},
               {"name", std::string(wsmon::cmdIdName(f.Cmd))}};
    if (f.hasJSON()) {
      if (auto content = jsonread::parse<Json>(f.JSON)) frame["json"] = std::move(*content);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace vn::pagebridge
