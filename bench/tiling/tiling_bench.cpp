// TileWindows over N browser-like windows on a private Xvfb display with openbox: the program's
// own CPU time (user + system, all its threads) and wall time per tiling, median of several
// runs, the windows scattered again before each run so that every run really moves them.
//
// The windows are plain X windows that look to the lookup exactly like a Chromium window
// (WM_CLASS "chromium (…)"/"Chromium", _NET_WM_PID, a title, a normal window type): thirty real
// browsers would measure the machine's memory, not the tiling.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback/scripted_devtools.h"
#include "support/x11/desktop_setup.h"
#include "support/x11/private_display.h"
#include "tiling/screens.h"
#include "tiling/tile_grid.h"
#include "tiling/tiler.h"

namespace {

using namespace vn;
using Clock = std::chrono::steady_clock;

constexpr int kFakePidBase = 3'000'000;  // above any real pid: no process of the machine is meant

// The total runs from process start, so callers subtract two readings. RUSAGE_SELF counts this
// process alone, which keeps the X server's and window manager's work out of the figure.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Requests are only queued here; the caller's XSync makes sure the server has handled them. Window
// i carries pid kFakePidBase + i, which ties it to account "acc-i" in main.
Window makeBrowserLikeWindow(Display* d, int index) {
  // The offsets stagger the windows: index 3 starts at (41, 35). The background brightens by 5 per
  // channel, without a carry between channels up to index 44 (32 + 5 * 44 = 252).
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 20 + index * 7, 20 + index * 5, 640, 480, 0, 0,
                                 0x202020 + static_cast<unsigned long>(index) * 0x050505);
  std::string instance = "chromium (/tmp/bench-profile-" + std::to_string(index) + ")";
  std::string cls = "Chromium";
  XClassHint hint{instance.data(), cls.data()};
  XSetClassHint(d, w, &hint);
  // Xlib reads format-32 property data as an array of long, even where long has 64 bits, so a
  // plain int would be too short here.
  long pid = kFakePidBase + index;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  std::string title = "账号 " + std::to_string(index + 1) + " - Chromium";
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&normal), 1);
  XSizeHints hints{};
  hints.flags = PWinGravity;
  // With static gravity a requested position means the client area itself, so adding a frame does
  // not shift it.
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(d, w, &hints);
  XMapWindow(d, w);
  return w;
}

// The window manager sets _NET_FRAME_EXTENTS as four numbers, one per side, so their presence
// shows that it has taken the window over. A missing property still returns Success, but with no
// data, hence the second test.
bool framed(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data) {
    ok = items == 4;
    XFree(data);
  }
  return ok;
}

