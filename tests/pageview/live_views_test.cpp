// Live views over a scripted DevTools connection, paced by a manual clock: what reaches the
// user interface, what the browser is acknowledged, where input lands and when a view ends.
#include "pageview/live_views.h"

#include <gtest/gtest.h>

#include "pageview/scripted_pages.h"
#include "support/loopback/fake_cdp_peer.h"
#include "support/wait_until.h"

namespace vn::pageview {
namespace {

using json = nlohmann::json;
using testing::commandsOf;
using testing::ScriptedPages;
using testsupport::waitUntil;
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
  std::vector<std::string> images() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.image.substr(f.image.find(',') + 1));
    return out;
  }
  std::vector<LiveFrame> allFrames() {
    std::lock_guard lk(mu);
    return frames;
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

std::string frameEvent(int session, const std::string& data, int width = 1000, int height = 500) {
  return json{{"data", data},
              {"sessionId", session},
              {"metadata",
               {{"deviceWidth", width}, {"deviceHeight", height}, {"pageScaleFactor", 1}, {"offsetTop", 0},
                {"scrollOffsetX", 0}, {"scrollOffsetY", 0}, {"timestamp", 1.5}}}}
      .dump();
}

std::vector<int64_t> ackedSessions(testsupport::ScriptedDevtools& devtools) {
  std::vector<int64_t> out;
  for (auto& c : commandsOf(devtools, "Page.screencastFrameAck")) out.push_back(c["params"]["sessionId"]);
  return out;
}

class LiveViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { views->addListener(listener); }

  std::shared_ptr<ScriptedPages> pages = std::make_shared<ScriptedPages>();
  testsupport::ScriptedDevtools& devtools = pages->add("a");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<LiveViews> views = LiveViews::Make(pages, clock);
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(LiveViewsTest, FramesWaitingForTheUserInterfaceAreReplacedNotQueuedAndEveryOneIsAcknowledged) {
  auto size = views->open("a", 800, 600);
  ASSERT_TRUE(size) << size.error().message();
  EXPECT_DOUBLE_EQ(size->width, 1000);
  EXPECT_DOUBLE_EQ(size->height, 500);
  auto start = commandsOf(devtools, "Page.startScreencast");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]["params"]["format"], "jpeg");
  EXPECT_EQ(start[0]["params"]["maxWidth"], 800);
  EXPECT_EQ(start[0]["params"]["maxHeight"], 600);

  devtools.pushEvent("Page.screencastFrame", frameEvent(1, "f1"));
  ASSERT_TRUE(waitUntil([&] { return listener->images().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return ackedSessions(devtools) == std::vector<int64_t>{1}; }));
  auto first = listener->allFrames()[0];
  EXPECT_EQ(first.id, "a");
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.image, "data:image/jpeg;base64,f1");
  EXPECT_DOUBLE_EQ(first.pageWidth, 1000);

  // The user interface has not shown f1 yet: f2 and f3 are replaced by f4.
  for (int i = 2; i <= 4; ++i) devtools.pushEvent("Page.screencastFrame", frameEvent(i, "f" + std::to_string(i)));
  ASSERT_TRUE(waitUntil([&] { return views->droppedFrames("a") == 2; }));
  EXPECT_EQ(listener->images().size(), 1u);
  // Every frame is acknowledged, one per frame gap: the browser sends no faster than the view shows.
  EXPECT_EQ(ackedSessions(devtools).size(), 1u);
  for (size_t acked = 2; acked <= 4; ++acked) {
    ASSERT_TRUE(clock->waitForTimers(1)) << acked;
    clock->advance(kMinFrameGap);
    ASSERT_TRUE(waitUntil([&] { return ackedSessions(devtools).size() == acked; }));
  }
  EXPECT_EQ(ackedSessions(devtools), (std::vector<int64_t>{1, 2, 3, 4}));

  views->frameShown("a", 7);  // not the frame it was sent
  EXPECT_EQ(listener->images().size(), 1u);
  views->frameShown("a", 1);
  EXPECT_EQ(listener->images(), (std::vector<std::string>{"f1", "f4"}));
  EXPECT_EQ(listener->allFrames()[1].seq, 2);
}

TEST_F(LiveViewsTest, TheNextFrameComesNoSoonerThanTheFrameGapAfterTheLast) {
  ASSERT_TRUE(views->open("a", 800, 600));
  devtools.pushEvent("Page.screencastFrame", frameEvent(1, "f1"));
  ASSERT_TRUE(waitUntil([&] { return listener->images().size() == 1; }));
  views->frameShown("a", 1);
  devtools.pushEvent("Page.screencastFrame", frameEvent(2, "f2"));
  ASSERT_TRUE(clock->waitForTimers(1, 10s));  // f2 and its acknowledgement wait for the gap
  EXPECT_EQ(listener->images().size(), 1u);
  clock->advance(kMinFrameGap);
  EXPECT_EQ(listener->images(), (std::vector<std::string>{"f1", "f2"}));
}

