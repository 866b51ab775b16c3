/*
 * Asks the debugging port for its pages up to three times, blocking the calling thread between
 * tries, and returns the first non-empty list.
 */
#include "sessions/page_list.h"

#include <chrono>
#include <thread>

namespace vn::sessions {

namespace {

constexpr int kPageListAttempts = 3;
constexpr auto kPageListPause = std::chrono::milliseconds(400);

}  // namespace

Result<std::vector<cdp::PageInfo>> listPagesWithRetry(int port) {
  Error last("无可用页面");
  for (int attempt = 1; attempt <= kPageListAttempts; ++attempt) {
    // Sleeps only between attempts, so a complete failure adds 800 ms.
    if (attempt > 1) std::this_thread::sleep_for(kPageListPause);
    auto pages = cdp::ListPages(port);
    if (!pages) {
      last = pages.error();
    } else if (pages->empty()) {
      last = Error("无可用页面");
    } else {
      return pages;
    }
  }
  return fail(last);
}

}  // namespace vn::sessions
