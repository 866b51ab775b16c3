#pragma once
// Small pictures of the running accounts' pages for their cards. Pictures are taken over
// DevTools at the card's width (the browser scales while it renders, so it encodes a small
// JPEG), at most once per page every kMinCaptureGap whoever asks, all pages of a call at once
// with a short deadline each. A page that does not answer keeps its last picture, marked not
// fresh. While the main window is not shown nothing is captured: callers get what is cached.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "sessions/listener.h"
#include "sessions/page_lookup.h"

namespace vn::pageview {

inline constexpr auto kMinCaptureGap = std::chrono::seconds(2);
// How long one call waits for the slowest page; the page's card would rather show an older
// picture than hold the others up.
inline constexpr auto kCaptureTimeout = std::chrono::milliseconds(1500);
inline constexpr int kThumbnailQuality = 60;
inline constexpr int kMinThumbnailWidth = 40;
inline constexpr int kMaxThumbnailWidth = 800;

struct Thumbnail {
  std::string image;  // data:image/jpeg;base64,…
  int64_t takenAtMs = 0;
  bool fresh = false;  // the latest attempt gave this picture
};

class Thumbnails final : public sessions::SessionListener {
 public:
  Thumbnails(std::shared_ptr<const sessions::PageLookup> pages, std::shared_ptr<TimeSource> clock);

  // The pictures of those ids whose accounts run and have one, taking new ones (width CSS
  // pixels wide, held to kMinThumbnailWidth..kMaxThumbnailWidth) where the last is due.
  std::map<std::string, Thumbnail> get(const std::vector<std::string>& ids, int width);

  // The main window is shown (true) or hidden, minimised or in the tray (false).
  void setWindowShown(bool shown);

  // A stopped account's picture is forgotten: a new start shows its new page.
  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;

 private:
  struct Entry {
    Thumbnail picture;
    TimeSource::steady_time lastAttempt{};
    bool attempted = false;
    bool capturing = false;
  };
  struct Capture {
    std::string id;
    std::shared_ptr<cdp::Client> client;
    std::string image;  // empty when the page did not give one
  };

  // Pages whose picture is due, marked as being captured.
  std::vector<Capture> claimDue(const std::vector<sessions::RunningPage>& pages, const std::vector<std::string>& ids);
  void captureAll(std::vector<Capture>& captures, int width) const;
  void store(const std::vector<Capture>& captures);

  const std::shared_ptr<const sessions::PageLookup> pages_;
  const std::shared_ptr<TimeSource> clock_;

  mutable std::mutex mu_;  // guards entries_ and shown_
  std::unordered_map<std::string, Entry> entries_;
  bool shown_ = true;
};

}  // namespace vn::pageview
