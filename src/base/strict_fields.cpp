#include "base/strict_fields.h"

#include <fmt/format.h>

namespace vn::jsonread {

using nlohmann::json;

StrictFields::StrictFields(const json& obj) : obj_(obj) {
  if (!obj.is_object()) note("内容应为 JSON 对象");
}

void StrictFields::note(std::string problem) {
  if (!problem_) problem_ = std::move(problem);
}

const json* StrictFields::present(std::string_view key) {
  const json* v = member(obj_, key);
  return v && !v->is_null() ? v : nullptr;
}

std::string StrictFields::text(std::string_view key) {
  const json* v = present(key);
  if (!v) return {};
  if (!v->is_string()) {
    note(fmt::format("{} 应为文本", key));
    return {};
  }
  return v->get<std::string>();
}

int64_t StrictFields::integer(std::string_view key, int64_t min, int64_t max) {
  const json* v = present(key);
  if (!v) return 0;
  auto i = jsonread::integer(*v, key, min, max);
  if (!i) {
    note(i.error().message());
    return 0;
  }
  return *i;
}

std::optional<bool> StrictFields::flag(std::string_view key) {
  const json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    note(fmt::format("{} 应为 true 或 false", key));
    return std::nullopt;
  }
  return v->get<bool>();
}

const json* StrictFields::list(std::string_view key) {
  const json* v = present(key);
  if (v && !v->is_array()) {
    note(fmt::format("{} 应为列表", key));
    return nullptr;
  }
  return v;
}

Result<void> StrictFields::check() const {
  if (problem_) return fail(*problem_);
  return {};
}

}  // namespace vn::jsonread
