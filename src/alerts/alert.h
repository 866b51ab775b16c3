#pragma once
// The troubles worth telling a user who is not watching the window, one account's occurrence
// of one, and the notice that tells one or several occurrences of a kind at once.
#include <string>
#include <vector>

namespace vn::alerts {

enum class AlertKind {
  ScheduledStartFailed,  // the daily schedule's start did not reach the game
  BatchStartFailed,      // a start of a batch did not reach the game
  ReloginFailed,         // an automatic re-login did not reach the game
  Banned,                // the game server closed the account with a ban
};

// Stable lower-case names ("scheduled-start-failed", ...), as the page receives them.
const char* alertKindName(AlertKind kind);

struct Alert {
  AlertKind kind;
  std::string accountID;
  std::string accountName;  // as the user knows the account
  std::string reason;
  // The page has already shown this close on its own ("vn:session-closed").
  bool toldOnPage = false;
};

struct Notice {
  AlertKind kind;
  std::string title;  // what happened, e.g. "定时启动失败"
  // "甲 定时启动失败: <reason>" for one account, "3 个账号定时启动失败: 甲、乙、丙" for several.
  std::string text;
  std::vector<std::string> accountIDs;
  // Every alert of the notice was already shown on the page.
  bool toldOnPage = false;
};

// How many names a grouped notice lists before it ends in "等".
inline constexpr size_t kNamesShown = 5;

// The notice for alerts of one kind, in the order they came; alerts must not be empty.
Notice noticeOf(AlertKind kind, const std::vector<Alert>& alerts);

}  // namespace vn::alerts
