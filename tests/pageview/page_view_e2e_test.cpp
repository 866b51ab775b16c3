// Thumbnails and the live view of a headless account running in real Chromium on the
// stand-in game: the picture shows the page, a press at a point of a frame lands at that
// point of the page, typed text arrives, and the screencast ends with the view or the account.
#include <cstddef>
#include <cstdio>
// After the two above, which it needs and does not include.
#include <jpeglib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "cdp/client.h"
#include "pageview/live_views.h"
#include "pageview/thumbnails.h"
#include "support/desktop/standin_fixture.h"

namespace vn::pageview {
namespace {

using testing::StandinDesktopFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // The share of pixels within `tolerance` of the colour, inside the given fractions of the picture.
  double shareOf(int r, int g, int b, double x0, double y0, double x1, double y1, int tolerance = 40) const {
    int hits = 0, all = 0;
    for (int y = int(y0 * height); y < int(y1 * height); ++y)
      for (int x = int(x0 * width); x < int(x1 * width); ++x) {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        ++all;
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++hits;
      }
    return all ? double(hits) / all : 0;
  }
};

// A data:image/jpeg;base64 URL decoded to RGB.
std::optional<Picture> decodeJpegDataUrl(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  auto bytes = base64::decode(std::string_view(url).substr(prefix.size()));
  if (!bytes) return std::nullopt;
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Picture pic{int(info.output_width), int(info.output_height), {}};
  pic.rgb.resize(size_t(pic.width) * pic.height * 3);
  while (info.output_scanline < info.output_height) {
    unsigned char* row = &pic.rgb[size_t(info.output_scanline) * pic.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pic;
}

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
  // The page's green block fills its top right quarter; its dark background the rest.
  EXPECT_GT(pic->shareOf(0x00, 0xff, 0x00, 0.8, 0.02, 0.98, 0.2), 0.9);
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
