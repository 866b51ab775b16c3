// Outside input reaching the account sync: the cloud service's account rows (one object or a
// list of them) and the user objects of its sign-in replies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_read.h"
#include "cloud/cloud_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::cloud;
  auto doc = vn::jsonread::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  auto check = [](const nlohmann::json& row) {
    const CloudAccount a = cloudAccountFromJson(row);
    if (a.Order < 0) std::abort();
    // What was read survives the trip to the service and back unchanged.
    if (cloudAccountFromJson(toJson(a)) != a) std::abort();
    if (userFromJson(row).ID < 0) std::abort();
  };
  if (doc->is_array()) {
    for (const auto& row : *doc) check(row);
  } else {
    check(*doc);
  }
  return 0;
}
