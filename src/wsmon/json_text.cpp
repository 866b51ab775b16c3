#include "wsmon/json_text.h"

#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vn::wsmon {

namespace {

// simdjson reads up to SIMDJSON_PADDING bytes past the end of its input.
constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;
// Above this a parser's buffers would stay allocated on the delivering thread for good.
constexpr size_t kKeepParserUpTo = 256 * 1024;

bool parsePadded(simdjson::dom::parser& parser, std::string& padded, std::string_view text) {
  padded.reserve(text.size() + kPadding);
  padded.assign(text);
  return parser.parse(padded.data(), padded.size(), false).error() == simdjson::SUCCESS;
}

bool simdjsonAccepts(std::string_view text) {
  if (text.size() > kKeepParserUpTo) {
    simdjson::dom::parser parser;
    std::string padded;
    return parsePadded(parser, padded, text);
  }
  thread_local simdjson::dom::parser parser;
  thread_local std::string padded;
  return parsePadded(parser, padded, text);
}

}  // namespace

bool isJsonText(std::string_view text) {
  // simdjson is the fast path for the common valid body. It is stricter than nlohmann in a few
  // corners (integers beyond 64 bits, nesting depth), and nlohmann is what consumers parse
  // with, so its verdict decides whenever simdjson says no.
  if (simdjsonAccepts(text)) return true;
  return nlohmann::json::accept(text);
}

}  // namespace vn::wsmon
