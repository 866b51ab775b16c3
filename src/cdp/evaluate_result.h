#pragma once
// Reading the reply of Runtime.evaluate (returnByValue) and converting its value.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::cdp {

// The value of the reply's `result` as raw JSON, "" when it is undefined. When the script threw
// (or its promise rejected): "JS 异常: <message>", the message being the exception's
// description (else the details' text) cut before its first line break, unless that break
// comes first.
Result<std::string> decodeEvaluateResult(std::string_view result);

// A JSON string value decoded; any other value as its JSON text; undefined and null as "".
std::string evaluatedString(std::string_view value);
// A JSON boolean value; false for anything else.
bool evaluatedBool(std::string_view value);

}  // namespace vn::cdp
