#include "alerts/alert.h"

#include <fmt/format.h>

#include <cassert>

namespace vn::alerts {

namespace {

// What happened to the account, as it follows the account's name.
const char* phraseOf(AlertKind kind) {
  switch (kind) {
    case AlertKind::ScheduledStartFailed: return "定时启动失败";
    case AlertKind::BatchStartFailed: return "批量启动失败";
    case AlertKind::ReloginFailed: return "自动重新登录失败";
    case AlertKind::Banned: return "因封禁被关闭";
  }
  return "";
}

const char* titleOf(AlertKind kind) { return kind == AlertKind::Banned ? "账号被封禁" : phraseOf(kind); }

}  // namespace

const char* alertKindName(AlertKind kind) {
  switch (kind) {
    case AlertKind::ScheduledStartFailed: return "scheduled-start-failed";
    case AlertKind::BatchStartFailed: return "batch-start-failed";
    case AlertKind::ReloginFailed: return "relogin-failed";
    case AlertKind::Banned: return "banned";
  }
  return "";
}

Notice noticeOf(AlertKind kind, const std::vector<Alert>& alerts) {
  assert(!alerts.empty());
  Notice notice{kind, titleOf(kind), {}, {}};
  notice.toldOnPage = true;
  for (const auto& a : alerts) {
    notice.accountIDs.push_back(a.accountID);
    notice.toldOnPage = notice.toldOnPage && a.toldOnPage;
  }
  if (alerts.size() == 1) {
    const Alert& a = alerts.front();
    notice.text = a.reason.empty() ? fmt::format("{} {}", a.accountName, phraseOf(kind))
                                   : fmt::format("{} {}: {}", a.accountName, phraseOf(kind), a.reason);
    return notice;
  }
  std::string names;
  for (size_t i = 0; i < alerts.size() && i < kNamesShown; ++i) {
    if (i > 0) names += "、";
    names += alerts[i].accountName;
  }
  if (alerts.size() > kNamesShown) names += " 等";
  notice.text = fmt::format("{} 个账号{}: {}", alerts.size(), phraseOf(kind), names);
  return notice;
}

}  // namespace vn::alerts
