#pragma once
// The process-wide log. Every line goes, in order, to each sink of the fan-out (standard
// error by default; the program adds its daily file). A line carries the local date and
// time prefix "YYYY/MM/DD HH:MM:SS " and ends with a newline.
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vn::log {

class Sink {
 public:
  virtual ~Sink() = default;
  // Receives whole lines (or the raw banner); results are not reported back.
  virtual void write(std::string_view bytes) = 0;
};

// Standard error, unbuffered.
std::shared_ptr<Sink> stderrSink();

// Replaces the fan-out. The logger's lock serialises every write, so sinks need none.
void setSinks(std::vector<std::shared_ptr<Sink>> sinks);
void addSink(std::shared_ptr<Sink> sink);
void removeSink(const std::shared_ptr<Sink>& sink);

// Writes bytes straight into the fan-out, without the prefix (the start banner).
void raw(std::string_view bytes);
// Writes one prefixed line. Characters of the message that would break or rewrite the line
// are written as their escapes (escapeLineControls), so a message is always exactly one line.
void line(std::string_view message);

// Keeps every line written while it lives; for tests and diagnostics.
class Capture : public Sink, public std::enable_shared_from_this<Capture> {
 public:
  void write(std::string_view bytes) override;
  std::vector<std::string> lines() const;
  // Number of lines that contain the text.
  size_t count(std::string_view text) const;
  bool contains(std::string_view text) const { return count(text) > 0; }
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Adds a Capture to the fan-out for the lifetime of the guard.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  Capture& operator*() const { return *capture_; }
  Capture* operator->() const { return capture_.get(); }

 private:
  std::shared_ptr<Capture> capture_;
};

}  // namespace vn::log

namespace vn {

// Formats with fmt and writes one log line: logf("[vn-desktop] 数据目录: {}", dir).
template <class... A>
void logf(fmt::format_string<A...> f, A&&... args) {
  log::line(fmt::format(f, std::forward<A>(args)...));
}

}  // namespace vn
