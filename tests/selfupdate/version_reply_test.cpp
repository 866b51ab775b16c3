// Numbers in the update server's version reply: a resource's size is a whole number of bytes
// from 0 to the installer cap, or the reply is refused; nothing is converted out of range.
#include <gtest/gtest.h>

#include "selfupdate/installer_platforms.h"
#include "selfupdate/update_check.h"

namespace vn::selfupdate {
namespace {

std::string replyWithSize(const std::string& size) {
  return R"({"success":true,"version":"1.0.21","resources":[{"name":"vn-desktop-setup-1.0.21.deb",)"
         R"("url":"/files/a.deb","sha256":"ab","size":)" +
         size + "}]}";
}

TEST(VersionReplyTest, AResourceSizeOutsideZeroToTheCapIsRefused) {
  const std::string endpoint = "https://up.example/api/version";
  const std::string range = fmt::format("size 应为 0 到 {} 之间的整数", kMaxInstallerBytes);
  struct Case {
    std::string size;
    std::string error;  // empty: accepted with `kept`
    int64_t kept = 0;
  } cases[] = {
      {"1e19", range},
      {"-1e19", range},
      {"18446744073709551615", range},
      {"9223372036854775807", range},
      {"-1", range},
      {std::to_string(kMaxInstallerBytes + 1), range},
      {"1.5", "size 应为整数"},
      {"\"12\"", "size 应为整数"},
      {"true", "size 应为整数"},
      {"[1]", "size 应为整数"},
      {"0", "", 0},
      {"null", "", 0},
      {"1e3", "", 1000},
      {"2048.0", "", 2048},
      {std::to_string(kMaxInstallerBytes), "", kMaxInstallerBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto info = parseVersionReply(replyWithSize(c.size), endpoint, "1.0.20", testing::linuxForm());
    if (c.error.empty()) {
      ASSERT_TRUE(info) << info.error().message();
      ASSERT_TRUE(info->resource);
      EXPECT_EQ(info->resource->size, c.kept);
    } else {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error().message(), "解析版本接口失败: 安装包信息格式不对: " + c.error);
    }
  }
}

TEST(VersionReplyTest, TextsOfAnotherTypeAreRefusedAndRepliesThatAreNoObjectsToo) {
  const std::string endpoint = "https://up.example/api/version";
  struct Case {
    std::string reply, error;
  } cases[] = {
      {R"({"success":true,"version":"1.0.21","resources":[{"name":7,"url":"/a.deb","sha256":"ab"}]})",
       "解析版本接口失败: 安装包信息格式不对: name 应为文本"},
      {R"({"success":true,"version":"1.0.21","resources":[{"url":"/a.deb","sha256":["ab"]}]})",
       "解析版本接口失败: 安装包信息格式不对: sha256 应为文本"},
      {R"({"success":true,"version":"1.0.21","resources":{"url":"/a.deb"}})", "解析版本接口失败: resources 不是数组"},
      {R"([1,2])", "解析版本接口失败: 回复不是对象"},
      {R"({"success":)", "解析版本接口失败: 回复不是 JSON"},
      {R"({"success":false,"message":"维护中"})", "版本接口: 维护中"},
      {R"({"success":1,"version":7})", "版本接口没有返回 version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto info = parseVersionReply(c.reply, endpoint, "1.0.20", testing::linuxForm());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), c.error);
  }
}

}  // namespace
}  // namespace vn::selfupdate
