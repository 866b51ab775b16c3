#include "app/page_view_operations.h"

#include "app/known_account.h"
#include "pageview/thumbnails.h"

namespace vn::app {

namespace {

// The largest live frame the page may ask for, per side; beyond any screen.
constexpr int kMaxLiveFrameSide = 8192;

class PageViewOperations {
 public:
  PageViewOperations(DesktopReady ready, const WindowLifecycle& lifecycle)
      : ready_(std::move(ready)), lifecycle_(lifecycle) {}

  Result<Json> GetThumbnails(std::vector<std::string> ids, int width) {
    auto desktop = ready_();
    if (!desktop) return fail(desktop.error());
    if (width < pageview::kMinThumbnailWidth || width > pageview::kMaxThumbnailWidth) {
      return failf("调用 GetThumbnails 的第 2 个参数 应为 {} 到 {} 之间的整数", pageview::kMinThumbnailWidth,
                   pageview::kMaxThumbnailWidth);
    }
    Json out = Json::object();
    for (auto& [id, picture] : (*desktop)->thumbnails().get(ids, width)) {
      out[id] = {{"image", std::move(picture.image)}, {"takenAt", picture.takenAtMs}, {"fresh", picture.fresh}};
    }
    return out;
  }

  Result<Json> OpenLiveView(std::string id, int maxWidth, int maxHeight) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    for (auto [place, side] : {std::pair{2, maxWidth}, std::pair{3, maxHeight}}) {
      if (side < 1 || side > kMaxLiveFrameSide) {
        return failf("调用 OpenLiveView 的第 {} 个参数 应为 1 到 {} 之间的整数", place, kMaxLiveFrameSide);
      }
    }
    auto size = (*desktop)->liveViews().open(id, maxWidth, maxHeight);
    if (!size) return fail(size.error());
    return Json{{"width", size->width}, {"height", size->height}};
  }

  Result<void> LiveFrameShown(std::string id, int64_t seq) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    (*desktop)->liveViews().frameShown(id, seq);
    return {};
  }

  Result<void> LiveViewInput(std::string id, JsonObject input) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    return (*desktop)->liveViews().input(id, input.value);
  }

  Result<void> CloseLiveView(std::string id) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    (*desktop)->liveViews().close(id);
    return {};
  }

  bool IsWindowShown() { return lifecycle_.shown(); }

 private:
  Result<std::shared_ptr<desktop::Desktop>> readyFor(const std::string& id) const { return readyForKnown(ready_, id); }

  DesktopReady ready_;
  const WindowLifecycle& lifecycle_;
};

class LiveViewsToPage final : public pageview::LiveViewListener {
 public:
  explicit LiveViewsToPage(PageEventSink sink) : sink_(std::move(sink)) {}

  void liveFrame(const pageview::LiveFrame& frame) override {
    sink_("liveFrame", Json{{"id", frame.id},
                            {"seq", frame.seq},
                            {"image", frame.image},
                            {"pageWidth", frame.pageWidth},
                            {"pageHeight", frame.pageHeight}});
  }
  void liveViewEnded(const std::string& id, const std::string& reason) override {
    sink_("liveViewEnded", Json{{"id", id}, {"reason", reason}});
  }

 private:
  PageEventSink sink_;
};

}  // namespace

void bindPageViewOperations(OperationTable& ops, DesktopReady ready, const WindowLifecycle& lifecycle) {
  auto views = std::make_shared<PageViewOperations>(std::move(ready), lifecycle);
  ops.bind("GetThumbnails", views, &PageViewOperations::GetThumbnails);
  ops.bind("OpenLiveView", views, &PageViewOperations::OpenLiveView);
  ops.bind("LiveFrameShown", views, &PageViewOperations::LiveFrameShown);
  ops.bind("LiveViewInput", views, &PageViewOperations::LiveViewInput);
  ops.bind("CloseLiveView", views, &PageViewOperations::CloseLiveView);
  ops.bind("IsWindowShown", views, &PageViewOperations::IsWindowShown);
}

std::shared_ptr<pageview::LiveViewListener> attachPageViewEvents(desktop::Desktop& desk, bool windowShown,
                                                                 PageEventSink sink) {
  auto toPage = std::make_shared<LiveViewsToPage>(std::move(sink));
  desk.liveViews().addListener(toPage);
  tellPageViewsWindowShown(desk, windowShown);
  return toPage;
}

void tellPageViewsWindowShown(desktop::Desktop& desk, bool shown) {
  desk.thumbnails().setWindowShown(shown);
  desk.liveViews().setWindowShown(shown);
}

}  // namespace vn::app
