// Thumbnails and the live view of a headless account running in real Chromium on the
// stand-in game: the picture shows the page, a press at a point of a frame lands at that
// point of the page, typed text arrives, and the screencast ends with the view or the account.
#include <atomic>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "cdp/client.h"
#include "pageview/live_views.h"
#include "pageview/thumbnails.h"
#include "support/desktop/standin_fixture.h"
#include "support/jpeg_picture.h"

namespace vn::pageview {
namespace {

using testing::StandinDesktopFixture;
using json = nlohmann::json;
using testsupport::decodeJpegDataUrl;
using namespace std::chrono_literals;

class RecordingListener : public LiveViewListener {
 public:
  void liveFrame(const LiveFrame& frame) override {
    std::lock_guard lk(mu);
    frames.push_back(frame);
  }
  void liveViewEnded(const std::string& id, const std::string& reason) override {
    std::lock_guard lk(mu);
    ended.push_back(id + " " + reason);
  }
  size_t frameCount() {
    std::lock_guard lk(mu);
    return frames.size();
  }
  LiveFrame last() {
    std::lock_guard lk(mu);
    return frames.back();
  }
  std::vector<std::string> allEnded() {
    std::lock_guard lk(mu);
    return ended;
  }

 private:
  std::mutex mu;
  std::vector<LiveFrame> frames;
  std::vector<std::string> ended;
};

class PageViewE2ETest : public StandinDesktopFixture {
 protected:
  void SetUp() override {
    StandinDesktopFixture::SetUp();
    if (HasFatalFailure()) return;
    id = importAccount(kUid);
    ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
    ASSERT_TRUE(bringOnline(id, kUid));
    client = desk->sessions().pageOf(id).client;
    ASSERT_TRUE(client);
    desk->liveViews().addListener(listener);
    // Every frame the browser sends, whoever listens.
    client->On("Page.screencastFrame", [count = framesSent](std::string_view) { ++*count; });
  }

  std::string evaluate(const std::string& expression) {
    auto value = client->EvaluateString(expression);
    EXPECT_TRUE(value) << expression << ": " << value.error().message();
    return value ? *value : std::string();
  }

  // Shows every frame at once, as a user interface that keeps up does.
  void showFramesAsTheyCome() {
    while (waitUntil([&] { return listener->frameCount() > shown; }, 100ms)) {
      auto frame = listener->last();
      shown = listener->frameCount();
      desk->liveViews().frameShown(id, frame.seq);
    }
  }

  static constexpr const char* kUid = "5201";
  std::string id;
  std::shared_ptr<cdp::Client> client;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::shared_ptr<std::atomic<int>> framesSent = std::make_shared<std::atomic<int>>(0);
  size_t shown = 0;
};

TEST_F(PageViewE2ETest, AThumbnailShowsTheGamePageAtTheCardsWidth) {
  auto pictures = desk->thumbnails().get({id}, 240);
  ASSERT_TRUE(pictures.contains(id));
  EXPECT_TRUE(pictures[id].fresh);
  auto pic = decodeJpegDataUrl(pictures[id].image);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 240);
  // The page's green block of 96 CSS pixels in its top right corner, on its dark background.
  const double width = std::stod(evaluate("String(innerWidth)"));
  const double height = std::stod(evaluate("String(innerHeight)"));
  EXPECT_NEAR(pic->height, 240 * height / width, 1);
  const double blockX = 96 / width, blockY = 96 / height;
  EXPECT_GT(pic->shareOf(0x00, 0xff, 0x00, 1 - blockX * 0.8, blockY * 0.2, 1 - blockX * 0.2, blockY * 0.8), 0.9);
  EXPECT_LT(pic->shareOf(0x00, 0xff, 0x00, 0, 0.5, 1, 1), 0.01);
  EXPECT_GT(pic->shareOf(0x1d, 0x27, 0x33, 0.02, 0.5, 0.7, 0.98), 0.8);

  // Hidden: the cached picture, nothing taken.
  desk->thumbnails().setWindowShown(false);
  clock->advance(5s);
  EXPECT_EQ(desk->thumbnails().get({id}, 240)[id].takenAtMs, pictures[id].takenAtMs);
}

TEST_F(PageViewE2ETest, APressInTheLiveViewLandsAtItsPointOfThePageAndTypedTextArrives) {
  auto size = desk->liveViews().open(id, 640, 480);
  ASSERT_TRUE(size) << size.error().message();
  ASSERT_TRUE(waitUntil([&] { return listener->frameCount() > 0; }, 10s));
  showFramesAsTheyCome();
  auto frame = listener->last();
  EXPECT_NEAR(frame.pageWidth, size->width, 1);
  EXPECT_TRUE(decodeJpegDataUrl(frame.image));

  for (const char* type : {"mousePressed", "mouseReleased"}) {
    auto done = desk->liveViews().input(
        id, json{{"kind", "mouse"}, {"type", type}, {"x", 0.25}, {"y", 0.75}, {"button", "left"}, {"clickCount", 1}});
    ASSERT_TRUE(done) << done.error().message();
  }
  auto presses = json::parse(evaluate("JSON.stringify(window.__standinPresses)"));
  ASSERT_EQ(presses.size(), 1u) << presses.dump();
  EXPECT_NEAR(presses[0]["x"].get<double>(), 0.25 * size->width, 1.5);
  EXPECT_NEAR(presses[0]["y"].get<double>(), 0.75 * size->height, 1.5);

  evaluate("document.getElementById('typing').focus()");
  for (const char* type : {"keyDown", "keyUp"}) {
    json key = {{"kind", "key"}, {"type", type}, {"key", "a"}, {"code", "KeyA"}, {"windowsVirtualKeyCode", 65}};
    if (std::string(type) == "keyDown") key["text"] = "a";
    ASSERT_TRUE(desk->liveViews().input(id, key));
  }
  ASSERT_TRUE(desk->liveViews().input(id, json{{"kind", "text"}, {"text", "你好"}}));
  EXPECT_EQ(evaluate("document.getElementById('typing').value"), "a你好");
}

TEST_F(PageViewE2ETest, TheScreencastEndsWhenTheViewClosesAndWhenTheAccountStops) {
  ASSERT_TRUE(desk->liveViews().open(id, 640, 480));
  ASSERT_TRUE(waitUntil([&] { return listener->frameCount() > 0; }, 10s));
  desk->liveViews().close(id);
  EXPECT_FALSE(desk->liveViews().viewing(id));
  // The page changes twice; a running screencast would send frames of it.
  std::this_thread::sleep_for(500ms);
  const int before = framesSent->load();
  evaluate("document.getElementById('probe').style.background = '#0000ff'");
  std::this_thread::sleep_for(300ms);
  evaluate("document.getElementById('probe').style.background = '#ffff00'");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(framesSent->load(), before);
  EXPECT_TRUE(listener->allEnded().empty());

  ASSERT_TRUE(desk->liveViews().open(id, 640, 480));
  ASSERT_TRUE(desk->sessions().StopAccount(id));
  EXPECT_FALSE(desk->liveViews().viewing(id));
  EXPECT_EQ(listener->allEnded(), std::vector<std::string>{id + " 账号已停止"});
}

}  // namespace
}  // namespace vn::pageview
