#pragma once
// Laying out n windows over one work area: one row for up to four windows, two rows from five
// on, cells filled row by row from the top left. The remainder of an uneven division stays
// unused at the right and bottom.
#include <vector>

#include "tiling/screen_rect.h"

namespace vn::tiling {

struct Grid {
  std::vector<ScreenRect> cells;
  int rows = 0;
  int cols = 0;
};

Grid tileGrid(int n, const ScreenRect& work);

}  // namespace vn::tiling
