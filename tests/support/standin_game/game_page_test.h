#pragma once
// A test with the stand-in game running and a headless browser page of its own, not yet on
// the game.
#include <gtest/gtest.h>

#include <memory>

#include "support/standin_game/game_page.h"
#include "support/standin_game/server.h"

namespace vn::standin {

class GamePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.start());
    auto opened = GamePage::open();
    ASSERT_TRUE(opened) << opened.error().message();
    page = std::move(*opened);
  }

  StandinGame game;
  std::unique_ptr<GamePage> page;
};

}  // namespace vn::standin
