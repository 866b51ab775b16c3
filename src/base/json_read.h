#pragma once
// Reads of JSON that comes from outside the program (cloud replies, page answers, files in
// the data directory) that cannot throw. nlohmann's own get<T>() and value() throw on a value
// of the wrong type and convert numbers without a range check (1e19 into int64_t, 1.5 into
// int, -9007199254740991 into int are undefined or silently wrong); these answer with a
// fallback or a clear error instead.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace vn::jsonread {

inline constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kIntMin = std::numeric_limits<int>::min();
inline constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// The parsed document, or nullopt for text that is not JSON. Never throws.
template <class J = nlohmann::json>
std::optional<J> parse(std::string_view text) {
  J v = J::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// The member key of an object, or nullptr when v is no object or has no such member.
template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The integer v holds when it is one and lies in [min, max]: an integer, or a number written
// with a fraction or exponent whose value is whole (1e3). Anything else is nullopt.
template <class J>
std::optional<int64_t> integerIn(const J& v, int64_t min = kInt64Min, int64_t max = kInt64Max) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(kInt64Max)) return std::nullopt;
    const auto i = static_cast<int64_t>(u);
    if (i < min || i > max) return std::nullopt;
    return i;
  }
  if (v.is_number_integer()) {
    const auto i = v.template get<int64_t>();
    if (i < min || i > max) return std::nullopt;
    return i;
  }
  if (v.is_number_float()) {
    const double d = v.template get<double>();
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    const auto i = static_cast<int64_t>(d);
    if (i < min || i > max) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// integerIn() with the refusal spelled out for the user: "<what> 应为整数" for a value that is
// no whole number, "<what> 应为 <min> 到 <max> 之间的整数" for one out of range.
template <class J>
Result<int64_t> integer(const J& v, std::string_view what, int64_t min = kInt64Min, int64_t max = kInt64Max) {
  if (auto i = integerIn(v, min, max)) return *i;
  const bool whole = v.is_number_integer() ||
                     (v.is_number_float() && std::isfinite(v.template get<double>()) &&
                      v.template get<double>() == std::trunc(v.template get<double>()));
  if (!whole) return failf("{} 应为整数", what);
  if (min == kInt64Min && max == kInt64Max) return failf("{} 超出整数范围", what);
  if (min == kInt64Min) return failf("{} 应为不大于 {} 的整数", what, max);
  if (max == kInt64Max) return failf("{} 应为不小于 {} 的整数", what, min);
  return failf("{} 应为 {} 到 {} 之间的整数", what, min, max);
}

// Member readers with a fallback for a member that is missing, of another type or out of
// range. For replies and files whose fields are optional by nature.
template <class J>
std::string textOr(const J& obj, std::string_view key, std::string_view fallback = {}) {
  const J* v = member(obj, key);
  return v && v->is_string() ? v->template get<std::string>() : std::string(fallback);
}
template <class J>
bool flagOr(const J& obj, std::string_view key, bool fallback) {
  const J* v = member(obj, key);
  return v && v->is_boolean() ? v->template get<bool>() : fallback;
}
template <class J>
int64_t integerOr(const J& obj, std::string_view key, int64_t fallback, int64_t min = kInt64Min,
                  int64_t max = kInt64Max) {
  const J* v = member(obj, key);
  if (!v) return fallback;
  return integerIn(*v, min, max).value_or(fallback);
}

}  // namespace vn::jsonread
