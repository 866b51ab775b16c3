#include "tiling/tile_grid.h"

#include <gtest/gtest.h>

namespace vn::tiling {
namespace {

TEST(TileGridTest, RowsColumnsAndCellsForTypicalCounts) {
  struct Case {
    int n;
    ScreenRect work;
    int rows, cols;
    ScreenRect first, last;
  };
  const Case cases[] = {
      {1, {0, 0, 1920, 1040}, 1, 1, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
      {4, {0, 0, 1920, 1040}, 1, 4, {0, 0, 480, 1040}, {1440, 0, 1920, 1040}},
      // Six windows: 3×2 cells of 640×520, filled row by row.
      {6, {0, 0, 1920, 1040}, 2, 3, {0, 0, 640, 520}, {1280, 520, 1920, 1040}},
      // Nine windows: five columns, the last cell of the second row stays empty; the
      // remainder of 1000/5 and 801/2 is left unused.
      {9, {100, 40, 1101, 841}, 2, 5, {100, 40, 300, 440}, {700, 440, 900, 840}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Grid g = tileGrid(c.n, c.work);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cols, c.cols);
    ASSERT_EQ(g.cells.size(), static_cast<size_t>(c.n));
    EXPECT_EQ(g.cells.front(), c.first);
    EXPECT_EQ(g.cells.back(), c.last);
  }
}

TEST(TileGridTest, NoWindowsNoCells) {
  for (int n : {0, -3}) {
    const Grid g = tileGrid(n, {0, 0, 1920, 1080});
    EXPECT_TRUE(g.cells.empty());
    EXPECT_EQ(g.rows, 0);
  }
}

}  // namespace
}  // namespace vn::tiling
