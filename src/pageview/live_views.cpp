#include "pageview/live_views.h"

#include <algorithm>

#include "base/context.h"
#include "base/json_read.h"
#include "cdp/client.h"
#include "pageview/layout_size.h"
#include "pageview/live_input.h"
#include "pageview/running_page_of.h"

namespace vn::pageview {

namespace {

using json = nlohmann::json;

constexpr std::string_view kJpegDataPrefix = "data:image/jpeg;base64,";

}  // namespace

std::shared_ptr<LiveViews> LiveViews::Make(std::shared_ptr<const sessions::PageLookup> pages,
                                           std::shared_ptr<TimeSource> pacing) {
  return std::make_shared<LiveViews>(std::move(pages), std::move(pacing));
}

LiveViews::LiveViews(std::shared_ptr<const sessions::PageLookup> pages, std::shared_ptr<TimeSource> pacing)
    : pages_(std::move(pages)), pacing_(pacing ? std::move(pacing) : systemClock()) {}

Result<LiveViewSize> LiveViews::open(const std::string& id, int maxWidth, int maxHeight) {
  auto client = runningClientOf(*pages_, id);
  if (!client) return fail("账号未运行");
  {
    std::lock_guard lk(mu_);
    if (!shown_) return fail(kEndedWindowHidden);
  }
  const Context ctx = Context::withTimeout(kLiveCommandTimeout);
  auto metrics = client->Send(ctx, "Page.getLayoutMetrics");
  if (!metrics) return failWrap("打开实时画面失败", metrics.error());
  auto area = readVisibleArea(*metrics);
  if (!area) return fail("打开实时画面失败: 页面没有给出画面大小");

  subscribe(id, client);
  std::shared_ptr<cdp::Client> replaced;
  uint64_t generation = 0;
  {
    std::lock_guard lk(mu_);
    auto& view = views_[id];
    if (view.client && view.client != client) replaced = view.client;
    view = View{};
    view.generation = generation = ++nextGeneration_;
    view.client = client;
    view.geometry = {.deviceWidth = area->width, .deviceHeight = area->height};
  }
  if (replaced) stopScreencast(replaced);
  auto started = client->Send(ctx, "Page.startScreencast",
                              {{"format", "jpeg"},
                               {"quality", kLiveFrameQuality},
                               {"maxWidth", maxWidth},
                               {"maxHeight", maxHeight},
                               {"everyNthFrame", 1}});
  bool ended = false;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    ended = it == views_.end() || it->second.generation != generation;
    if (!started && !ended) views_.erase(it);
  }
  if (!started) return failWrap("打开实时画面失败", started.error());
  // Ended (the account stopped, the window went, the page closed it) while the browser was
  // starting the screencast: the end's stop may have come before the start.
  if (ended) {
    stopScreencast(client);
    return fail("实时画面已结束");
  }
  return LiveViewSize{area->width, area->height};
}

void LiveViews::subscribe(const std::string& id, const std::shared_ptr<cdp::Client>& client) {
  {
    std::lock_guard lk(mu_);
    std::erase_if(subscribed_, [](const auto& w) { return w.expired(); });
    for (const auto& w : subscribed_)
      if (w.lock() == client) return;
    subscribed_.push_back(client);
  }
  std::weak_ptr<LiveViews> self = weak_from_this();
  const cdp::Client* from = client.get();
  client->On("Page.screencastFrame", [self, id, from](std::string_view params) {
    if (auto views = self.lock()) views->onFrame(id, from, params);
  });
}

void LiveViews::onFrame(const std::string& id, const cdp::Client* from, std::string_view params) {
  auto event = jsonread::parse<json>(params);
  if (!event || !event->is_object()) return;
  // Without the browser's frame number there is nothing to acknowledge.
  const int64_t session = jsonread::integerOr(*event, "sessionId", -1, 0);
  std::string data = jsonread::textOr(*event, "data");
  const auto* metadata = jsonread::member(*event, "metadata");
  auto geometry = metadata ? readFrameGeometry(*metadata) : std::nullopt;
  Due due;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    // A frame still under way when the view ended, or of a page the account no longer has.
    if (it == views_.end() || it->second.client.get() != from) {
      ++strayFrames_;
      return;
    }
    View& view = it->second;
    if (session >= 0) view.unacknowledged.push_back(session);
    if (!data.empty() && geometry) {
      if (view.waiting) ++view.dropped;
      view.waiting = WaitingFrame{std::move(data), *geometry};
    }
    due = pumpLocked(id, view);
  }
  perform(std::move(due));
}

