#include "selfupdate/update_progress.h"

#include <algorithm>

namespace vn::selfupdate {

int UpdateProgress::percent() const {
  if (total <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(downloaded * 100 / total, 100));
}

nlohmann::ordered_json UpdateProgress::toJson() const {
  return {{"phase", phase}, {"downloaded", downloaded}, {"total", total}, {"percent", percent()}};
}

void ProgressCounter::add(size_t bytes) {
  done_ += static_cast<int64_t>(bytes);
  const auto now = clock_->steadyNow();
  if (last_ && now - *last_ < kMinGap) return;
  last_ = now;
  if (report_) report_({"downloading", done_, total_});
}

}  // namespace vn::selfupdate
