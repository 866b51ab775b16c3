#include "app/desktop_driver.h"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/startup_paths.h"
#include "base/base64.h"
#include "base/context.h"
#include "cdp/discovery.h"

namespace vn::app::e2e {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// Limits a single evaluation. Polling looks at its own deadline only between evaluations, so a
// slow one can make a wait last longer than its `within`.
constexpr auto kCallTimeout = std::chrono::seconds(60);

// Installed once per page: finders for element expressions, and observers that keep what
// passes by (toasts vanish after a few seconds; events leave no trace in the page).
constexpr const char* kHelpers = R"JS((() => {
  if (window.e2e) return true;
  const visible = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const text = (el) => (el && el.textContent || '').trim();
  const e2e = {
    toasts: [],
    events: {},
    button(t, root) {
      return [...(root || document).querySelectorAll('button')]
        .find((b) => visible(b) && (text(b) === t || b.getAttribute('aria-label') === t)) || null;
    },
    card(key) {
      return [...document.querySelectorAll('.card[data-id]')].find((c) =>
        text(c.querySelector('.card-name')) === key || text(c.querySelector('.card-uid')) === 'UID ' + key) || null;
    },
    cardButton(name, t) {
      const c = e2e.card(name);
      return c ? e2e.button(t, c) : null;
    },
    dialogs(title) {
      return [...document.querySelectorAll('.dialog')].filter((d) => !title || text(d.querySelector('.dialog-title')) === title);
    },
    dialog(title) { return e2e.dialogs(title)[0] || null; },
    cardNames() { return [...document.querySelectorAll('.card[data-id] .card-name')].map(text); },
    thumbnail(key) {
      const t = e2e.card(key)?.querySelector('.card-thumb');
      const img = t && t.querySelector('img');
      return visible(t) && img.complete && img.naturalWidth > 0 ? t : null;
    },
    colourAt(el, fx, fy) {
      const source = el.tagName === 'IMG' ? el : el.querySelector('img, canvas') || el;
      const w = source.naturalWidth || source.width, h = source.naturalHeight || source.height;
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.drawImage(source, 0, 0);
      return [...g.getImageData(Math.min(w - 1, Math.floor(w * fx)), Math.min(h - 1, Math.floor(h * fy)), 1, 1).data.slice(0, 3)];
    },
    cardState(name) {
      const c = e2e.card(name);
      if (!c) return null;
      const badge = c.querySelector('.state');
      return visible(badge) ? text(badge) : text(c.querySelector('.pill'));
    },
  };
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (n.classList && n.classList.contains('toast')) e2e.toasts.push(text(n));
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
  for (const name of ['vn:close-requested', 'vn:shown', 'vn:accounts-changed', 'vn:session-closed', 'windowVisibility']) {
    e2e.events[name] = 0;
    window.vnEvents.on(name, () => { e2e.events[name]++; });
  }
  window.vnEvents.on('windowVisibility', (payload) => { e2e.shown = payload.shown; });
  window.e2e = e2e;
  return true;
})())JS";

}  // namespace

// Binding to port 0 makes the kernel choose a free loopback port, and getsockname reads back which
// one. The socket is closed before returning so that the program can listen on that port.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// An empty VN_BUILD_DIR counts as unset. Otherwise three steps up from this executable give the
// build tree: /b/tests/app/x becomes /b, and the result is /b/app/vn-desktop.
std::string programPath() {
  if (const char* build = std::getenv("VN_BUILD_DIR"); build && *build) return std::string(build) + "/app/vn-desktop";
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);  // <build>/tests/app/<program>
  return (self.parent_path().parent_path().parent_path() / "app" / "vn-desktop").string();
}

