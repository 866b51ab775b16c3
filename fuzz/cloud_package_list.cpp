// Outside input reaching the injection package updater: the package list reply under any HTTP
// status. The first byte picks the status, the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "cloud/api_error.h"
#include "cloud/cloud_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::cloud;
  if (size == 0) return 0;
  static constexpr int kStatuses[] = {200, 204, 302, 400, 401, 404, 500, 0};
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  auto list = decodePackageList(status, body);
  if (!list) {
    const ApiRefusal* r = refusalOf(list.error());
    if (!r || r->status != status) std::abort();
    return 0;
  }
  if (status >= 400) std::abort();
  for (const Package& p : *list) {
    if (p.Size < 0) std::abort();
  }
  return 0;
}
