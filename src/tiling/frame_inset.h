#pragma once
// How far a window's visible frame lies from the rectangle the system moves. On Windows the
// window rectangle reaches past the visible frame (invisible resize borders), so a window is
// made larger than its cell; on X11 the window manager's frame lies outside the client window
// that is moved, so the client is made smaller than its cell. Either way the visible frame fills
// the cell exactly.
#include "tiling/screen_rect.h"

namespace vn::tiling {

struct Inset {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Inset&) const = default;
};

// Larger values are not a frame but a report to distrust: the bare cell is used then.
inline constexpr int kMaxInset = 64;

// Every side within 0 … kMaxInset.
bool plausible(const Inset& inset);
// The window rectangle whose visible frame is the cell (Windows).
ScreenRect growByInset(const ScreenRect& cell, const Inset& inset);
// The client rectangle whose frame is the cell (X11).
ScreenRect shrinkByInset(const ScreenRect& cell, const Inset& inset);
// The common part of two rectangles; empty (all zero) when they do not meet.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b);

}  // namespace vn::tiling