// A log directory that does not exist yet gives an empty string, because the error code turns the
// iterator into an end iterator. Files come in directory order, which need not be the order of
// their dates.
std::string readDailyLogs(const std::string& dataDir) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataDir + "/logs/desktop", ec)) {
    std::ifstream in(e.path());
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// A dumped JSON string brings its own double quotes and escapes, so the result goes into an
// expression without further quoting.
std::string quoteJs(const std::string& text) { return Json(text).dump(); }

// ---- Program ----

Program::Program(const ProgramOptions& options) {
  // The child inherits this process's environment; the variables are put back afterwards.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  auto put = [&](const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  };
  put("QTWEBENGINE_REMOTE_DEBUGGING",
      options.debugPort > 0 ? std::optional<std::string>(std::to_string(options.debugPort)) : std::nullopt);
  for (const auto& [name, value] : options.env) put(name, value);

  platform::SpawnRequest req;
  req.executable = options.executable.empty() ? programPath() : options.executable;
  req.args = options.args;
  req.captureStderr = true;
  req.dieWithProgram = true;
  auto p = platform::Process::start(req);

  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
  if (p) proc_ = *p;
  else startError_ = p.error().message();
}

// The process tree is killed only if the program is still running, but wait() is called in both
// cases. After a failed start there is nothing to do.
Program::~Program() {
  if (!proc_) return;
  if (!proc_->exited()) proc_->killTree();
  proc_->wait();
}

// Both names derive from the data directory's instance id. Errors are dropped because a program
// that ended normally may have left nothing. Call it once the program has ended, or a running copy
// loses its files.
void removeInstanceLeftovers(const std::string& dataDir) {
  std::string id = singleInstanceID(dataDir);
  std::error_code ec;
  fs::remove(fs::temp_directory_path() / (id + ".lock"), ec);
  fs::remove(fs::temp_directory_path() / id, ec);
}

// ---- Page ----

Result<Page> Page::connect(int port, std::chrono::seconds within) {
  // One deadline covers both phases: finding the page, then installing the helpers in whatever
  // time remains. If none remains, eventually() still makes one last check.
  auto deadline = steady_clock::now() + within;
  std::shared_ptr<cdp::Client> client;
  while (!client && steady_clock::now() < deadline) {
    // A failed listing is not an error here, as the program may not be listening yet; the loop
    // tries again after 200 ms.
    if (auto pages = cdp::ListPages(port)) {
      for (const auto& p : *pages) {
        if (p.Type != "page" || !p.URL.starts_with("qrc:/frontend/index.html")) continue;
        if (auto c = cdp::Dial(Context::withTimeout(std::chrono::seconds(5)), p.WebSocketDebuggerURL)) client = *c;
      }
    }
    if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!client) return failf("端口 {} 上没有程序的页面", port);
  Page page(client);
  // The helpers need the bridge shim (for events) and the page's body.
  bool ready = eventually(
      [&] {
        // The && chain stops early, so the helpers run only once the shim and the body exist.
        // Polling again is harmless, because the script returns true at once when window.e2e is
        // already there.
        auto r = page.eval("typeof window.vnApp === 'object' && !!document.body && " + std::string(kHelpers));
        return r && *r == true;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()));
  if (!ready) return fail("页面的桥接脚本没有就绪");
  return page;
}

// An empty reply becomes JSON null. Text that does not parse gives a discarded value instead of an
// exception, and that fails the type checks and comparisons callers make.
Result<Json> Page::eval(const std::string& expression) {
  auto raw = client_->Evaluate(Context::withTimeout(kCallTimeout), expression);
  if (!raw) return fail(raw.error());
  if (raw->empty()) return Json();
  return Json::parse(*raw, nullptr, false);
}

bool Page::waitFor(const std::string& expression, std::chrono::milliseconds within) {
  // The parentheses keep an expression such as a || b whole under the !!, which makes the result a
  // plain boolean. A failed evaluation counts as "not yet" and is tried again.
  return eventually(
      [&] {
        auto r = eval("!!(" + expression + ")");
        return r && *r == true;
      },
      within);
}

Result<std::pair<double, double>> Page::centreOf(const std::string& element, double xFraction, double yFraction) {
  const std::string probe = fmt::format(R"JS((() => {{
    const el = ({});
    if (!el) return {{ missing: true }};
    el.scrollIntoView({{ block: 'center', inline: 'center' }});
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return {{ hidden: true }};
    const x = r.left + r.width * {}, y = r.top + r.height * {};
    const hit = document.elementFromPoint(x, y);
    return {{ x, y, covered: !(hit && (hit === el || el.contains(hit))), by: hit ? hit.outerHTML.slice(0, 160) : '' }};
  }})())JS",
                                        element, xFraction, yFraction);
  // An element may still be on its way (a dialog opening, a toast sliding over it).
  Json last;
  bool ok = eventually(
      [&] {
        auto r = eval(probe);
        if (!r || !r->is_object()) return false;
        last = *r;
        return last.contains("x") && !last.value("covered", true);
      },
      std::chrono::seconds(30));
  if (!ok) {
    if (last.is_null() || last.contains("missing")) return failf("页面上找不到: {}", element);
    if (last.contains("hidden")) return failf("看不见: {}", element);
    return failf("{} 被遮住: {}", element, last.value("by", std::string()));
  }
  return std::pair<double, double>{last["x"].get<double>(), last["y"].get<double>()};
}

