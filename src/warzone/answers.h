#pragma once
// Reading what engine pages answer: a window query's reply (success, or why it failed) and a
// canScan probe's reply.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::warzone {

// The first n characters (code points) of UTF-8 text, then "…" when it was longer.
std::string cutChars(std::string_view s, size_t n);

// Why a window query failed, or nothing when it succeeded: the evaluation's error; an "E:"
// reply's reason; an answer that is not a JSON object of the engine-answer shape; an answer
// with ok false; an answer without a points array.
std::optional<std::string> windowFailure(std::string_view evalErr, std::string_view raw);

struct ScanProbe {
  bool ok = false;
  bool busy = false;
  std::string why;
};

// The engine's answer to canScan, or the reason it cannot be used ("evaluate 失败: …",
// "回包认不出: …").
ScanProbe readScanProbe(const Result<std::string>& reply);

}  // namespace vn::warzone
