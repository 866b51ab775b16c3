#pragma once
// The newest bytes of an output stream of any length: a browser may write to standard error
// for days, and only its last words matter when it exits.
#include <cstddef>
#include <string>
#include <string_view>

namespace vn::platform {

class OutputTail {
 public:
  static constexpr size_t kDefaultCapacity = 64 * 1024;

  explicit OutputTail(size_t capacity = kDefaultCapacity);

  void append(std::string_view bytes);
  // The newest min(total, capacity) bytes, oldest first.
  std::string text() const;

 private:
  size_t capacity_;
  std::string ring_;  // grows to capacity_, then overwritten from head_
  size_t head_ = 0;   // oldest byte once the ring is full
};

// The last n lines of text (all of it when it has no more), without the line break that
// ends the text.
std::string lastLines(std::string_view text, size_t n);

}  // namespace vn::platform
