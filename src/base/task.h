#pragma once
// Short-lived work that runs on a task of its own (a start sequence, a stop after a kick-out,
// a re-login): one detached thread per task. A task that throws is logged, never fatal.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace vn {

void runTask(std::string_view what, std::function<void()> fn);

// Tasks started by runTask that have not finished yet (process-wide).
size_t runningTasks();
// Waits until no task runs; false when timeout passed first. For orderly test and benchmark
// shut-down.
bool waitForTasks(std::chrono::milliseconds timeout);

}  // namespace vn
