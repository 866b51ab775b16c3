#include "base/log.h"

#include <unistd.h>

#include <algorithm>

#include "base/strings.h"
#include "base/time.h"

namespace vn::log {

namespace {

class StderrSink : public Sink {
 public:
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      // A failed write drops the rest of the text; logging the failure here would lock the
      // logger's mutex a second time.
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
};

struct Logger {
  std::mutex mu;
  std::vector<std::shared_ptr<Sink>> sinks{stderrSink()};
};

Logger& logger() {
  static Logger* l = new Logger;  // never destroyed: threads may log during exit
  return *l;
}

std::string prefixNow() { return formatLocal(Clock::now(), "%Y/%m/%d %H:%M:%S "); }

}  // namespace

std::shared_ptr<Sink> stderrSink() {
  // Each call returns the same object, so removeSink(stderrSink()) finds the sink installed at
  // start.
  static auto s = std::make_shared<StderrSink>();
  return s;
}

void setSinks(std::vector<std::shared_ptr<Sink>> sinks) {
  std::lock_guard lk(logger().mu);
  logger().sinks = std::move(sinks);
}

void addSink(std::shared_ptr<Sink> sink) {
  std::lock_guard lk(logger().mu);
  logger().sinks.push_back(std::move(sink));
}

void removeSink(const std::shared_ptr<Sink>& sink) {
  std::lock_guard lk(logger().mu);
  auto& v = logger().sinks;
  v.erase(std::remove(v.begin(), v.end(), sink), v.end());
}

void raw(std::string_view bytes) {
  std::lock_guard lk(logger().mu);
  for (auto& s : logger().sinks) s->write(bytes);
}

void line(std::string_view message) {
  std::string text = prefixNow();
  // Messages carry outside text (job ids, page reasons, names, errors of other programs): a
  // line break in one must not start a line of its own that looks like the program's.
  text.append(escapeLineControls(message));
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  raw(text);
}

void Capture::write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  // One write makes one entry: only a single final newline is dropped, and inner newlines stay in
  // the text.
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  lines_.emplace_back(bytes);
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard lk(mu_);
  return lines_;
}

// Counts entries that contain the text, not occurrences; an entry holding it twice counts once.
size_t Capture::count(std::string_view text) const {
  std::lock_guard lk(mu_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

void Capture::clear() {
  std::lock_guard lk(mu_);
  lines_.clear();
}

// The capture joins the sinks already installed, so they keep receiving output as well.
ScopedCapture::ScopedCapture() : capture_(std::make_shared<Capture>()) { addSink(capture_); }
ScopedCapture::~ScopedCapture() { removeSink(capture_); }

}  // namespace vn::log
