#pragma once
// Polling for a condition that another thread or process brings about, with a deadline
// instead of a fixed sleep.
#include <chrono>
#include <thread>

namespace vn::testsupport {

// Polls pred until it holds or the timeout passes; returns its last answer.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vn::testsupport
