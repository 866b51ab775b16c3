#pragma once
// The browser's plain-HTTP discovery endpoints on the loopback interface.
#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace vn::cdp {

// One target of /json/list.
struct PageInfo {
  std::string ID;
  std::string Type;
  std::string URL;
  std::string Title;
  std::string WebSocketDebuggerURL;
};

// The browser's targets. Errors: "查询页面列表失败: <cause>", or the body's decoding error.
Result<std::vector<PageInfo>> ListPages(int port);

// Polls /json/version until it answers 200. Error: "等待 Chrome 端口 <port> 超时".
Result<void> WaitForPort(int port, std::chrono::milliseconds timeout);

}  // namespace vn::cdp
