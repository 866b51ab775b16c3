// Outside input reaching every call of the cloud client: the reply envelope under any HTTP
// status, the refusal made of it and the user of the sign-in and "me" replies. The first byte
// picks the status, the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "cloud/api_error.h"
#include "cloud/cloud_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::cloud;
  if (size == 0) return 0;
  static constexpr int kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 429, 500, 502, 503, 0, 999};
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const Envelope env = decodeEnvelope(body);
  const auto refusal = envelopeRefusal(env, body, status);
  const bool accepted = status < 400 && env.success;
  if (accepted == refusal.has_value()) std::abort();
  if (refusal) {
    const ApiRefusal* r = refusalOf(*refusal);
    if (!r || r->status != status || r->code != env.code) std::abort();
    // A text the service did not give is at most 200 bytes of the body (or a phrase).
    if (env.message.empty() && r->message.size() > 200) std::abort();
    if (refusal->message().empty()) std::abort();
    (void)isAuthErr(*refusal);
    (void)isCredErr(*refusal);
    return 0;
  }
  if (auto user = decodeUserReply(env); user && user->ID < 0) std::abort();
  return 0;
}
