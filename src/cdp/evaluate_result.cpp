#include "cdp/evaluate_result.h"

#include <optional>

#include "base/strings.h"
#include "cdp/raw_json.h"

namespace vn::cdp {
namespace {

// A member that must be a string or null (null leaves `out` alone).
bool readString(std::string_view value, std::string& out) {
  if (rawjson::isNull(value)) return true;
  auto s = rawjson::asString(value);
  if (!s) return false;
  out = std::move(*s);
  return true;
}

struct ExceptionDetails {
  std::string text;
  std::optional<std::string> description;  // present when `exception` is
};

bool readException(std::string_view raw, ExceptionDetails& details) {
  if (rawjson::isNull(raw)) {
    details.description.reset();
    return true;
  }
  std::string description;
  bool ok = rawjson::forEachMember(raw, [&](std::string_view key, std::string_view value) {
    return !rawjson::keyIs(key, "description") || readString(value, description);
  });
  if (ok) details.description = std::move(description);
  return ok;
}

}  // namespace

Result<std::string> decodeEvaluateResult(std::string_view result) {
  std::string_view value;
  std::optional<ExceptionDetails> exception;
  bool ok = rawjson::forEachMember(result, [&](std::string_view key, std::string_view member) {
    if (rawjson::keyIs(key, "result")) {
      if (rawjson::isNull(member)) return true;
      std::string type;
      return rawjson::forEachMember(member, [&](std::string_view k, std::string_view v) {
        if (rawjson::keyIs(k, "type")) return readString(v, type);
        if (rawjson::keyIs(k, "value")) value = v;
        return true;
      });
    }
    if (rawjson::keyIs(key, "exceptionDetails")) {
      if (rawjson::isNull(member)) {
        exception.reset();
        return true;
      }
      ExceptionDetails details;
      bool valid = rawjson::forEachMember(member, [&](std::string_view k, std::string_view v) {
        if (rawjson::keyIs(k, "text")) return readString(v, details.text);
        if (rawjson::keyIs(k, "exception")) return readException(v, details);
        return true;
      });
      exception = std::move(details);
      return valid;
    }
    return true;
  });
  if (!ok) return failf("无法解析执行结果: {}", cutBytes(result, 200));

  if (!exception) return std::string(value);
  std::string message = exception->description ? *exception->description : exception->text;
  size_t lineBreak = message.find('\n');
  if (lineBreak != std::string::npos && lineBreak > 0) message.resize(lineBreak);
  return failf("JS 异常: {}", message);
}

std::string evaluatedString(std::string_view value) {
  if (value.empty() || rawjson::isNull(value)) return {};
  if (auto s = rawjson::asString(value)) return std::move(*s);
  return std::string(value);
}

bool evaluatedBool(std::string_view value) { return rawjson::asBool(value).value_or(false); }

}  // namespace vn::cdp
