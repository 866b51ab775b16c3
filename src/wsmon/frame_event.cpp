#include "wsmon/frame_event.h"

#include <simdjson.h>

#include "base/base64.h"
#include "base/json_read.h"

namespace vn::wsmon {

namespace {

constexpr size_t kKeepParserUpTo = 1024 * 1024;

// The DevTools client has checked the whole message already, so the params are read on
// demand: only the members needed are looked at (the rest is skipped, not built).
bool decodeParams(simdjson::ondemand::parser& parser, std::string& padded, std::string_view params,
                  std::string& out, std::string* requestId) {
  padded.reserve(params.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(params);
  simdjson::ondemand::document doc;
  if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(doc) != simdjson::SUCCESS) return false;
  simdjson::ondemand::object top;
  if (doc.get_object().get(top) != simdjson::SUCCESS) return false;
  // One forward pass over the members (DevTools sends the id before the response): a lookup
  // that wraps around to the start is not safe on a document that is not well formed, and
  // only the client has checked that.
  // A missing or null member reads as its zero value (opcode 0, empty payload), and neither
  // passes the checks below; a member of the wrong type makes the params undecodable.
  if (requestId) requestId->clear();
  simdjson::ondemand::object response;
  bool haveResponse = false;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "requestId" && requestId) {
      std::string_view id;
      if (field.value().get_string().get(id) == simdjson::SUCCESS) requestId->assign(id);
    } else if (key == "response") {
      if (field.value().get_object().get(response) != simdjson::SUCCESS) return false;
      haveResponse = true;
      break;
    }
  }
  if (!haveResponse) return false;
  int64_t opcode = 0;
  if (response["opcode"].get_int64().get(opcode) != simdjson::SUCCESS || opcode != kOpcodeBinary) return false;
  std::string_view payload;
  if (response["payloadData"].get_string().get(payload) != simdjson::SUCCESS) return false;
  return base64::decodeInto(payload, out).has_value();
}

}  // namespace

bool binaryMessageOf(std::string_view params, std::string& out, std::string* requestId) {
  if (params.size() > kKeepParserUpTo) {
    simdjson::ondemand::parser parser;
    std::string padded;
    return decodeParams(parser, padded, params, out, requestId);
  }
  thread_local simdjson::ondemand::parser parser;
  thread_local std::string padded;
  return decodeParams(parser, padded, params, out, requestId);
}

SocketEvent socketEventOf(std::string_view params) {
  auto doc = jsonread::parse(params);
  if (!doc) return {};
  return {jsonread::textOr(*doc, "requestId"), jsonread::textOr(*doc, "url")};
}

bool isMainFrameNavigation(std::string_view params) {
  auto doc = jsonread::parse(params);
  if (!doc) return false;
  const auto* frame = jsonread::member(*doc, "frame");
  if (!frame || !frame->is_object()) return false;
  const auto* parent = jsonread::member(*frame, "parentId");
  return !parent || parent->is_null() || (parent->is_string() && parent->get_ref<const std::string&>().empty());
}

}  // namespace vn::wsmon
