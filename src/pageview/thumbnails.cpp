#include "pageview/thumbnails.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/context.h"
#include "base/json_read.h"
#include "cdp/client.h"
#include "pageview/layout_size.h"

namespace vn::pageview {

namespace {

using json = nlohmann::json;

constexpr std::string_view kJpegDataPrefix = "data:image/jpeg;base64,";

// The picture of the visible page, scaled so that it is `width` pixels wide.
json screenshotParams(const VisibleArea& area, int width) {
  return {{"format", "jpeg"},
          {"quality", kThumbnailQuality},
          // A small picture every few seconds: the encoder's fast path costs the browser less.
          {"optimizeForSpeed", true},
          {"captureBeyondViewport", false},
          {"clip",
           {{"x", area.pageX},
            {"y", area.pageY},
            {"width", area.width},
            {"height", area.height},
            {"scale", static_cast<double>(width) / area.width}}}};
}

std::string imageOf(std::string_view screenshot) {
  auto reply = jsonread::parse<json>(screenshot);
  if (!reply) return {};
  std::string data = jsonread::textOr(*reply, "data");
  return data.empty() ? std::string() : std::string(kJpegDataPrefix) + data;
}

}  // namespace

Thumbnails::Thumbnails(std::shared_ptr<const sessions::PageLookup> pages, std::shared_ptr<TimeSource> clock)
    : pages_(std::move(pages)), clock_(clock ? std::move(clock) : vn::clock()) {}

std::map<std::string, Thumbnail> Thumbnails::get(const std::vector<std::string>& ids, int width) {
  width = std::clamp(width, kMinThumbnailWidth, kMaxThumbnailWidth);
  const auto running = pages_->runningPages();
  auto captures = claimDue(running, ids);
  if (!captures.empty()) {
    captureAll(captures, width);
    store(captures);
  }
  std::map<std::string, Thumbnail> out;
  std::lock_guard lk(mu_);
  for (const auto& page : running) {
    if (std::find(ids.begin(), ids.end(), page.id) == ids.end()) continue;
    auto it = entries_.find(page.id);
    if (it != entries_.end() && !it->second.picture.image.empty()) out[page.id] = it->second.picture;
  }
  return out;
}

std::vector<Thumbnails::Capture> Thumbnails::claimDue(const std::vector<sessions::RunningPage>& pages,
                                                     const std::vector<std::string>& ids) {
  std::vector<Capture> due;
  const auto now = clock_->steadyNow();
  std::lock_guard lk(mu_);
  if (!shown_) return due;
  for (const auto& page : pages) {
    if (std::find(ids.begin(), ids.end(), page.id) == ids.end()) continue;
    Entry& e = entries_[page.id];
    if (e.capturing || (e.attempted && now - e.lastAttempt < kMinCaptureGap)) continue;
    e.capturing = true;
    e.attempted = true;
    e.lastAttempt = now;
    due.push_back({page.id, page.client, {}});
  }
  return due;
}

// Two round trips for all pages together: every page's size, then every page's picture. Each
// round has a deadline of its own: a page that does not answer its size holds the pictures of
// the others back, but leaves them their whole time.
void Thumbnails::captureAll(std::vector<Capture>& captures, int width) const {
  const Context sizes = Context::withTimeout(kCaptureTimeout);
  std::vector<std::optional<cdp::PendingCall>> calls(captures.size());
  for (size_t i = 0; i < captures.size(); ++i) calls[i] = captures[i].client->SendAsync("Page.getLayoutMetrics");
  for (size_t i = 0; i < captures.size(); ++i) {
    auto metrics = calls[i]->wait(sizes);
    auto area = metrics ? readVisibleArea(*metrics) : std::nullopt;
    calls[i].reset();
    if (area) calls[i] = captures[i].client->SendAsync("Page.captureScreenshot", screenshotParams(*area, width));
  }
  const Context pictures = Context::withTimeout(kCaptureTimeout);
  for (size_t i = 0; i < captures.size(); ++i) {
    if (!calls[i]) continue;
    if (auto shot = calls[i]->wait(pictures)) captures[i].image = imageOf(*shot);
  }
}

void Thumbnails::store(const std::vector<Capture>& captures) {
  const int64_t takenAt = clock_->nowUnixMs();
  std::lock_guard lk(mu_);
  for (const auto& c : captures) {
    auto it = entries_.find(c.id);
    // Closed while its picture was being taken.
    if (it == entries_.end()) continue;
    Entry& e = it->second;
    e.capturing = false;
    if (c.image.empty()) {
      e.picture.fresh = false;
    } else {
      e.picture = {.image = c.image, .takenAtMs = takenAt, .fresh = true};
    }
  }
}

void Thumbnails::setWindowShown(bool shown) {
  std::lock_guard lk(mu_);
  shown_ = shown;
}

void Thumbnails::sessionClosed(const std::string& id, sessions::CloseKind, const std::string&) {
  std::lock_guard lk(mu_);
  entries_.erase(id);
}

}  // namespace vn::pageview
