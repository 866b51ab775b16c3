/*
 * Works out afresh on each call why a Context has ended, testing its stop token before its
 * deadline.
 */
#include "base/context.h"

namespace vn {

const Error ErrDeadlineExceeded = Error::sentinel("操作超时");
const Error ErrCanceled = Error::sentinel("操作已取消");

Error Context::err() const {
  if (stop_.stop_requested()) return ErrCanceled;
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded;
  return {};
}

}  // namespace vn
