#include "platform/process_child_state.h"

#include "base/last_catch.h"

namespace vn::platform {

void ChildState::expectStreams(int count) {
  std::lock_guard lk(mu_);
  openStreams_ = count;
}

void ChildState::append(Stream which, std::string_view bytes) {
  std::lock_guard lk(mu_);
  if (which == Stream::Stderr) {
    stderrTail_.append(bytes);
  } else {
    stdoutText_.append(bytes);
  }
}

void ChildState::streamEnded() {
  {
    std::lock_guard lk(mu_);
    --openStreams_;
  }
  settle(false);
}

bool ChildState::recordExit(ExitStatus status) {
  bool draining = false;
  {
    std::lock_guard lk(mu_);
    status_ = std::move(status);
    exited_ = true;
    // With two captured streams and one closed, openStreams_ is 1: settle(false) changes nothing,
    // and the true returned tells finishChild() to start the timer.
    draining = openStreams_ > 0;
  }
  settle(false);
  return draining;
}

void ChildState::stopDraining() { settle(true); }

void ChildState::settle(bool giveUpDrain) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lk(mu_);
    if (done_ || !exited_ || (openStreams_ > 0 && !giveUpDrain)) return;
    done_ = true;
    callbacks.swap(whenDone_);
  }
  cv_.notify_all();
  for (auto& done : callbacks) {
    // One listener's failure must not keep the others from hearing of the exit.
    guarded("进程退出回调", done);
  }
}

void ChildState::whenDone(std::function<void()> done) {
  {
    std::lock_guard lk(mu_);
    // settle() sets done_ and empties the list under this same lock, so a callback is either in
    // the list it takes or run below, never lost or run twice.
    if (!done_) {
      whenDone_.push_back(std::move(done));
      return;
    }
  }
  // An exception from done reaches the caller here, whereas settle() swallows it.
  done();
}

bool ChildState::exited() const {
  std::lock_guard lk(mu_);
  return exited_;
}

ExitStatus ChildState::wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return done_; });
  return status_;
}

std::optional<ExitStatus> ChildState::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return done_; })) return std::nullopt;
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

Result<void> watchOutput(const std::shared_ptr<ChildState>& state, ChildWatcher::Handle pipe, ChildState::Stream which) {
  return ChildWatcher::shared().readPipe(
      pipe, [state, which](std::string_view bytes) { state->append(which, bytes); }, [state] { state->streamEnded(); });
}

void finishChild(const std::shared_ptr<ChildState>& state, ExitStatus status) {
  if (state->recordExit(std::move(status))) {
    // The timer is not cancelled when the streams end sooner; settle() then finds done_ set and
    // returns.
    ChildWatcher::shared().after(ChildState::kDrainAfterExit, [state] { state->stopDraining(); });
  }
}

}  // namespace vn::platform
