#pragma once
// Window tiling: every running account with a browser window, in the accounts' order, grouped
// by the monitor its window is on, laid out in a grid over that monitor's work area. A window
// the window system does not show us is moved through the DevTools protocol instead. Never
// fails as a whole: the result is a short sentence for the user, failures are counted in it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "tiling/screens.h"

namespace vn::cdp {
class Client;
}

namespace vn::tiling {

// One running account as the sessions component reports it (state "starting" or "online",
// with a DevTools client).
struct RunningAccount {
  std::string id;
  std::string label;  // profile folder name, else the id; names the account in log lines
  int order = 0;      // the account's place; unplaced accounts sort last
  bool headless = false;
  std::shared_ptr<cdp::Client> client;
};

class Tiler {
 public:
  using PlaceByDevTools = std::function<Result<void>(cdp::Client&, const ScreenRect& cell, double scale)>;

  struct Needs {
    // Collected under the sessions component's lock; everything after runs without it.
    std::function<std::vector<RunningAccount>()> running;
    // The process id of the account's live browser, 0 when none runs.
    std::function<int(const std::string& id)> browserPid;
    std::shared_ptr<Screens> screens;
    PlaceByDevTools placeByDevTools;  // default: placeWindowCDP
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  explicit Tiler(Needs needs);

  // "已排列 6 个窗口（3 列 × 2 行）" and the like; logged under "[排列]".
  std::string TileWindows();

 private:
  const Needs needs_;
};

}  // namespace vn::tiling
