#pragma once
// Decoding of one message that the browser sent: a reply (non-zero id) or an event (id 0 and
// a method name).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/response.h"

namespace vn::cdp {

struct Incoming {
  int64_t id = 0;
  std::string method;
  // Raw JSON slices of the decoded text (so they live as long as it does); empty when absent.
  std::string_view result;
  std::string_view params;
  std::optional<ResponseError> error;

  bool isReply() const { return id != 0; }
  bool isEvent() const { return id == 0 && !method.empty(); }
};

// nullopt when the text is not valid JSON or a known member has the wrong type (an `id` that
// is not a 64-bit integer, a `method` that is not a string, an `error` that is not an object
// of integer `code` and string `message`); null counts as absent everywhere. Unknown members
// are checked for validity and otherwise ignored; of repeated members the last one counts.
std::optional<Incoming> decodeIncoming(std::string_view text);

}  // namespace vn::cdp
