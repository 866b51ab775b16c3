#include "resume/run_record.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "base/json_read.h"

namespace vn::resume {

namespace {

using Json = nlohmann::json;
using sessions::StartOrigin;

constexpr StartOrigin kKeptOrigins[] = {StartOrigin::User, StartOrigin::Batch, StartOrigin::Scheduler,
                                        StartOrigin::Relogin};

std::optional<StartOrigin> originFromName(std::string_view name) {
  for (StartOrigin o : kKeptOrigins) {
    if (name == sessions::startOriginName(o)) return o;
  }
  return std::nullopt;
}

const Json* listOf(const Json& doc, std::string_view key) {
  const Json* list = jsonread::member(doc, key);
  return list && list->is_array() ? list : nullptr;
}

Result<std::string> idOf(const Json& entry) {
  std::string id = entry.is_object() ? jsonread::textOr(entry, "id") : std::string();
  if (id.empty()) return fail("条目缺少账号 id");
  return id;
}

}  // namespace

std::string encodeRunRecord(const RunRecord& record) {
  Json running = Json::array();
  for (const auto& a : record.running) {
    running.push_back({{"id", a.id}, {"origin", sessions::startOriginName(a.origin)}, {"headless", a.headless}});
  }
  Json relogins = Json::array();
  for (const auto& r : record.relogins) relogins.push_back({{"id", r.id}, {"due", r.due}, {"headless", r.headless}});
  return Json{{"running", std::move(running)}, {"relogins", std::move(relogins)}}.dump(2) + "\n";
}

Result<RunRecord> decodeRunRecord(std::string_view text) {
  auto doc = jsonread::parse(text);
  if (!doc || !doc->is_object()) return fail("不是 JSON 对象");
  RunRecord record;
  if (const Json* running = listOf(*doc, "running")) {
    for (const Json& entry : *running) {
      auto id = idOf(entry);
      if (!id) return fail(id.error());
      auto origin = originFromName(jsonread::textOr(entry, "origin"));
      if (!origin) return failf("账号 {} 的启动来源无法识别", *id);
      record.running.push_back({std::move(*id), *origin, jsonread::flagOr(entry, "headless", false)});
    }
  }
  if (const Json* relogins = listOf(*doc, "relogins")) {
    for (const Json& entry : *relogins) {
      auto id = idOf(entry);
      if (!id) return fail(id.error());
      const Json* due = jsonread::member(entry, "due");
      Result<int64_t> at = due ? jsonread::integer(*due, "重登时间", 1) : Result<int64_t>(fail("缺少重登时间"));
      if (!at) return failf("账号 {} 的{}", *id, at.error().message());
      record.relogins.push_back({std::move(*id), *at, jsonread::flagOr(entry, "headless", false)});
    }
  }
  return record;
}

}  // namespace vn::resume
