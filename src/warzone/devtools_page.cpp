#include "warzone/devtools_page.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/json_read.h"
#include "base/strings.h"
#include "cdp/client.h"

namespace vn::warzone {

namespace {

// Inside a script: the message of a caught exception e, or e as text.
constexpr std::string_view kMessage = "(e && e.message ? e.message : String(e))";

}  // namespace

std::string jsStringLiteral(std::string_view text) {
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(quoted.size() + 8);
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '<') {
      out += "\\u003c";
    } else if (quoted.compare(i, 3, "\xE2\x80\xA8") == 0 || quoted.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

std::string outboxScript() {
  return fmt::format(
      "(function(){{try{{window.__VN_WZ_HOST=Date.now();var o=window.__VN_WZJOB_OUT;"
      "if(!Array.isArray(o)||o.length===0)return \"[]\";"
      "return JSON.stringify(o.splice(0,o.length));}}"
      "catch(e){{return JSON.stringify([{{action:\"__err\",why:{}}}]);}}}})()",
      kMessage);
}

std::string canScanScript(int64_t zone) {
  return fmt::format(
      "(async function(){{try{{var t=window.__VN_TASKS,w=t&&t.warzone;"
      "if(!w||typeof w.canScan!==\"function\")"
      "return JSON.stringify({{ok:false,why:\"任务引擎未注入（重启账号或等页面加载）\"}});"
      "return await w.canScan({});}}"
      "catch(e){{return JSON.stringify({{ok:false,why:{}}});}}}})()",
      zone, kMessage);
}

std::string queryWindowScript(int64_t zone, int64_t x, int64_t y) {
  nlohmann::ordered_json arg;
  arg["k"] = zone;
  arg["x"] = x;
  arg["y"] = y;
  return fmt::format(
      "(async function(){{try{{var t=window.__VN_TASKS,w=t&&t.warzone;"
      "if(!w||typeof w.queryWindow!==\"function\")return \"E:任务引擎未注入（缺 __VN_TASKS.warzone）\";"
      "return await w.queryWindow({});}}"
      "catch(e){{return \"E:\"+{};}}}})()",
      arg.dump(), kMessage);
}

std::string writeStatusScript(const std::string& statusJson) {
  return fmt::format(
      "(function(){{try{{window.__VN_WZJOB=JSON.parse({});return \"0\";}}"
      "catch(e){{return \"E:\"+{};}}}})()",
      jsStringLiteral(statusJson), kMessage);
}

std::string appendResultsScript(const std::string& arrayJson) {
  return fmt::format(
      "(function(){{try{{var p=JSON.parse({});if(!Array.isArray(p))return \"E:payload 不是数组\";"
      "if(!Array.isArray(window.__VN_WZIN))window.__VN_WZIN=[];"
      "for(var i=0;i<p.length;i++)window.__VN_WZIN.push(p[i]);"
      "return \"0:\"+window.__VN_WZIN.length;}}"
      "catch(e){{return \"E:\"+{};}}}})()",
      jsStringLiteral(arrayJson), kMessage);
}

std::string evaluatedText(std::string_view rawValue) {
  const std::string_view trimmed = trimSpace(rawValue);
  if (startsWith(trimmed, "\"")) {
    auto decoded = jsonread::parse(trimmed);
    if (decoded && decoded->is_string()) return decoded->get<std::string>();
  }
  return std::string(trimmed);
}

Result<std::string> DevToolsPage::eval(const std::string& script, std::chrono::seconds limit) {
  auto value = client_->Evaluate(Context::withTimeout(limit), script);
  if (!value) return fail(value.error());
  return evaluatedText(*value);
}

Result<std::string> DevToolsPage::takeOutbox() { return eval(outboxScript(), kPageLimit); }
Result<std::string> DevToolsPage::canScan(int64_t zone) { return eval(canScanScript(zone), kPageLimit); }
Result<std::string> DevToolsPage::queryWindow(int64_t zone, int64_t x, int64_t y) {
  return eval(queryWindowScript(zone, x, y), kWindowLimit);
}
Result<std::string> DevToolsPage::writeStatus(const std::string& statusJson) {
  return eval(writeStatusScript(statusJson), kPageLimit);
}
Result<std::string> DevToolsPage::appendResults(const std::string& arrayJson) {
  return eval(appendResultsScript(arrayJson), kPageLimit);
}

}  // namespace vn::warzone
