#include "app/health_operations.h"

#include <chrono>
#include <unordered_set>

namespace vn::app {

namespace {

constexpr int64_t kHourMs = 3'600'000;

Json eventJson(const health::Event& e) {
  Json j{{"t", e.at}, {"type", health::eventTypeName(e.type)}};
  if (!e.origin.empty()) j["origin"] = e.origin;
  if (!e.kind.empty()) j["kind"] = e.kind;
  if (!e.reason.empty()) j["reason"] = e.reason;
  if (e.due != 0) j["due"] = e.due;
  return j;
}

Json markJson(const health::CloseMark& m) { return Json{{"t", m.at}, {"kind", m.kind}, {"reason", m.reason}}; }

Json summaryJson(desktop::Desktop& desk, int64_t from, int64_t to) {
  std::unordered_set<std::string> running;
  for (const auto& [id, status] : desk.sessions().statuses()) {
    if (status.state == sessions::InstanceState::Online) running.insert(id);
  }
  Json accounts = Json::array();
  for (const auto& s : desk.health().summary(from, to, running)) {
    const health::AccountHealth& h = s.health;
    Json spans = Json::array();
    for (const auto& span : h.spans) spans.push_back(Json::array({span.from, span.to}));
    Json marks = Json::array();
    for (const auto& m : h.marks) marks.push_back(markJson(m));
    Json closes = Json::object();
    for (const auto& [kind, n] : h.closes) closes[kind] = n;
    accounts.push_back(Json{{"id", s.id},
                            {"label", s.label},
                            {"name", s.name},
                            {"onlineMs", h.onlineMs},
                            {"closes", std::move(closes)},
                            {"lastClose", h.lastClose ? markJson(*h.lastClose) : Json(nullptr)},
                            {"spans", std::move(spans)},
                            {"marks", std::move(marks)}});
  }
  return Json{{"from", from}, {"to", to}, {"now", desk.health().clock().nowUnixMs()}, {"accounts", std::move(accounts)}};
}

Result<void> checkWindow(int64_t from, int64_t to) {
  if (from <= 0 || to <= from) return fail("时间范围无效");
  if (to - from > kMaxHealthHours * kHourMs) return failf("时间范围不能超过 {} 天", kMaxHealthHours / 24);
  return {};
}

class HealthOperations {
 public:
  explicit HealthOperations(DesktopAccess desktop) : desktop_(std::move(desktop)) {}

  Result<Json> HealthEvents(std::string id, int64_t from, int64_t to) {
    auto desk = desktop_();
    if (!desk) return fail(desk.error());
    if (!(*desk)->accounts().find(id)) return failf("账号不存在: {}", id);
    if (auto ok = checkWindow(from, to); !ok) return fail(ok.error());
    Json out = Json::array();
    for (const auto& e : (*desk)->health().events(id, from, to)) out.push_back(eventJson(e));
    return out;
  }

  Result<Json> HealthSummary(int hours) {
    auto desk = desktop_();
    if (!desk) return fail(desk.error());
    if (hours < 1 || hours > kMaxHealthHours) return failf("小时数应在 1 到 {} 之间", kMaxHealthHours);
    const int64_t now = (*desk)->health().clock().nowUnixMs();
    return summaryJson(**desk, now - hours * kHourMs, now);
  }

  Result<Json> HealthTimeline(int64_t from, int64_t to) {
    auto desk = desktop_();
    if (!desk) return fail(desk.error());
    if (auto ok = checkWindow(from, to); !ok) return fail(ok.error());
    return summaryJson(**desk, from, to);
  }

 private:
  DesktopAccess desktop_;
};

}  // namespace

void bindHealthOperations(OperationTable& ops, DesktopAccess desktop) {
  auto health = std::make_shared<HealthOperations>(std::move(desktop));
  ops.bind("HealthEvents", health, &HealthOperations::HealthEvents);
  ops.bind("HealthSummary", health, &HealthOperations::HealthSummary);
  ops.bind("HealthTimeline", health, &HealthOperations::HealthTimeline);
}

}  // namespace vn::app
