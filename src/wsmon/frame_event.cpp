#include "wsmon/frame_event.h"

#include <simdjson.h>

#include "base/base64.h"

namespace vn::wsmon {

namespace {

constexpr size_t kKeepParserUpTo = 1024 * 1024;

bool decodeParams(simdjson::dom::parser& parser, std::string& padded, std::string_view params,
                  std::string& out) {
  padded.reserve(params.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(params);
  simdjson::dom::element doc;
  if (parser.parse(padded.data(), padded.size(), false).get(doc) != simdjson::SUCCESS) return false;
  simdjson::dom::object root;
  if (doc.get(root) != simdjson::SUCCESS) return false;
  // A missing or null member reads as its zero value (opcode 0, empty payload), and neither
  // passes the checks below; a member of the wrong type makes the params undecodable.
  simdjson::dom::element response;
  if (root["response"].get(response) != simdjson::SUCCESS || response.is_null()) return false;
  simdjson::dom::object fields;
  if (response.get(fields) != simdjson::SUCCESS) return false;
  int64_t opcode = 0;
  if (fields["opcode"].get(opcode) != simdjson::SUCCESS || opcode != kOpcodeBinary) return false;
  std::string_view payload;
  if (fields["payloadData"].get(payload) != simdjson::SUCCESS) return false;
  return base64::decodeInto(payload, out).has_value();
}

}  // namespace

bool binaryMessageOf(std::string_view params, std::string& out) {
  if (params.size() > kKeepParserUpTo) {
    simdjson::dom::parser parser;
    std::string padded;
    return decodeParams(parser, padded, params, out);
  }
  thread_local simdjson::dom::parser parser;
  thread_local std::string padded;
  return decodeParams(parser, padded, params, out);
}

}  // namespace vn::wsmon
