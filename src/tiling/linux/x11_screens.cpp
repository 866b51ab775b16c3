/*
 * Turns raw X11 answers into the tiling's own types. The functions keep no state and read through
 * the connection they are given. Missing data becomes an empty optional or a usable default, so
 * callers need no X11 error handling for it.
 */
#include "tiling/linux/x11_screens.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <sstream>

namespace vn::tiling::x11 {

std::vector<Monitor> monitors(const platform::x11::Connection& x) {
  std::vector<Monitor> out;
  int count = 0;
  // True asks for active monitors only.
  if (XRRMonitorInfo* list = XRRGetMonitors(x.display(), x.root(), True, &count)) {
    for (int i = 0; i < count; ++i) {
      const auto& m = list[i];
      out.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
    }
    XRRFreeMonitors(list);
  }
  // Keeps the promise that the result is never empty, on which callers index.
  if (out.empty()) {
    Screen* screen = DefaultScreenOfDisplay(x.display());
    out.push_back({{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)}, true});
  }
  return out;
}

std::optional<ScreenRect> desktopWorkArea(const platform::x11::Connection& x) {
  auto areas = x.longs(x.root(), "_NET_WORKAREA", XA_CARDINAL);
  if (areas.size() < 4) return std::nullopt;
  size_t desktop = 0;
  // The property holds four values per desktop, so desktop 2 needs at least 12; with fewer, the
  // first desktop's area is used.
  if (auto current = x.cardinal(x.root(), "_NET_CURRENT_DESKTOP"); current && *current >= 0 &&
                                                                     areas.size() >= 4 * (static_cast<size_t>(*current) + 1)) {
    desktop = static_cast<size_t>(*current);
  }
  const long* a = areas.data() + 4 * desktop;
  // Published as x, y, width, height; converted to edges here.
  ScreenRect r{static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(a[0] + a[2]),
               static_cast<int32_t>(a[1] + a[3])};
  if (r.empty()) return std::nullopt;
  return r;
}

std::optional<Inset> frameExtents(const platform::x11::Connection& x, Window client) {
  auto e = x.longs(client, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
  if (e.size() < 4) return std::nullopt;
  // The property's order differs from Inset's, hence the swapped indices 2 and 1.
  return Inset{static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]), static_cast<int>(e[3])};
}

double xftDpiIn(const std::string& resources) {
  std::istringstream lines(resources);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Xft.dpi:")) continue;
    // Skips the 8 characters of the prefix; strtod itself passes over the tab or blanks that
    // follow.
    const char* value = line.c_str() + 8;
    char* end = nullptr;
    const double dpi = std::strtod(value, &end);
    // An unreadable or non-positive value does not end the search; a later line may still count.
    if (end != value && dpi > 0) return dpi;
  }
  return 0;
}

double xftScale(const platform::x11::Connection& x) {
  const char* resources = XResourceManagerString(x.display());
  const double dpi = resources ? xftDpiIn(resources) : 0;
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace vn::tiling::x11
