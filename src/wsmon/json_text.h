#pragma once
// Checks that a frame body is one JSON value without building it: most bodies are never
// looked at, so the monitor keeps their text and consumers parse it when they need it.
#include <string_view>

namespace vn::wsmon {

// True when text is a single JSON value (surrounding white space allowed) that
// nlohmann::json::parse accepts.
bool isJsonText(std::string_view text);

}  // namespace vn::wsmon
