#include "identity/linux/dress_keeper.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/last_catch.h"
#include "base/log.h"

namespace vn::identity::x11 {

struct DressKeeper::State {
  std::mutex mu;
  std::vector<std::pair<Window, Dress>> incoming;  // handed over to the thread
  int wake[2] = {-1, -1};                          // a byte on wake[1] ends the thread's poll
  std::unique_ptr<platform::x11::Connection> x;    // the thread's own
  std::unordered_map<Window, Dress> kept;          // the thread's own

  void run();
  void take();
  void handle(const XEvent& event);
};

DressKeeper& DressKeeper::instance() {
  static DressKeeper* keeper = new DressKeeper();  // immortal: its thread outlives main's objects
  return *keeper;
}

DressKeeper::DressKeeper() : state_(new State()) {
  state_->x = platform::x11::Connection::open();
  // A null x marks the keeper as disabled: no thread starts and keep returns at once.
  if (!state_->x || pipe(state_->wake) != 0) {
    state_->x.reset();
    return;
  }
  std::thread([s = state_] { s->run(); }).detach();
}

void DressKeeper::keep(Window w, Dress dress) {
  if (!state_->x) return;
  {
    std::lock_guard lk(state_->mu);
    state_->incoming.emplace_back(w, std::move(dress));
  }
  // Written after the push, so the thread woken by the byte finds the window in incoming.
  const char byte = 1;
  (void)!write(state_->wake[1], &byte, 1);
}

void DressKeeper::State::take() {
  std::vector<std::pair<Window, Dress>> arrived;
  {
    // Swapping keeps the lock short; the X calls below run without it and don't hold up keep.
    std::lock_guard lk(mu);
    arrived.swap(incoming);
  }
  for (auto& [w, dress] : arrived) {
    XSelectInput(x->display(), w, PropertyChangeMask | StructureNotifyMask);
    const bool gone = x->failed();
    if (gone) {
      kept.erase(w);
      continue;
    }
    // Something may have changed between the dressing and the subscription.
    if (!classHolds(*x, w, dress) || !iconHolds(*x, w, dress)) putOn(*x, w, dress);
    kept[w] = std::move(dress);
  }
}

void DressKeeper::State::handle(const XEvent& event) {
  if (event.type == DestroyNotify) {
    kept.erase(event.xdestroywindow.window);
    return;
  }
  if (event.type != PropertyNotify) return;
  auto it = kept.find(event.xproperty.window);
  if (it == kept.end()) return;
  const Atom changed = event.xproperty.atom;
  // putOn changes these properties itself and so causes events here too; comparing the values
  // stops an endless round of rewriting.
  const bool rewritten = (changed == XA_WM_CLASS && !classHolds(*x, it->first, it->second)) ||
                         (changed == x->atom("_NET_WM_ICON") && !iconHolds(*x, it->first, it->second));
  if (!rewritten) return;
  if (!putOn(*x, it->first, it->second)) {
    kept.erase(it);  // the window went away meanwhile
  }
}

void DressKeeper::State::run() {
  Display* d = x->display();
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake[0], POLLIN, 0}};
  for (;;) {
    guarded("窗口标识保持", [&] { take(); });
    while (!x->broken() && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      guarded("窗口标识保持", [&] { handle(event); });
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      (void)!read(wake[0], drain, sizeof drain);
    }
    if (x->broken() || (fds[0].revents & (POLLHUP | POLLERR))) {
      logf("[浏览器] 窗口标识的 X 连接已断开");
      return;
    }
  }
}

}  // namespace vn::identity::x11
