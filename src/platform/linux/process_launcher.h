#pragma once
// Every child is forked by one long-lived thread. The parent-death signal of a child fires
// when the *thread* that forked it ends, not the process; forking from short-lived request
// threads would kill browsers whenever such a thread finished.
#include <functional>

namespace vn::platform::linux_impl {

// Runs task on the launcher thread and returns when it has finished. The launcher thread
// blocks every signal, and is created on first use and never ends.
void runOnLauncherThread(const std::function<void()>& task);

}  // namespace vn::platform::linux_impl