LiveViews::Due LiveViews::pumpLocked(const std::string& id, View& view) {
  Due due;
  due.client = view.client;
  const auto now = pacing_->steadyNow();
  TimeSource::duration wait = TimeSource::duration::max();
  if (!view.unacknowledged.empty()) {
    if (now - view.lastAck >= kMinFrameGap) {
      // One per gap: the browser holds back while frames are unacknowledged, so this is
      // what keeps it from capturing and encoding frames nobody will see.
      due.acks.push_back(view.unacknowledged.front());
      view.unacknowledged.erase(view.unacknowledged.begin());
      view.lastAck = now;
    }
    if (!view.unacknowledged.empty()) wait = std::min<TimeSource::duration>(wait, view.lastAck + kMinFrameGap - now);
  }
  if (view.waiting && !view.pageBusy) {
    if (now - view.lastSent >= kMinFrameGap) {
      const FrameGeometry& g = view.waiting->geometry;
      view.geometry = g;
      due.frame = LiveFrame{.id = id,
                            .seq = ++view.seq,
                            .image = std::string(kJpegDataPrefix) + view.waiting->data,
                            .pageWidth = pageWidthOf(g),
                            .pageHeight = pageHeightOf(g)};
      view.waiting.reset();
      view.pageBusy = true;
      view.lastSent = now;
    } else {
      wait = std::min<TimeSource::duration>(wait, view.lastSent + kMinFrameGap - now);
    }
  }
  if (wait != TimeSource::duration::max() && !view.timerArmed) {
    view.timerArmed = true;
    std::weak_ptr<LiveViews> self = weak_from_this();
    pacing_->after(wait, [self, id, generation = view.generation] {
      if (auto views = self.lock()) views->onTimer(id, generation);
    });
  }
  return due;
}

void LiveViews::onTimer(const std::string& id, uint64_t generation) {
  Due due;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    if (it == views_.end() || it->second.generation != generation) return;
    it->second.timerArmed = false;
    due = pumpLocked(id, it->second);
  }
  perform(std::move(due));
}

// Acknowledgements need no answer: a lost one only makes the browser wait for the next.
void LiveViews::perform(Due due) {
  for (int64_t session : due.acks) (void)due.client->SendAsync("Page.screencastFrameAck", {{"sessionId", session}});
  if (due.frame) listeners_.each("实时画面", [&](LiveViewListener& l) { l.liveFrame(*due.frame); });
}

void LiveViews::frameShown(const std::string& id, int64_t seq) {
  Due due;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    if (it == views_.end() || it->second.seq != seq) return;
    it->second.pageBusy = false;
    due = pumpLocked(id, it->second);
  }
  perform(std::move(due));
}

Result<void> LiveViews::input(const std::string& id, const json& input) {
  std::shared_ptr<cdp::Client> client;
  FrameGeometry geometry;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    if (it == views_.end()) return fail("实时画面未打开");
    client = it->second.client;
    geometry = it->second.geometry;
  }
  auto command = inputCommand(input, geometry);
  if (!command) return fail(command.error());
  auto sent = client->Send(Context::withTimeout(kLiveCommandTimeout), command->method, command->params);
  if (!sent) return fail(sent.error());
  return {};
}

void LiveViews::close(const std::string& id) { end(id, std::nullopt); }

void LiveViews::setWindowShown(bool shown) {
  std::vector<std::string> ids;
  {
    std::lock_guard lk(mu_);
    shown_ = shown;
    if (shown) return;
    for (const auto& [id, view] : views_) ids.push_back(id);
  }
  for (const auto& id : ids) end(id, kEndedWindowHidden);
}

void LiveViews::sessionClosed(const std::string& id, sessions::CloseKind, const std::string&) {
  end(id, kEndedAccountStopped);
}

void LiveViews::end(const std::string& id, const std::optional<std::string>& reason) {
  std::shared_ptr<cdp::Client> client;
  {
    std::lock_guard lk(mu_);
    auto it = views_.find(id);
    if (it == views_.end()) return;
    client = std::move(it->second.client);
    views_.erase(it);
  }
  stopScreencast(client);
  if (reason) listeners_.each("实时画面结束", [&](LiveViewListener& l) { l.liveViewEnded(id, *reason); });
}

// Without waiting: the callers are the window's and the sessions' own threads.
void LiveViews::stopScreencast(const std::shared_ptr<cdp::Client>& client) {
  if (client) (void)client->SendAsync("Page.stopScreencast");
}

bool LiveViews::viewing(const std::string& id) const {
  std::lock_guard lk(mu_);
  return views_.contains(id);
}

uint64_t LiveViews::droppedFrames(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = views_.find(id);
  return it == views_.end() ? 0 : it->second.dropped;
}

uint64_t LiveViews::strayFrames() const {
  std::lock_guard lk(mu_);
  return strayFrames_;
}

}  // namespace vn::pageview
