/*
 * Computes equally sized cells from a count and a work area, with no window system involved.
 */
#include "tiling/tile_grid.h"

#include <cstddef>

namespace vn::tiling {

Grid tileGrid(int n, const ScreenRect& work) {
  Grid grid;
  // Returns before the divisions, which need at least one column.
  if (n <= 0) return grid;
  grid.rows = n <= 4 ? 1 : 2;
  // Rounds up: 5 windows in 2 rows give (5 + 1) / 2 = 3 columns.
  grid.cols = (n + grid.rows - 1) / grid.rows;
  const int32_t cellW = work.width() / grid.cols;
  const int32_t cellH = work.height() / grid.rows;
  grid.cells.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int32_t left = work.left + (i % grid.cols) * cellW;
    const int32_t top = work.top + (i / grid.cols) * cellH;
    grid.cells.push_back({left, top, left + cellW, top + cellH});
  }
  return grid;
}

}  // namespace vn::tiling
