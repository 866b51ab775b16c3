#include "cdp/incoming.h"

#include "cdp/raw_json.h"

namespace vn::cdp {
namespace {

std::optional<ResponseError> decodeError(std::string_view raw) {
  ResponseError error;
  bool ok = rawjson::forEachMember(raw, [&](std::string_view key, std::string_view value) {
    if (rawjson::keyIs(key, "code")) {
      if (rawjson::isNull(value)) {
        error.Code = 0;
        return true;
      }
      auto code = rawjson::asInt64(value);
      if (!code) return false;
      error.Code = *code;
    } else if (rawjson::keyIs(key, "message")) {
      if (rawjson::isNull(value)) {
        error.Message.clear();
        return true;
      }
      auto message = rawjson::asString(value);
      if (!message) return false;
      error.Message = std::move(*message);
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return error;
}

}  // namespace

std::optional<Incoming> decodeIncoming(std::string_view text) {
  Incoming in;
  bool ok = rawjson::forEachMember(text, [&](std::string_view key, std::string_view value) {
    std::string_view name = key.substr(1, key.size() - 2);
    std::string unescaped;
    if (name.find('\\') != std::string_view::npos) {
      unescaped = rawjson::asString(key).value_or(std::string());
      name = unescaped;
    }
    if (name == "id") {
      if (rawjson::isNull(value)) {
        in.id = 0;
        return true;
      }
      auto id = rawjson::asInt64(value);
      if (!id) return false;
      in.id = *id;
    } else if (name == "method") {
      if (rawjson::isNull(value)) {
        in.method.clear();
        return true;
      }
      auto method = rawjson::asString(value);
      if (!method) return false;
      in.method = std::move(*method);
    } else if (name == "result") {
      in.result = value;
    } else if (name == "params") {
      in.params = value;
    } else if (name == "error") {
      if (rawjson::isNull(value)) {
        in.error.reset();
        return true;
      }
      in.error = decodeError(value);
      return in.error.has_value();
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return in;
}

}  // namespace vn::cdp
