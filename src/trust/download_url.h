#pragma once
// Where code-bearing downloads (injection packages, installers) may come from. What such a
// download carries runs with the user's rights, so it travels over TLS; plain http is left
// for the loopback addresses a developer or a test serves from.
#include <string_view>

#include "base/error.h"

namespace vn::trust {

// Ok for https, and for http when the host is loopback (127.0.0.0/8, ::1, "localhost").
// Error text: "下载地址必须使用 https（本机地址除外）: <url>".
Result<void> checkDownloadUrl(std::string_view url);

}  // namespace vn::trust
