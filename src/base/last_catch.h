#pragma once
// The last catch of long-lived threads, tasks and callbacks: whatever a body throws is logged
// "[程序] <what> 出错: <reason>" where it is called, and the thread, loop or timer goes on. Errors
// are values in this program; this is only the net under a fault that slipped through, so a
// bad reply or a bug in one callback cannot end the whole process.
#include <exception>
#include <string_view>
#include <utility>

namespace vn {

// Logs one caught failure of `what`; never throws.
void logCaught(std::string_view what, std::string_view reason) noexcept;

// Runs fn; true when it returned, false when it threw (and the failure was logged).
template <class F>
bool guarded(std::string_view what, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (const std::exception& e) {
    logCaught(what, e.what());
  } catch (...) {
    logCaught(what, "未知异常");
  }
  return false;
}

}  // namespace vn