// `buttons` is the set held down after the event: 1 for the left button, 0 for none. A release
// therefore passes 0 but still names "left" as the button that changed.
Result<void> Page::mouse(const char* type, double x, double y, int buttons) {
  // A move with the button held says which button it is, or the page sees no drag.
  const bool move = std::string_view(type) == "mouseMoved";
  Json params{{"type", type}, {"x", x}, {"y", y}, {"buttons", buttons}, {"button", move && buttons == 0 ? "none" : "left"}};
  if (!move) params["clickCount"] = 1;
  auto r = client_->SendTimeout("Input.dispatchMouseEvent", params);
  if (!r) return fail(r.error());
  return {};
}

Result<void> Page::click(const std::string& element) { return clickAt(element, 0.5, 0.5); }

Result<void> Page::clickAt(const std::string& element, double xFraction, double yFraction) {
  auto at = centreOf(element, xFraction, yFraction);
  if (!at) return fail(at.error());
  auto [x, y] = *at;
  if (auto r = mouse("mouseMoved", x, y, 0); !r) return r;
  if (auto r = mouse("mousePressed", x, y, 1); !r) return r;
  // A click that ends the program (or its page) takes the connection with it before the
  // release is acknowledged.
  if (auto r = mouse("mouseReleased", x, y, 0); !r && !r.error().is(cdp::ErrNotConnected)) return r;
  return {};
}

// Inserts the whole text at once, without key events, into whatever has the focus. Callers click
// the field first.
Result<void> Page::type(const std::string& text) {
  auto r = client_->SendTimeout("Input.insertText", Json{{"text", text}});
  if (!r) return fail(r.error());
  return {};
}

// Starts a real drag with the mouse, catches its data, then plays enter, over and drop onto the
// target. `toRightHalf` picks the drop point at 0.8 of the target's width instead of 0.2.
Result<void> Page::drag(const std::string& from, const std::string& to, bool toRightHalf) {
  auto start = centreOf(from, 0.5);
  if (!start) return fail(start.error());
  // The browser hands a drag to the program's window system; intercepted, it comes back here
  // and is played into the page the way the window system would. Handlers stay registered,
  // so what they touch is shared, not on this stack.
  struct Intercepted {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Json> data;
  };
  auto seen = std::make_shared<Intercepted>();
  client_->On("Input.dragIntercepted", [seen](std::string_view params) {
    std::lock_guard lk(seen->mu);
    seen->data = Json::parse(params, nullptr, false)["data"];
    seen->cv.notify_all();
  });
  // Enabled only after the handler is registered, so that no intercepted drag can go unseen.
  if (auto r = client_->SendTimeout("Input.setInterceptDrags", Json{{"enabled", true}}); !r) return fail(r.error());
  auto [x0, y0] = *start;
  // A browser busy with other work now and then lets a gesture pass without starting a drag;
  // a person would let go and try again, and so does this.
  std::optional<Json> data;
  for (int attempt = 0; attempt < 3 && !data; ++attempt) {
    if (auto r = mouse("mouseMoved", x0, y0, 0); !r) return r;
    if (auto r = mouse("mousePressed", x0, y0, 1); !r) return r;
    // Small steps with the button held make the browser see a drag and not a click. The offsets
    // run from (4, 2) to (20, 10).
    for (int i = 1; i <= 5; ++i) {
      if (auto r = mouse("mouseMoved", x0 + 4 * i, y0 + 2 * i, 1); !r) return r;
    }
    std::unique_lock lk(seen->mu);
    // The predicate is checked under the lock before waiting, so a drag that was intercepted
    // during the moves is not missed.
    if (seen->cv.wait_for(lk, std::chrono::seconds(5), [&] { return seen->data.has_value(); })) {
      data = seen->data;
    } else {
      // The lock is given up before the next call waits for its reply, since the handler needs the
      // same mutex to store a late drag.
      lk.unlock();
      // Lets go where the last move ended, (20, 10) from the start, so that the next attempt
      // begins with the button up.
      if (auto r = mouse("mouseReleased", x0 + 20, y0 + 10, 0); !r) return r;
    }
  }
  if (!data) return fail("拖动没有开始");
  // Looked up only now because centreOf may scroll the page, which would have made the starting
  // point stale.
  auto end = centreOf(to, toRightHalf ? 0.8 : 0.2);
  if (!end) return fail(end.error());
  auto [x1, y1] = *end;
  for (const char* type : {"dragEnter", "dragOver", "drop"}) {
    Json params{{"type", type}, {"x", x1}, {"y", y1}, {"data", *data}};
    if (auto r = client_->SendTimeout("Input.dispatchDragEvent", params); !r) return fail(r.error());
  }
  if (auto r = mouse("mouseReleased", x1, y1, 0); !r) return r;
  (void)client_->SendTimeout("Input.setInterceptDrags", Json{{"enabled", false}});
  return {};
}

