// When the thumbnails ask the pages for pictures, counted in the DevTools commands they send.
#include "pageview/thumbnails.h"

#include <gtest/gtest.h>

#include "pageview/scripted_pages.h"

namespace vn::pageview {
namespace {

using testing::commandsOf;
using testing::ScriptedPages;
using namespace std::chrono_literals;

class ThumbnailsTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedPages> pages = std::make_shared<ScriptedPages>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Thumbnails thumbnails{pages, clock};
};

TEST_F(ThumbnailsTest, EveryRunningPageIsCapturedAtTheCardsWidthAtMostOnceEveryTwoSeconds) {
  auto& a = pages->add("a");
  auto& b = pages->add("b");
  auto pictures = thumbnails.get({"a", "b", "stopped"}, 200);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures["a"].image, "data:image/jpeg;base64,/9j/a");
  EXPECT_EQ(pictures["b"].image, "data:image/jpeg;base64,/9j/b");
  EXPECT_TRUE(pictures["a"].fresh);
  EXPECT_EQ(pictures["a"].takenAtMs, clock->nowUnixMs());
  auto shots = commandsOf(a, "Page.captureScreenshot");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]["params"]["format"], "jpeg");
  EXPECT_DOUBLE_EQ(shots[0]["params"]["clip"]["scale"].get<double>(), 0.2);  // 1000 CSS pixels onto 200

  clock->advance(1900ms);
  (void)thumbnails.get({"a", "b"}, 200);
  EXPECT_EQ(commandsOf(a, "Page.captureScreenshot").size(), 1u);
  clock->advance(100ms);
  (void)thumbnails.get({"a"}, 200);
  EXPECT_EQ(commandsOf(a, "Page.captureScreenshot").size(), 2u);
  EXPECT_EQ(commandsOf(b, "Page.captureScreenshot").size(), 1u);  // not asked for
}

TEST_F(ThumbnailsTest, NothingIsCapturedWhileTheWindowIsHiddenAndTheCachedPictureIsAnswered) {
  auto& a = pages->add("a");
  const int64_t first = thumbnails.get({"a"}, 200)["a"].takenAtMs;
  thumbnails.setWindowShown(false);
  for (int i = 0; i < 3; ++i) {
    clock->advance(5s);
    auto pictures = thumbnails.get({"a"}, 200);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures["a"].takenAtMs, first);
  }
  EXPECT_EQ(commandsOf(a, "Page.getLayoutMetrics").size(), 1u);
  EXPECT_EQ(commandsOf(a, "Page.captureScreenshot").size(), 1u);

  thumbnails.setWindowShown(true);
  EXPECT_GT(thumbnails.get({"a"}, 200)["a"].takenAtMs, first);
  EXPECT_EQ(commandsOf(a, "Page.captureScreenshot").size(), 2u);
}

TEST_F(ThumbnailsTest, APageThatDoesNotAnswerKeepsItsLastPictureMarkedNotFresh) {
  auto& a = pages->add("a");
  auto& b = pages->add("b");
  const auto before = thumbnails.get({"a", "b"}, 200);
  a.reject("Page.captureScreenshot", -32000, "Unable to capture screenshot");
  clock->advance(2s);
  auto after = thumbnails.get({"a", "b"}, 200);
  EXPECT_FALSE(after["a"].fresh);
  EXPECT_EQ(after["a"].takenAtMs, before.at("a").takenAtMs);
  EXPECT_EQ(after["a"].image, before.at("a").image);
  EXPECT_TRUE(after["b"].fresh);
  EXPECT_GT(after["b"].takenAtMs, before.at("b").takenAtMs);
  (void)b;

  // A stopped account's picture is gone: its next start shows its new page only.
  thumbnails.sessionClosed("a", sessions::CloseKind::UserStop, "");
  a.reject("Page.getLayoutMetrics", -32000, "gone");
  clock->advance(2s);
  EXPECT_FALSE(thumbnails.get({"a"}, 200).contains("a"));
}

TEST_F(ThumbnailsTest, APageThatNeverAnswersLeavesTheOthersTheirWholeTime) {
  pages->addSilent("silent");
  auto& b = pages->add("b");
  const auto started = std::chrono::steady_clock::now();
  auto pictures = thumbnails.get({"silent", "b"}, 200);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(pictures.contains("silent"));
  ASSERT_TRUE(pictures.contains("b"));
  EXPECT_TRUE(pictures["b"].fresh);
  EXPECT_EQ(commandsOf(b, "Page.captureScreenshot").size(), 1u);
  // At most one deadline for the sizes and one for the pictures.
  EXPECT_LT(took, 2 * kCaptureTimeout + 2s);
}

}  // namespace
}  // namespace vn::pageview