TEST_F(LiveViewsTest, MousePointsLandWhereTheLatestFramePlacesThem) {
  ASSERT_TRUE(views->open("a", 800, 600));
  const json click = {{"kind", "mouse"}, {"type", "mousePressed"}, {"x", 0.5}, {"y", 0.5}, {"button", "left"},
                      {"clickCount", 1}};
  // Before the first frame: the page's own size.
  ASSERT_TRUE(views->input("a", click));
  devtools.pushEvent("Page.screencastFrame", frameEvent(1, "f1", 640, 360));
  ASSERT_TRUE(waitUntil([&] { return listener->images().size() == 1; }));
  ASSERT_TRUE(views->input("a", click));
  auto mouse = commandsOf(devtools, "Input.dispatchMouseEvent");
  ASSERT_EQ(mouse.size(), 2u);
  EXPECT_EQ(mouse[0]["params"]["x"], 500.0);
  EXPECT_EQ(mouse[0]["params"]["y"], 250.0);
  EXPECT_EQ(mouse[1]["params"]["x"], 320.0);
  EXPECT_EQ(mouse[1]["params"]["y"], 180.0);

  auto refused = views->input("a", json{{"kind", "mouse"}, {"type", "tap"}, {"x", 0}, {"y", 0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "输入的 type 不是鼠标事件: tap");
  EXPECT_EQ(commandsOf(devtools, "Input.dispatchMouseEvent").size(), 2u);
  EXPECT_EQ(views->input("b", click).error().message(), "实时画面未打开");
}

TEST_F(LiveViewsTest, AViewEndsWithItsReasonWhenTheAccountStopsOrTheWindowGoesAndQuietlyWhenClosed) {
  ASSERT_TRUE(views->open("a", 800, 600));
  views->sessionClosed("a", sessions::CloseKind::UserStop, "");
  EXPECT_FALSE(views->viewing("a"));
  ASSERT_TRUE(views->open("a", 800, 600));
  views->setWindowShown(true);
  EXPECT_TRUE(views->viewing("a"));
  views->setWindowShown(false);
  EXPECT_FALSE(views->viewing("a"));
  EXPECT_EQ(views->open("a", 800, 600).error().message(), "窗口已隐藏");
  views->setWindowShown(true);
  ASSERT_TRUE(views->open("a", 800, 600));
  views->close("a");
  views->close("a");
  EXPECT_EQ(listener->allEnded(), (std::vector<std::string>{"a 账号已停止", "a 窗口已隐藏"}));
  ASSERT_TRUE(waitUntil([&] { return commandsOf(devtools, "Page.stopScreencast").size() == 3; }));

  // A frame still under way after the end is neither shown nor acknowledged.
  devtools.pushEvent("Page.screencastFrame", frameEvent(9, "late"));
  ASSERT_TRUE(waitUntil([&] { return views->strayFrames() == 1; }));
  ASSERT_TRUE(views->open("a", 800, 600));
  devtools.pushEvent("Page.screencastFrame", frameEvent(10, "new"));
  ASSERT_TRUE(waitUntil([&] { return listener->images().size() == 1; }));
  EXPECT_EQ(listener->images(), std::vector<std::string>{"new"});
  ASSERT_TRUE(waitUntil([&] { return !ackedSessions(devtools).empty(); }));
  EXPECT_EQ(ackedSessions(devtools), std::vector<int64_t>{10});

  EXPECT_EQ(views->open("b", 800, 600).error().message(), "账号未运行");
}

TEST(LiveViewsOpenTest, AViewThatEndsWhileTheScreencastStartsIsStoppedAfterTheStart) {
  auto pages = std::make_shared<ScriptedPages>();
  auto views = LiveViews::Make(pages, std::make_shared<ManualClock>());
  // The window goes out of sight between the browser's receipt of the start and its answer.
  testsupport::FakeCdpPeer peer([&](const json& command, testsupport::FakeCdpPeer& p) {
    const int64_t id = command["id"];
    if (command["method"] == "Page.getLayoutMetrics") {
      p.reply(id, {{"cssVisualViewport", {{"clientWidth", 800}, {"clientHeight", 600}}}});
      return;
    }
    if (command["method"] == "Page.startScreencast") views->setWindowShown(false);
    p.reply(id, json::object());
  });
  auto client = cdp::Dial(Context(), peer.url());
  ASSERT_TRUE(client) << client.error().message();
  pages->running.push_back({"a", true, *client});

  auto opened = views->open("a", 800, 600);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "实时画面已结束");
  EXPECT_FALSE(views->viewing("a"));
  ASSERT_TRUE(waitUntil([&] {
    auto methods = peer.methods();
    auto start = std::find(methods.begin(), methods.end(), "Page.startScreencast");
    return start != methods.end() && std::find(start, methods.end(), "Page.stopScreencast") != methods.end() &&
           std::count(methods.begin(), methods.end(), "Page.stopScreencast") == 2;
  }));
}

}  // namespace
}  // namespace vn::pageview
