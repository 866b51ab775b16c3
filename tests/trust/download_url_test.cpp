#include "trust/download_url.h"

#include <gtest/gtest.h>

namespace vn::trust {
namespace {

TEST(DownloadUrl, HttpsAnywhereHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://cdn.example.com/pkg/lib-1.2.zip", true},
      {"HTTPS://CDN.EXAMPLE.COM/a.zip", true},
      {"http://127.0.0.1:8080/a.zip", true},
      {"http://127.200.3.4/a.zip", true},
      {"http://localhost:9000/a.zip", true},
      {"http://LocalHost/a.zip", true},
      {"http://[::1]:9000/a.zip", true},
      {"http://cdn.example.com/a.zip", false},
      {"http://10.0.0.1/a.zip", false},
      {"http://128.0.0.1/a.zip", false},
      {"http://0.0.0.0/a.zip", false},
      {"http://127.0.0.1.evil.example/a.zip", false},
      {"http://localhost.evil.example/a.zip", false},
      {"http://evil.example/127.0.0.1/a.zip", false},
      {"http://127.0.0.1@evil.example/a.zip", false},
      {"http://[::ffff:127.0.0.1]/a.zip", false},
      {"http://[::2]/a.zip", false},
      {"ftp://127.0.0.1/a.zip", false},
      {"file:///tmp/a.zip", false},
      {"//cdn.example.com/a.zip", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkDownloadUrl(c.url).has_value(), c.accepted) << c.url;
  }
}

TEST(DownloadUrl, RefusalNamesTheAddress) {
  auto r = checkDownloadUrl("http://cdn.example.com/a.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "下载地址必须使用 https（本机地址除外）: http://cdn.example.com/a.zip");
}

}  // namespace
}  // namespace vn::trust
