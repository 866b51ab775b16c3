/*
 * Checks that a typed detail can be reached from an outer error through the errors it was built
 * on, and that a cause stays readable behind a new message.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace vn {
namespace {

struct Refusal {
  int status = 0;
};

TEST(Error, DetailIsFoundThroughWrappersAndCauseSurvivesAnOwnMessage) {
  const Error refused = Error::withDetail("无权限", Refusal{403});
  const Error wrapped = Error::wrap("同步失败", refused);
  ASSERT_NE(wrapped.detail<Refusal>(), nullptr);
  EXPECT_EQ(wrapped.detail<Refusal>()->status, 403);
  // Lookup goes by type: asking for one that was not attached gives null.
  EXPECT_EQ(wrapped.detail<int>(), nullptr);
  EXPECT_EQ(Error("plain").detail<Refusal>(), nullptr);

  const Error friendly = Error::withCause("连不上服务器", refused);
  EXPECT_EQ(friendly.message(), "连不上服务器");
  ASSERT_NE(friendly.cause(), nullptr);
  EXPECT_EQ(friendly.cause()->message(), "无权限");
  EXPECT_EQ(friendly.detail<Refusal>()->status, 403);
}

}  // namespace
}  // namespace vn