// A failed evaluation also gives an empty list, so an empty result alone does not prove that no
// toast was shown.
std::vector<std::string> Page::toasts() {
  auto r = eval("window.e2e.toasts");
  if (!r || !r->is_array()) return {};
  return r->get<std::vector<std::string>>();
}

// Returns -1 when the page could not be asked. Only the four events named in kHelpers are counted;
// another name gives 0 however often it is sent.
int Page::eventCount(const std::string& name) {
  auto r = eval("window.e2e.events[" + quoteJs(name) + "] || 0");
  return r && r->is_number() ? r->get<int>() : -1;
}

Result<std::string> Page::screenshotPng(const std::string& element) {
  Json params{{"format", "png"}};
  if (!element.empty()) {
    auto box = eval("(() => { const r = (" + element + ").getBoundingClientRect(); "
                    "return {x: r.left, y: r.top, width: r.width, height: r.height, scale: 1}; })()");
    if (!box) return fail(box.error());
    params["clip"] = *box;
  }
  auto raw = client_->SendTimeout("Page.captureScreenshot", params);
  if (!raw) return fail(raw.error());
  Json reply = Json::parse(*raw, nullptr, false);
  // A reply that did not parse ends up here too, because a discarded value contains no keys.
  if (!reply.contains("data")) return fail("截图没有数据");
  return base64::decode(reply["data"].get<std::string>());
}

}  // namespace vn::app::e2e

namespace vn::app::e2e {

// ---- Desktop ----

Result<std::unique_ptr<Desktop>> Desktop::launch(const std::string& dataDir, const std::string& display,
                                                 std::vector<std::pair<std::string, std::string>> env,
                                                 const std::string& executable) {
  std::unique_ptr<Desktop> d(new Desktop());
  d->dataDir_ = dataDir;
  d->display_ = display;
  if (!display.empty()) env.emplace_back("DISPLAY", display);
  const int port = freePort();
  d->program_ = std::make_unique<Program>(
      ProgramOptions{.args = {"--data-dir", dataDir}, .executable = executable, .debugPort = port, .env = env});
  if (!*d->program_) return failf("程序没有启动: {}", d->program_->startError());
  auto page = Page::connect(port);
  if (!page) return failf("{}\n{}", page.error().message(), d->program()->stderrText());
  d->page_ = std::make_unique<Page>(std::move(*page));
  const int pid = d->program_->pid();
  std::optional<x11::WindowId> window;
  if (!eventually([&] { return (window = x11::findTopLevel(display, pid, "Vornel")).has_value(); })) {
    return fail("没有标题为 Vornel 的窗口");
  }
  d->window_ = *window;
  // The program counts the page as loaded from here on (a close before that ends it).
  if (!eventually([&] { return d->logged("[tray] 托盘就绪"); })) return fail("页面加载完成的钩子没有运行");
  return d;
}

// Searches the text of the logs afresh on each call, so `line` may be just a part of a log line.
bool Desktop::logged(const std::string& line) const { return readDailyLogs(dataDir_).find(line) != std::string::npos; }

// Returns once the button is clicked, without waiting for what the choice causes. A caller that
// ends the program this way has to wait for the process itself. The button is looked up inside the
// dialog, so one with the same text elsewhere is not hit.
Result<void> Desktop::closeAndChoose(const std::string& choice) {
  if (auto r = requestClose(); !r) return r;
  const std::string dialog = "e2e.dialog('关闭窗口')";
  if (!page_->waitFor(dialog)) return fail("关闭窗口的对话框没有出现");
  return page_->click("e2e.button(" + quoteJs(choice) + ", " + dialog + ")");
}

Result<void> Desktop::dismissReleaseNotes() {
  const std::string dialog = "e2e.dialog('更新内容')";
  if (!page_->waitFor(dialog, std::chrono::seconds(60))) return fail("没有出现更新内容");
  if (auto r = page_->click("e2e.button('知道了', " + dialog + ")"); !r) return r;
  // Waits until the dialog is gone, because it could still cover the element that the caller
  // clicks next.
  if (!page_->waitFor("!" + dialog)) return fail("更新内容没有关上");
  return {};
}

}  // namespace vn::app::e2e
