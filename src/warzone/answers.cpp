#include "warzone/answers.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"

namespace vn::warzone {

namespace {

using json = nlohmann::json;

constexpr size_t kQuotedReply = 120;

bool isType(const json& obj, const char* key, bool (json::*is)() const noexcept) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() || ((*it).*is)();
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
  json answer = json::parse(trimmed, nullptr, false);
  const bool shaped = !answer.is_discarded() && answer.is_object() && isType(answer, "ok", &json::is_boolean) &&
                      isType(answer, "k", &json::is_number_integer) && isType(answer, "x", &json::is_number_integer) &&
                      isType(answer, "y", &json::is_number_integer) && isType(answer, "err", &json::is_string);
  if (!shaped) return "引擎回包不是 JSON: " + cutChars(raw, kQuotedReply);
  if (!answer.value("ok", false)) {
    std::string err = answer.contains("err") && answer["err"].is_string() ? answer["err"].get<std::string>() : "";
    return err.empty() ? "引擎返回失败" : err;
  }
  auto points = answer.find("points");
  if (points == answer.end() || !points->is_array()) return "引擎回包没有 pointList";
  return std::nullopt;
}

ScanProbe readScanProbe(const Result<std::string>& reply) {
  if (!reply) return {false, false, "evaluate 失败: " + reply.error().message()};
  json probe = json::parse(*reply, nullptr, false);
  const bool shaped = !probe.is_discarded() && probe.is_object() && isType(probe, "ok", &json::is_boolean) &&
                      isType(probe, "busy", &json::is_boolean) && isType(probe, "why", &json::is_string);
  if (!shaped) return {false, false, "回包认不出: " + cutChars(*reply, kQuotedReply)};
  const bool ok = probe.value("ok", false);
  std::string why = probe.contains("why") && probe["why"].is_string() ? probe["why"].get<std::string>() : "";
  if (!ok) return {false, false, std::move(why)};
  return {true, probe.value("busy", false), std::move(why)};
}

}  // namespace vn::warzone
