#pragma once
// Reading the members of an object whose shape the program fixed itself (a file it stored in
// the data directory, the answer of a script it injected): a missing member reads as its
// default, but one of another type, or a number out of range, makes the whole object unusable.
// The first such problem is kept, in words that name the member, so the caller can refuse the
// object (and keep a damaged file aside) instead of trusting half of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_read.h"

namespace vn::jsonread {

class StrictFields {
 public:
  // obj that is no object is a problem of its own.
  explicit StrictFields(const nlohmann::json& obj);

  std::string text(std::string_view key);
  int64_t integer(std::string_view key, int64_t min = kInt64Min, int64_t max = kInt64Max);
  std::optional<bool> flag(std::string_view key);
  // The member when it is a list; nullptr when missing (or, with a problem, of another type).
  const nlohmann::json* list(std::string_view key);

  // Success, or the first problem: "user_id 应为整数", "cookies 应为列表".
  Result<void> check() const;

 private:
  const nlohmann::json* present(std::string_view key);
  void note(std::string problem);

  const nlohmann::json& obj_;
  std::optional<std::string> problem_;
};

}  // namespace vn::jsonread
