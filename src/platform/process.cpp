/*
 * Forwards the questions about a child's exit and output to its ChildState, which does its own
 * locking, so no lock is taken here.
 */
#include "platform/process.h"

#include "platform/process_child_state.h"

namespace vn::platform {

Process::Process(std::shared_ptr<Impl> impl, std::shared_ptr<ChildState> state)
    : impl_(std::move(impl)), state_(std::move(state)) {}
// Releases only this object's shares; the ChildState lives on while a watcher callback still holds
// it.
Process::~Process() = default;

bool Process::exited() const { return state_->exited(); }

ExitStatus Process::wait() { return state_->wait(); }

std::optional<ExitStatus> Process::waitFor(std::chrono::milliseconds timeout) { return state_->waitFor(timeout); }

void Process::whenDone(std::function<void()> done) { state_->whenDone(std::move(done)); }

std::string Process::stderrText() const { return state_->stderrText(); }

std::string Process::stdoutText() const { return state_->stdoutText(); }

}  // namespace vn::platform
