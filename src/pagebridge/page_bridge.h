#pragma once
// The user interface's way into a running account's game page: calls into the page's
// operations library, whether that library is ready, and what the account's frame monitor has
// seen. Each call copies the page's handles under the sessions' lock and talks to the page
// after letting it go; any record with a client will do, whatever its state. Every operation
// may be called from several threads at once.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "base/error.h"
#include "sessions/page_lookup.h"

namespace vn::pagebridge {

class PageBridge {
 public:
  explicit PageBridge(std::shared_ptr<const sessions::PageLookup> pages) : pages_(std::move(pages)) {}

  // The JSON text of {ok: true, value} or {ok: false, error} from the page; "账号未运行: <id>"
  // without a page; the DevTools error unchanged when the evaluation itself fails.
  Result<std::string> LibEval(const std::string& id, const std::string& expression) const;
  // false without a page or when the page cannot answer.
  bool LibReady(const std::string& id) const;
  // {total, stats: {command name: inbound count}}; zero and empty without a frame monitor.
  nlohmann::ordered_json WsStats(const std::string& id) const;
  // The newest n frames, oldest first, as {dir, c, o, l, at, name[, json]}; null without a
  // frame monitor.
  nlohmann::ordered_json WsRecent(const std::string& id, int n) const;

 private:
  std::shared_ptr<const sessions::PageLookup> pages_;
};

}  // namespace vn::pagebridge
