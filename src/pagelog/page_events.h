#pragma once
// The two ways a page reports a task line: calling the binding function the program registers
// (event "Runtime.bindingCalled") or logging to the console (event "Runtime.consoleAPICalled").
// Only lines that carry the task prefix are taken.
#include <string>
#include <string_view>

namespace vn::pagelog {

inline constexpr std::string_view kTaskPrefix = "[VN-TASK] ";
inline constexpr std::string_view kDuelArmyPrefix = "[VN-TASK] [DUEL-ARMY] ";
inline constexpr std::string_view kBindingName = "__vnTaskLog";

// The payload of a call of the task-log binding that starts with the task prefix (prefix
// included); empty for anything else.
std::string parseBindingEvent(std::string_view params);
// The first console argument when it is a string that starts with the task prefix (prefix
// included); empty for anything else. Further arguments are ignored.
std::string parseConsoleEvent(std::string_view params);

}  // namespace vn::pagelog
