#pragma once
// The intel gateway: a small HTTP server on the loopback interface through which the game
// panel inside a game page reads and reports mask intel. The page cannot call the cloud
// service itself (it holds no sign-in, and the service is on another origin); the gateway
// lets through only requests that carry its random key, come from a page of the game's own
// domain (or from no page at all) and name this machine's loopback address, and forwards
// them to the cloud service with the desktop user's bearer token.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "cloud/cloud_session.h"

namespace vn::intel {

// The game operator's registered domain; its pages are served from it and its subdomains.
inline constexpr const char* kGameDomain = "rivergame.net";
inline constexpr size_t kMaxReportBytes = 1024 * 1024;
inline constexpr size_t kMaxForwardReplyBytes = 8 * 1024 * 1024;

// True for an https origin whose host is the domain or one of its subdomains.
bool originAllowed(std::string_view origin, std::string_view domain);
// The same length and the same bytes, compared without an early exit.
bool keysEqual(std::string_view presented, std::string_view key);

class IntelGateway {
 public:
  struct Options {
    std::string allowedDomain = kGameDomain;
    std::shared_ptr<TimeSource> clock = vn::clock();
    std::chrono::milliseconds forwardLimit{12'000};
    std::chrono::milliseconds headerLimit{5'000};
    // Any local process may connect without the key: connections held at once, idle ones per
    // peer address, descriptors left free for the rest of the program, and the pause after a
    // failed accept (doubling up to the most).
    size_t maxConnections = 64;
    size_t maxIdlePerPeer = 16;
    size_t descriptorReserve = 32;
    std::chrono::milliseconds acceptRetryFirst{50};
    std::chrono::milliseconds acceptRetryMost{1'000};
  };

  // A fresh key; nothing listens until Start.
  explicit IntelGateway(std::shared_ptr<cloud::CloudAccess> cloud) : IntelGateway(std::move(cloud), Options{}) {}
  IntelGateway(std::shared_ptr<cloud::CloudAccess> cloud, Options options);
  ~IntelGateway();
  IntelGateway(const IntelGateway&) = delete;
  IntelGateway& operator=(const IntelGateway&) = delete;

  // Listens on 127.0.0.1 with a port the system chooses; a failure leaves the gateway without
  // address (logged).
  Result<void> Start();
  // Closes the server and its connections; idempotent. A stopped gateway does not start again.
  void Stop();
  // "http://127.0.0.1:<port>", empty before Start or after a failed one.
  std::string BaseURL() const;
  // 32 lower-case hexadecimal characters.
  const std::string& Key() const { return key_; }

 private:
  struct Server;
  const std::string key_;
  std::unique_ptr<Server> server_;
};

}  // namespace vn::intel
