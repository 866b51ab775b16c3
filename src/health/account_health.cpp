#include "health/account_health.h"

#include <algorithm>

namespace vn::health {

namespace {

class SpanBuilder {
 public:
  SpanBuilder(int64_t from, int64_t to, AccountHealth& out) : from_(from), to_(to), out_(out) {}

  bool online() const { return since_ != 0; }
  void open(int64_t at) {
    if (!online()) since_ = at;
    last_ = at;
  }
  // Something happened in the open session (re-login notes, a renewed credential).
  void touch(int64_t at) {
    if (online()) last_ = at;
  }
  void close(int64_t at) {
    if (!online()) return;
    const int64_t a = std::max(since_, from_), b = std::min(at, to_);
    if (b > a) {
      out_.spans.push_back({a, b});
      out_.onlineMs += b - a;
    }
    since_ = 0;
  }
  // The session was never closed on record: it lasted at least until its last event.
  void abandon() { close(last_); }

 private:
  const int64_t from_, to_;
  AccountHealth& out_;
  int64_t since_ = 0;
  int64_t last_ = 0;
};

}  // namespace

AccountHealth summarise(const std::vector<Event>& events, int64_t from, int64_t to, bool runningNow, int64_t now) {
  AccountHealth out;
  SpanBuilder spans(from, to, out);
  for (const Event& e : events) {
    switch (e.type) {
      case EventType::Online:
      case EventType::CaptureAdopted:
        spans.open(e.at);
        break;
      case EventType::Start:
        // A start of an account that was online on record: its close was never written.
        if (spans.online()) spans.abandon();
        break;
      case EventType::Closed:
        spans.close(e.at);
        if (e.at >= from && e.at <= to) {
          ++out.closes[e.kind];
          out.marks.push_back({e.at, e.kind, e.reason});
        }
        break;
      default:
        spans.touch(e.at);
        break;
    }
  }
  if (spans.online()) {
    if (runningNow) spans.close(std::min(now, to));
    else spans.abandon();
  }
  if (!out.marks.empty()) out.lastClose = out.marks.back();
  return out;
}

}  // namespace vn::health
