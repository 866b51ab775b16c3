#pragma once
// What the daily schedule announces besides the starts and stops it asks for.
#include <string>

namespace vn::scheduler {

class ScheduleListener {
 public:
  virtual ~ScheduleListener() = default;
  // A start edge passed over the account; `why` says why (its credential is about to lapse).
  // Called on the schedule's loop; keep it short.
  virtual void startPassedOver(const std::string& /*id*/, const std::string& /*why*/) {}
};

}  // namespace vn::scheduler
