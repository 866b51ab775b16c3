#include "platform/process_child_state.h"

namespace vn::platform {

namespace {

// How long, after the child exited, wait() keeps reading output that descendants still hold
// open.
constexpr auto kDrainAfterExit = std::chrono::seconds(1);

}  // namespace

void ChildState::expectStreams(int count) {
  std::lock_guard lk(mu_);
  openStreams_ = count;
}

void ChildState::capture(Stream which, const ReadChunk& read) {
  char buf[8192];
  while (true) {
    long n = read(buf, sizeof buf);
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    std::lock_guard lk(mu_);
    if (which == Stream::Stderr) {
      stderrTail_.append(chunk);
    } else {
      stdoutText_.append(chunk);
    }
  }
}

void ChildState::streamEnded() {
  {
    std::lock_guard lk(mu_);
    --openStreams_;
  }
  cv_.notify_all();
}

void ChildState::finish(ExitStatus status) {
  {
    std::lock_guard lk(mu_);
    status_ = std::move(status);
    exited_ = true;
  }
  cv_.notify_all();

  std::unique_lock lk(mu_);
  cv_.wait_for(lk, kDrainAfterExit, [&] { return openStreams_ == 0; });
  finished_ = true;
  lk.unlock();
  cv_.notify_all();
}

bool ChildState::exited() const {
  std::lock_guard lk(mu_);
  return exited_;
}

ExitStatus ChildState::wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return finished_; });
  return status_;
}

std::optional<ExitStatus> ChildState::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return finished_; })) return std::nullopt;
  return status_;
}

std::string ChildState::stderrText() const {
  std::lock_guard lk(mu_);
  return stderrTail_.text();
}

std::string ChildState::stdoutText() const {
  std::lock_guard lk(mu_);
  return stdoutText_;
}

}  // namespace vn::platform
