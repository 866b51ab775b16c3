#pragma once
// Runs the real vn-desktop program and drives its page over the DevTools protocol the way a
// person uses it: clicks land on an element at its place in the window (and fail when
// something covers it), text is typed into the focused field. Shared by the end-to-end tests
// and the screenshot tool.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cdp/client.h"
#include "platform/process.h"
#include "support/x11/x11_windows.h"

namespace vn::app::e2e {

using Json = nlohmann::ordered_json;

int freePort();
// $VN_BUILD_DIR/app/vn-desktop; without the variable, the build tree this program runs from.
std::string programPath();
// Every daily process log of the data directory, concatenated.
std::string readDailyLogs(const std::string& dataDir);

// Polls until check() is true or the time is up; the result of a last check.
template <class F>
bool eventually(F check, std::chrono::milliseconds within = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

struct ProgramOptions {
  std::vector<std::string> args;
  std::string executable{};  // empty: programPath()
  int debugPort = 0;  // 0: no DevTools endpoint
  std::vector<std::pair<std::string, std::string>> env;  // added to this process's environment
};

// One running copy of the program; killed with everything it started unless it has ended.
class Program {
 public:
  explicit Program(const ProgramOptions& options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  explicit operator bool() const { return proc_ != nullptr; }
  platform::Process* operator->() { return proc_.get(); }
  int pid() const { return proc_ ? proc_->pid() : 0; }
  const std::string& startError() const { return startError_; }

 private:
  std::shared_ptr<platform::Process> proc_;
  std::string startError_;
};

// Removes the lock file and socket that a killed copy on this data directory left behind.
void removeInstanceLeftovers(const std::string& dataDir);

class Page {
 public:
  // The program's own page once the bridge shim is in place, with the observers installed
  // (toasts seen, events received).
  static Result<Page> connect(int port, std::chrono::seconds within = std::chrono::seconds(45));

  // Evaluates in the page (awaiting promises) and returns the JSON value (null for undefined).
  Result<Json> eval(const std::string& expression);
  // eval() repeated until its value is truthy.
  bool waitFor(const std::string& expression, std::chrono::milliseconds within = std::chrono::seconds(60));

  // A left click in the middle of the element that the expression yields (scrolled into view).
  Result<void> click(const std::string& element);
  // A left click at a point of the element, given as fractions of its width and height.
  Result<void> clickAt(const std::string& element, double xFraction, double yFraction);
  // Types into the element that has the focus.
  Result<void> type(const std::string& text);
  // Presses the mouse on one element, moves to the left or right part of another and lets go.
  Result<void> drag(const std::string& from, const std::string& to, bool toRightHalf);

  // Every toast text shown since connect(), oldest first.
  std::vector<std::string> toasts();
  // How often the page received the event since connect().
  int eventCount(const std::string& name);

  // The page as a PNG; with an element expression, only that element's box.
  Result<std::string> screenshotPng(const std::string& element = {});

  cdp::Client& client() { return *client_; }

 private:
  explicit Page(std::shared_ptr<cdp::Client> client) : client_(std::move(client)) {}
  Result<std::pair<double, double>> centreOf(const std::string& element, double xFraction, double yFraction = 0.5);
  Result<void> mouse(const char* type, double x, double y, int buttons);

  std::shared_ptr<cdp::Client> client_;
};

// Page-side helpers available to element expressions, e.g. "e2e.button('导入')". A card is
// named by its account's name or its uid.
//   e2e.button(text, root?)  a visible button whose text (or label) is `text`
//   e2e.card(key)            the card of the account
//   e2e.cardButton(key, t)   a visible button of that card
//   e2e.dialog(title?)       the open dialog (with that title); e2e.dialogs(title?) all of them
//   e2e.cardNames()          the names on the cards, in order
//   e2e.cardState(key)       the state text of that card ("在线", "未运行", "掉线", ...)
//   e2e.thumbnail(key)       the card's picture of its game page, once one is shown
//   e2e.colourAt(el, fx, fy) [r, g, b] of a shown picture (an img or a canvas) at a point
//                            given as fractions of its size
//   e2e.toasts, e2e.events   toasts shown and events received since connect()
// The text as a JavaScript string literal.
std::string quoteJs(const std::string& text);

// A running program with its page loaded and its main window found.
class Desktop {
 public:
  // display: the X display to show the window on (empty for $DISPLAY).
  // executable: the program file to run (empty for programPath()).
  static Result<std::unique_ptr<Desktop>> launch(const std::string& dataDir, const std::string& display = "",
                                                 std::vector<std::pair<std::string, std::string>> env = {},
                                                 const std::string& executable = "");

  Program& program() { return *program_; }
  Page& page() { return *page_; }
  x11::WindowId window() const { return window_; }
  const std::string& display() const { return display_; }

  bool viewable() const { return x11::isViewable(display_, window_); }
  // The line is in the program's daily logs.
  bool logged(const std::string& line) const;
  // What a window manager's close button does.
  Result<void> requestClose() const { return x11::requestClose(display_, window_); }
  // Closes the window and answers the page's question with the button `choice`.
  Result<void> closeAndChoose(const std::string& choice);
  // A data directory the page has not seen before opens with the release notes: read, closed.
  Result<void> dismissReleaseNotes();

 private:
  Desktop() = default;

  std::string dataDir_;
  std::string display_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<Page> page_;
  x11::WindowId window_ = 0;
};

}  // namespace vn::app::e2e
