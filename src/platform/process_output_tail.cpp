#include "platform/process_output_tail.h"

#include <algorithm>
#include <cassert>

namespace vn::platform {

OutputTail::OutputTail(size_t capacity) : capacity_(capacity) { assert(capacity > 0); }

void OutputTail::append(std::string_view bytes) {
  if (bytes.size() >= capacity_) {
    ring_.assign(bytes.substr(bytes.size() - capacity_));
    head_ = 0;
    return;
  }
  if (ring_.size() < capacity_) {
    size_t n = std::min(capacity_ - ring_.size(), bytes.size());
    ring_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  // With capacity 4, "abcd" followed by "ef" leaves "efcd" and head_ 2, which text() returns as
  // "cdef".
  while (!bytes.empty()) {
    size_t n = std::min(capacity_ - head_, bytes.size());
    ring_.replace(head_, n, bytes.substr(0, n));
    head_ = (head_ + n) % capacity_;
    bytes.remove_prefix(n);
  }
}

std::string OutputTail::text() const {
  if (head_ == 0) return ring_;
  std::string out;
  out.reserve(ring_.size());
  out.append(ring_, head_, std::string::npos);
  out.append(ring_, 0, head_);
  return out;
}

std::string lastLines(std::string_view text, size_t n) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (n == 0) return {};
  size_t start = text.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t nl = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    if (nl == std::string_view::npos) return std::string(text);
    start = nl;
  }
  return std::string(text.substr(start + 1));
}

}  // namespace vn::platform
