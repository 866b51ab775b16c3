#include <gtest/gtest.h>

#include "alerts/alert.h"

namespace vn::alerts {
namespace {

std::vector<Alert> alertsOf(AlertKind kind, std::vector<std::string> names, std::string reason = "原因") {
  std::vector<Alert> out;
  for (auto& n : names) out.push_back({kind, "id-" + n, n, reason});
  return out;
}

TEST(NoticeText, OneAccountIsNamedWithItsReasonSeveralAreCountedAndListed) {
  struct Case {
    AlertKind kind;
    std::vector<Alert> alerts;
    std::string title;
    std::string text;
  };
  const Case cases[] = {
      {AlertKind::ScheduledStartFailed,
       alertsOf(AlertKind::ScheduledStartFailed, {"甲"}, "启动浏览器失败: 未找到 Chrome"), "定时启动失败",
       "甲 定时启动失败: 启动浏览器失败: 未找到 Chrome"},
      {AlertKind::ReloginFailed, alertsOf(AlertKind::ReloginFailed, {"甲"}, ""), "自动重新登录失败",
       "甲 自动重新登录失败"},
      {AlertKind::Banned, alertsOf(AlertKind::Banned, {"丁"}, "账号被封禁（永久）"), "账号被封禁",
       "丁 因封禁被关闭: 账号被封禁（永久）"},
      {AlertKind::BatchStartFailed, alertsOf(AlertKind::BatchStartFailed, {"甲", "乙", "丙"}), "批量启动失败",
       "3 个账号批量启动失败: 甲、乙、丙"},
      {AlertKind::ScheduledStartFailed, alertsOf(AlertKind::ScheduledStartFailed, {"1", "2", "3", "4", "5"}),
       "定时启动失败", "5 个账号定时启动失败: 1、2、3、4、5"},
      {AlertKind::ScheduledStartFailed, alertsOf(AlertKind::ScheduledStartFailed, {"1", "2", "3", "4", "5", "6", "7"}),
       "定时启动失败", "7 个账号定时启动失败: 1、2、3、4、5 等"},
  };
  for (const auto& c : cases) {
    const Notice n = noticeOf(c.kind, c.alerts);
    EXPECT_EQ(n.title, c.title) << c.text;
    EXPECT_EQ(n.text, c.text);
    ASSERT_EQ(n.accountIDs.size(), c.alerts.size()) << c.text;
    for (size_t i = 0; i < c.alerts.size(); ++i) EXPECT_EQ(n.accountIDs[i], c.alerts[i].accountID);
  }
}

TEST(NoticeText, ANoticeCountsAsShownOnThePageOnlyWhenEveryAlertOfItWas) {
  std::vector<Alert> alerts = alertsOf(AlertKind::ReloginFailed, {"甲", "乙"});
  EXPECT_FALSE(noticeOf(AlertKind::ReloginFailed, alerts).toldOnPage);
  alerts[0].toldOnPage = true;
  EXPECT_FALSE(noticeOf(AlertKind::ReloginFailed, alerts).toldOnPage);
  alerts[1].toldOnPage = true;
  EXPECT_TRUE(noticeOf(AlertKind::ReloginFailed, alerts).toldOnPage);
}

}  // namespace
}  // namespace vn::alerts
