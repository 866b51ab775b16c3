#pragma once
// Live views of running accounts' pages: a screencast per viewed account whose frames go to
// the user interface one at a time, and the user's mouse, keys and input-method text played
// back on the page.
//
// Pacing: the browser is acknowledged every frame, at most one acknowledgement per
// kMinFrameGap, which keeps it encoding no more than the view shows; the user interface gets a
// frame only after it said it showed the previous one (frameShown), and no more often than
// kMinFrameGap. Frames that come meanwhile replace the one waiting: dropped, never queued.
//
// A view ends when the page closes it, when the account stops ("账号已停止") or when the main
// window goes out of sight ("窗口已隐藏"); the last two are told to the listeners.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/listeners.h"
#include "pageview/input_scaling.h"
#include "sessions/listener.h"
#include "sessions/page_lookup.h"

namespace vn::pageview {

inline constexpr auto kMinFrameGap = std::chrono::milliseconds(100);
inline constexpr int kLiveFrameQuality = 70;
inline constexpr auto kLiveCommandTimeout = std::chrono::seconds(5);

inline constexpr const char* kEndedAccountStopped = "账号已停止";
inline constexpr const char* kEndedWindowHidden = "窗口已隐藏";

struct LiveFrame {
  std::string id;
  int64_t seq = 0;
  std::string image;  // data:image/jpeg;base64,…
  double pageWidth = 0;
  double pageHeight = 0;
};

class LiveViewListener {
 public:
  virtual ~LiveViewListener() = default;
  // Called on an event or timer thread; keep it short.
  virtual void liveFrame(const LiveFrame& frame) = 0;
  virtual void liveViewEnded(const std::string& id, const std::string& reason) = 0;
};

struct LiveViewSize {
  double width = 0;  // the page's visible size in CSS pixels
  double height = 0;
};

class LiveViews final : public sessions::SessionListener, public std::enable_shared_from_this<LiveViews> {
 public:
  // pacing: the clock of kMinFrameGap; the real one in the program (the user watches it).
  static std::shared_ptr<LiveViews> Make(std::shared_ptr<const sessions::PageLookup> pages,
                                         std::shared_ptr<TimeSource> pacing = systemClock());

  void addListener(const std::shared_ptr<LiveViewListener>& listener) { listeners_.add(listener); }

  // Starts (or restarts) the account's screencast, frames at most maxWidth x maxHeight.
  // Errors: "账号未运行", "窗口已隐藏", "打开实时画面失败: <cause>", and "实时画面已结束" when the
  // view ended while it was being opened.
  Result<LiveViewSize> open(const std::string& id, int maxWidth, int maxHeight);
  // The user interface showed frame seq: the next one may come.
  void frameShown(const std::string& id, int64_t seq);
  // Plays one input of the user on the page. Errors: "实时画面未打开", the input's refusal, the
  // DevTools error.
  Result<void> input(const std::string& id, const nlohmann::json& input);
  // Ends the account's view; nothing when none runs.
  void close(const std::string& id);
  // false ends every view ("窗口已隐藏"), and none opens until it is true again.
  void setWindowShown(bool shown);

  bool viewing(const std::string& id) const;
  // Frames that were replaced before they could be shown, over the account's current view.
  uint64_t droppedFrames(const std::string& id) const;
  // Frames that came for no open view (under way when one ended), neither shown nor
  // acknowledged.
  uint64_t strayFrames() const;

  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;

  LiveViews(std::shared_ptr<const sessions::PageLookup> pages, std::shared_ptr<TimeSource> pacing);

 private:
  struct WaitingFrame {
    std::string data;  // base64 JPEG
    FrameGeometry geometry;
  };
  struct View {
    uint64_t generation = 0;
    std::shared_ptr<cdp::Client> client;
    FrameGeometry geometry;  // of the newest frame, else of the page when the view opened
    std::optional<WaitingFrame> waiting;
    std::vector<int64_t> unacknowledged;  // the browser's frame session ids
    TimeSource::steady_time lastAck{};
    TimeSource::steady_time lastSent{};
    bool pageBusy = false;  // a frame was sent and not yet shown
    int64_t seq = 0;        // of the last frame sent
    bool timerArmed = false;
    uint64_t dropped = 0;
  };
  // What pump() decided, done after the lock is let go.
  struct Due {
    std::shared_ptr<cdp::Client> client;
    std::vector<int64_t> acks;
    std::optional<LiveFrame> frame;
  };

  void subscribe(const std::string& id, const std::shared_ptr<cdp::Client>& client);
  void onFrame(const std::string& id, const cdp::Client* from, std::string_view params);
  void onTimer(const std::string& id, uint64_t generation);
  // Under mu_: takes what is due now and arms the timer for what will be due later.
  Due pumpLocked(const std::string& id, View& view);
  void perform(Due due);
  // Removes the view; the screencast is stopped and, with a reason, the listeners told.
  void end(const std::string& id, const std::optional<std::string>& reason);
  static void stopScreencast(const std::shared_ptr<cdp::Client>& client);

  const std::shared_ptr<const sessions::PageLookup> pages_;
  const std::shared_ptr<TimeSource> pacing_;
  Listeners<LiveViewListener> listeners_;

  mutable std::mutex mu_;  // guards views_, subscribed_, nextGeneration_, strayFrames_ and shown_
  std::unordered_map<std::string, View> views_;
  // Clients that already deliver their frames here (a client's handlers stay for its life).
  std::vector<std::weak_ptr<cdp::Client>> subscribed_;
  uint64_t nextGeneration_ = 0;
  uint64_t strayFrames_ = 0;
  bool shown_ = true;
};

}  // namespace vn::pageview
