// Outside input reaching the warzone search: what game pages hand back (an outbox of requests,
// a probe's answer, a window's answer) and the texts that travel into other pages' scripts.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "warzone/answers.h"
#include "warzone/devtools_page.h"
#include "warzone/records.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto requests = vn::warzone::decodeRequests(text)) {
    for (const auto& r : *requests)
      for (const auto& w : r.windows) check(!w.key().empty());
  }
  (void)vn::warzone::readScanProbe(std::string(text));
  (void)vn::warzone::readScanProbe(vn::fail(std::string(text)));
  (void)vn::warzone::windowFailure("", text);
  check(vn::warzone::windowFailure(text.empty() ? "x" : text, "{}").has_value());
  check(codePoints(vn::warzone::cutChars(text, 40)) <= 41);

  // A value put into a page's script stays one string token that reads back as the text
  // (bytes that are not UTF-8 arrive replaced).
  const std::string literal = vn::warzone::jsStringLiteral(text);
  check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
  for (char c : literal) check(c != '<' && c != '\n' && c != '\r');
  const auto back = nlohmann::json::parse(literal, nullptr, false);
  check(back.is_string());
  bool utf8 = true;
  try {
    (void)nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::type_error&) {
    utf8 = false;
  }
  if (utf8) check(back.get<std::string>() == text);
  return 0;
}
