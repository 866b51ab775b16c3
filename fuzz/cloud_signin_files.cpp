// The files of the sign-in folder as anything (another program, a disk fault) may have left
// them: session.json, login.json, last.json, user.json and app.json. Whatever one of them
// accepts, written back as the program writes it, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_read.h"
#include "cloud/app_config.h"
#include "cloud/signin_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::cloud;
  using nlohmann::json;
  auto doc = vn::jsonread::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  if (auto s = decodeSessionFile(*doc)) {
    json cookies = json::array();
    for (const auto& c : s->cookies) cookies.push_back({{"name", c.name}, {"value", c.value}});
    auto back = decodeSessionFile({{"v", 2}, {"cookies", cookies}, {"token", s->token}, {"username", s->username},
                                   {"server", s->server}});
    if (!back || back->cookies != s->cookies || back->token != s->token || back->username != s->username ||
        back->server != s->server)
      std::abort();
  }
  if (auto l = decodeLoginFile(*doc)) {
    auto back = decodeLoginFile({{"v", 2}, {"server", l->server}, {"username", l->username}, {"secret", l->secret}});
    if (!back || back->server != l->server || back->username != l->username || back->secret != l->secret) std::abort();
  }
  if (auto l = decodeLastFile(*doc)) {
    auto back = decodeLastFile({{"v", 2}, {"server", l->server}, {"username", l->username}});
    if (!back || back->server != l->server || back->username != l->username) std::abort();
  }
  if (auto u = decodeUserFile(*doc)) {
    if (u->userId < 0) std::abort();
    auto back = decodeUserFile({{"v", 2}, {"user_id", u->userId}, {"username", u->username}});
    if (!back || back->userId != u->userId || back->username != u->username) std::abort();
  }
  if (auto a = decodeAppFile(*doc)) {
    json again{{"server_url", a->ServerURL}};
    if (!a->Browser.empty()) again["browser"] = a->Browser;
    if (a->AppMode) again["app_mode"] = *a->AppMode;
    auto back = decodeAppFile(again);
    if (!back || back->ServerURL != a->ServerURL || back->Browser != a->Browser || back->AppMode != a->AppMode)
      std::abort();
  }
  return 0;
}