// Takes a copy, so sorting leaves the caller's values in run order for the printout. An even count
// averages the middle two: 10, 40, 20, 30 gives 25. Needs at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 30, runs = 7;
  // Options are read in name and value pairs; a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--windows")) count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  auto display = x11::PrivateDisplay::start("1920x1080x24");
  if (!display) {
    std::fprintf(stderr, "%s\n", display.error().message().c_str());
    return 1;
  }
  // Set before the screens and the tiler are created, because neither is given a display name
  // below.
  setenv("DISPLAY", (*display)->name().c_str(), 1);
  auto wm = x11::startWindowManager((*display)->name());
  if (!wm) {
    std::fprintf(stderr, "%s\n", wm.error().message().c_str());
    return 1;
  }
  Display* d = XOpenDisplay((*display)->name().c_str());
  std::vector<Window> windows;
  for (int i = 0; i < count; ++i) windows.push_back(makeBrowserLikeWindow(d, i));
  XSync(d, False);
  const auto framedBy = Clock::now() + std::chrono::seconds(30);
  // Tiling starts only once every window has its frame, since the final check compares frame
  // rectangles. After 30 seconds the run gives up and reports how many got one.
  while (!std::all_of(windows.begin(), windows.end(), [&](Window w) { return framed(d, w); })) {
    if (Clock::now() > framedBy) {
      const auto done = std::count_if(windows.begin(), windows.end(), [&](Window w) { return framed(d, w); });
      std::fprintf(stderr, "the window manager framed %d of %d windows\n", static_cast<int>(done), count);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  auto client = testsupport::ScriptedDevtools::connect().first;
  int devtoolsPlacements = 0;
  // The callbacks hold references to count, client and devtoolsPlacements, so those must outlive
  // the tiler.
  tiling::Tiler tiler({.running =
                           [&] {
                             std::vector<tiling::RunningAccount> out;
                             for (int i = 0; i < count; ++i) {
                               // The digits after "acc-" are the window index, and browserPid
                               // reads them back: "acc-12" gives 3000012, the pid stored on window
                               // 12.
                               out.push_back({"acc-" + std::to_string(i), "acc-" + std::to_string(i), i + 1, false,
                                              client});
                             }
                             return out;
                           },
                       .browserPid = [](const std::string& id) { return kFakePidBase + std::stoi(id.substr(4)); },
                       .screens = tiling::nativeScreens(),
                       .placeByDevTools =
                           [&](cdp::Client&, const tiling::ScreenRect&, double) -> Result<void> {
                             // Refusing each request means a window can reach its cell only
                             // through the window system; the counter shows how often DevTools was
                             // tried.
                             ++devtoolsPlacements;
                             return fail("no DevTools here");
                           }});

  // The fixed seed repeats the same scatter from one execution to the next.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(0, 1200), size(300, 700);
  std::vector<double> walls, cpus;
  std::string result;
  for (int r = 0; r < runs; ++r) {
    for (Window w : windows) {
      // Halving y keeps it within 0 to 600. A window's right edge stays within 1200 + 700 = 1900
      // pixels, while its bottom can pass the screen's 1080.
      XMoveResizeWindow(d, w, pos(rng), pos(rng) / 2, static_cast<unsigned>(size(rng)), static_cast<unsigned>(size(rng)));
    }
    // XSync waits for the server, not for the window manager, which is a separate client; hence
    // the extra pause. Both come before the clocks are read and so stay out of the figures.
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window manager settles
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    result = tiler.TileWindows();
    walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall0).count());
    cpus.push_back((cpuSeconds() - cpu0) * 1000);
  }

  // The last tiling must have put every frame into its cell.
  const tiling::Grid grid = tiling::tileGrid(count, tiling::nativeScreens()->primaryWorkArea().rect);
  int landed = 0;
  // The window manager may still be applying moves after TileWindows returns, so the frames are
  // polled for up to 10 seconds.
  const auto settleBy = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < settleBy) {
    landed = 0;
    for (int i = 0; i < count; ++i) {
      // Window i must match cell i on all four edges exactly, so a correct grid filled in another
      // order does not count.
      auto frame = x11::visibleFrame((*display)->name(), windows[static_cast<size_t>(i)]);
      const auto& c = grid.cells[static_cast<size_t>(i)];
      if (frame && *frame == x11::Rect{c.left, c.top, c.right, c.bottom}) ++landed;
    }
    if (landed == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::printf("TileWindows over %d windows (openbox, Xvfb 1920x1080), %d runs\n", count, runs);
  std::printf("  result: %s\n", result.c_str());
  for (int r = 0; r < runs; ++r) std::printf("  run %d: wall %.1f ms, cpu %.1f ms\n", r + 1, walls[r], cpus[r]);
  std::printf("median: wall %.1f ms, cpu %.1f ms (goal: under 1000 ms)\n", median(walls), median(cpus));
  std::printf("frames in their cells after the last run: %d of %d; DevTools placements: %d\n", landed, count,
              devtoolsPlacements);
  XCloseDisplay(d);
  (*wm)->killTree();
  // Exit code 2 means a frame missed its cell, 1 that the setup failed. The time goal is only
  // printed and does not affect the code.
  return landed == count ? 0 : 2;
}
