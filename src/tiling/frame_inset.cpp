/*
 * Plain rectangle arithmetic between a cell, a window and its frame, without state or system
 * calls.
 */
#include "tiling/frame_inset.h"

#include <algorithm>

namespace vn::tiling {

bool plausible(const Inset& inset) {
  auto within = [](int v) { return v >= 0 && v <= kMaxInset; };
  return within(inset.left) && within(inset.top) && within(inset.right) && within(inset.bottom);
}

ScreenRect growByInset(const ScreenRect& cell, const Inset& inset) {
  // With 8 on the left and right, a cell from 0 to 960 becomes -8 to 968.
  return {cell.left - inset.left, cell.top - inset.top, cell.right + inset.right, cell.bottom + inset.bottom};
}

ScreenRect shrinkByInset(const ScreenRect& cell, const Inset& inset) {
  return {cell.left + inset.left, cell.top + inset.top, cell.right - inset.right, cell.bottom - inset.bottom};
}

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Rectangles that miss each other give crossed edges, which are replaced by zeros.
  return r.empty() ? ScreenRect{} : r;
}

}  // namespace vn::tiling
