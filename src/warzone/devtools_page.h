#pragma once
// A game page reached over its DevTools connection: each operation is one script evaluated in
// the page, guarded so that a page that throws answers with a text instead. Values go into the
// scripts as JSON string literals that the script parses, never as code.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "warzone/page.h"

namespace vn::cdp {
class Client;
}

namespace vn::warzone {

inline constexpr std::chrono::seconds kPageLimit{3};
inline constexpr std::chrono::seconds kWindowLimit{12};

// A JavaScript string literal holding the text; "<" and the line separators are escaped too, so
// the literal stays one token wherever the script is embedded.
std::string jsStringLiteral(std::string_view text);

// The scripts, exposed for the tests that run them in a real page.
std::string outboxScript();
std::string canScanScript(int64_t zone);
std::string queryWindowScript(int64_t zone, int64_t x, int64_t y);
std::string writeStatusScript(const std::string& statusJson);
std::string appendResultsScript(const std::string& arrayJson);

// A JSON string value decoded; any other value as its JSON text without surrounding white space.
std::string evaluatedText(std::string_view rawValue);

class DevToolsPage final : public Page {
 public:
  explicit DevToolsPage(std::shared_ptr<cdp::Client> client) : client_(std::move(client)) {}

  Result<std::string> takeOutbox() override;
  Result<std::string> canScan(int64_t zone) override;
  Result<std::string> queryWindow(int64_t zone, int64_t x, int64_t y) override;
  Result<std::string> writeStatus(const std::string& statusJson) override;
  Result<std::string> appendResults(const std::string& arrayJson) override;

  const std::shared_ptr<cdp::Client>& client() const { return client_; }

 private:
  Result<std::string> eval(const std::string& script, std::chrono::seconds limit);

  const std::shared_ptr<cdp::Client> client_;
};

}  // namespace vn::warzone
