// The notice policy on a manual clock: grouping within the window, one notice per kind, and
// at most one notice about an account in ten minutes.
#include "alerts/alerts.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vn::alerts {
namespace {

using namespace std::chrono_literals;

class AlertsTest : public ::testing::Test {
 protected:
  std::vector<std::string> told() {
    std::lock_guard lk(mu);
    return texts;
  }
  void report(AlertKind kind, const std::string& name) { alerts->report({kind, "id-" + name, name, "原因"}); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex mu;
  std::vector<std::string> texts;
  std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>(clock, [this](const Notice& n) {
    std::lock_guard lk(mu);
    texts.push_back(n.text);
  });
};

TEST_F(AlertsTest, AnAlertIsToldWhenTheGroupWindowEnds) {
  report(AlertKind::ScheduledStartFailed, "甲");
  clock->advance(kGroupWindow - 1ms);
  EXPECT_TRUE(told().empty());
  clock->advance(1ms);
  EXPECT_EQ(told(), std::vector<std::string>{"甲 定时启动失败: 原因"});
  clock->advance(kGroupWindow * 5);
  EXPECT_EQ(told().size(), 1u);
}

TEST_F(AlertsTest, AlertsWithinTheWindowGoOutTogetherOneNoticePerKind) {
  report(AlertKind::ScheduledStartFailed, "甲");
  clock->advance(500ms);
  report(AlertKind::Banned, "丁");
  report(AlertKind::ScheduledStartFailed, "乙");
  clock->advance(1s);
  report(AlertKind::ScheduledStartFailed, "丙");
  clock->advance(500ms);
  EXPECT_EQ(told(), (std::vector<std::string>{"3 个账号定时启动失败: 甲、乙、丙", "丁 因封禁被关闭: 原因"}));

  // The next alert opens a window of its own.
  report(AlertKind::BatchStartFailed, "戊");
  clock->advance(kGroupWindow);
  EXPECT_EQ(told().back(), "戊 批量启动失败: 原因");
  EXPECT_EQ(told().size(), 3u);
}

TEST_F(AlertsTest, AnAccountIsToldAtMostOnceInTenMinutesWhateverTheKind) {
  report(AlertKind::ReloginFailed, "甲");
  clock->advance(kGroupWindow);
  ASSERT_EQ(told().size(), 1u);

  clock->advance(5min);
  report(AlertKind::Banned, "甲");
  report(AlertKind::ReloginFailed, "乙");
  clock->advance(kGroupWindow);
  EXPECT_EQ(told().back(), "乙 自动重新登录失败: 原因");
  ASSERT_EQ(told().size(), 2u);

  // Ten minutes after 甲's notice, not after the alert that was held back.
  clock->advance(kAccountQuiet - 5min - 2 * kGroupWindow - 1ms);
  report(AlertKind::ReloginFailed, "甲");
  clock->advance(kGroupWindow);
  EXPECT_EQ(told().size(), 2u);
  clock->advance(kGroupWindow);
  report(AlertKind::ReloginFailed, "甲");
  clock->advance(kGroupWindow);
  EXPECT_EQ(told().size(), 3u);
  EXPECT_EQ(told().back(), "甲 自动重新登录失败: 原因");
}

TEST_F(AlertsTest, AnAccountAppearsOnceInAGroup) {
  report(AlertKind::BatchStartFailed, "甲");
  report(AlertKind::BatchStartFailed, "甲");
  report(AlertKind::BatchStartFailed, "乙");
  clock->advance(kGroupWindow);
  EXPECT_EQ(told(), std::vector<std::string>{"2 个账号批量启动失败: 甲、乙"});
}

}  // namespace
}  // namespace vn::alerts
