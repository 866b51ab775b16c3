#include "warzone/answers.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/strings.h"

namespace vn::warzone {

namespace {

using json = nlohmann::json;

constexpr size_t kQuotedReply = 120;

bool isFlag(const json& v) { return v.is_boolean(); }
bool isText(const json& v) { return v.is_string(); }
bool isInteger(const json& v) { return jsonread::integerIn(v).has_value(); }

// A member that is missing or null takes the zero value; one of another type (or a number out
// of the signed 64-bit range) means the answer is not of the expected shape.
bool absentOr(const json& obj, std::string_view key, bool (*fits)(const json&)) {
  const json* v = jsonread::member(obj, key);
  return !v || v->is_null() || fits(*v);
}

}  // namespace

std::string cutChars(std::string_view s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars++ == n) return std::string(s.substr(0, i)) + "…";
  }
  return std::string(s);
}

std::optional<std::string> windowFailure(std::string_view evalErr, std::string_view raw) {
  if (!evalErr.empty()) return std::string(evalErr);
  const std::string_view trimmed = trimSpace(raw);
  if (startsWith(trimmed, "E:")) return std::string(trimmed.substr(2));
  const auto answer = jsonread::parse(trimmed);
  const bool shaped = answer && answer->is_object() && absentOr(*answer, "ok", isFlag) &&
                      absentOr(*answer, "k", isInteger) && absentOr(*answer, "x", isInteger) &&
                      absentOr(*answer, "y", isInteger) && absentOr(*answer, "err", isText);
  if (!shaped) return "引擎回包不是 JSON: " + cutChars(raw, kQuotedReply);
  if (!jsonread::flagOr(*answer, "ok", false)) {
    std::string err = jsonread::textOr(*answer, "err");
    return err.empty() ? "引擎返回失败" : err;
  }
  const json* points = jsonread::member(*answer, "points");
  if (!points || !points->is_array()) return "引擎回包没有 pointList";
  return std::nullopt;
}

ScanProbe readScanProbe(const Result<std::string>& reply) {
  if (!reply) return {false, false, "evaluate 失败: " + reply.error().message()};
  const auto probe = jsonread::parse(*reply);
  const bool shaped = probe && probe->is_object() && absentOr(*probe, "ok", isFlag) &&
                      absentOr(*probe, "busy", isFlag) && absentOr(*probe, "why", isText);
  if (!shaped) return {false, false, "回包认不出: " + cutChars(*reply, kQuotedReply)};
  std::string why = jsonread::textOr(*probe, "why");
  if (!jsonread::flagOr(*probe, "ok", false)) return {false, false, std::move(why)};
  return {true, jsonread::flagOr(*probe, "busy", false), std::move(why)};
}

}  // namespace vn::warzone
