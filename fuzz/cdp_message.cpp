// Every message a browser (or anything answering on its port) sends goes through the
// incoming decoder. Besides not crashing, the decoder must agree with a full JSON parser on
// what is valid and on what the members hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cdp/incoming.h"
#include "cdp/raw_json.h"

namespace {

using nlohmann::json;

[[noreturn]] void mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "cdp_message: %s for input of %zu bytes: ", what, text.size());
  for (unsigned char c : text.substr(0, 400)) {
    if (c >= 0x20 && c < 0x7f) std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputc('\n', stderr);
  std::abort();
}

bool isInt64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
  return v.is_number_integer();
}

bool nullOr(const json& object, const char* key, bool (*ok)(const json&)) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || ok(*it);
}

// What the decoder should accept, judged from the parsed document.
bool decodable(const json& doc) {
  if (!doc.is_object()) return false;
  auto isString = [](const json& v) { return v.is_string(); };
  auto isError = [](const json& e) {
    return e.is_object() && nullOr(e, "code", isInt64) && nullOr(e, "message", [](const json& v) { return v.is_string(); });
  };
  return nullOr(doc, "id", isInt64) && nullOr(doc, "method", isString) && nullOr(doc, "error", isError);
}

// True when some object of the document names a member twice. The reference parser keeps the
// last of them; the decoder also checks the earlier ones, so it may refuse what the last
// members alone would allow.
bool repeatsAKey(std::string_view text) {
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  json::parser_callback_t seen = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open.emplace_back();
    if (event == json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  (void)json::parse(text, seen, false);
  return repeated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto in = vn::cdp::decodeIncoming(text);
  const bool valid = vn::cdp::rawjson::isValid(text);
  if (in && !valid) mismatch("decoded invalid JSON", text);

  // The reference parser takes a NUL byte for the end of its input; JSON never holds one.
  if (text.find('\0') != std::string_view::npos) {
    if (valid) mismatch("accepted a NUL byte", text);
    return 0;
  }
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::out_of_range&) {
    return 0;  // a number beyond double range: valid grammar, but the reference parser refuses it
  } catch (const json::parse_error&) {
    if (valid && !text.starts_with("\xEF\xBB\xBF")) mismatch("accepted what the reference rejects", text);
    return 0;
  }
  if (!valid && !text.starts_with("\xEF\xBB\xBF")) mismatch("rejected what the reference accepts", text);
  if (!valid) return 0;
  if (repeatsAKey(text) ? in && !decodable(doc) : in.has_value() != decodable(doc)) {
    mismatch("decodability differs", text);
  }
  if (!in) return 0;

  auto id = doc.find("id");
  if (in->id != (id == doc.end() || id->is_null() ? 0 : id->get<int64_t>())) mismatch("id differs", text);
  auto method = doc.find("method");
  if (in->method != (method == doc.end() || method->is_null() ? "" : method->get<std::string>()))
    mismatch("method differs", text);
  for (auto [key, slice] : {std::pair<const char*, std::string_view>{"result", in->result}, {"params", in->params}}) {
    auto it = doc.find(key);
    if ((it == doc.end()) != slice.empty()) mismatch("presence of a raw member differs", text);
    if (it != doc.end() && json::parse(slice) != *it) mismatch("raw member differs", text);
  }
  auto error = doc.find("error");
  bool hasError = error != doc.end() && !error->is_null();
  if (hasError != in->error.has_value()) mismatch("error presence differs", text);
  if (hasError) {
    auto code = error->find("code");
    auto message = error->find("message");
    if (in->error->Code != (code == error->end() || code->is_null() ? 0 : code->get<int64_t>()))
      mismatch("error code differs", text);
    if (in->error->Message != (message == error->end() || message->is_null() ? "" : message->get<std::string>()))
      mismatch("error message differs", text);
  }
  return 0;
}
