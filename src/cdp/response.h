#pragma once
// A reply to one command as the waiting caller receives it.
#include <cstdint>
#include <optional>
#include <string>

namespace vn::cdp {

// The error object of a reply that the browser rejected.
struct ResponseError {
  int64_t Code = 0;
  std::string Message;
};

struct Response {
  int64_t ID = 0;
  std::string Result;  // raw JSON text of `result`; empty when the reply had none
  std::optional<ResponseError> Error;
};

}  // namespace vn::cdp
