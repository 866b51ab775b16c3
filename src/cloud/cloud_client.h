#pragma once
// The plain HTTP client of the cloud service: its base address, the bearer token and cookies
// of the current sign-in, the version headers on every call, the service's reply envelope,
// and failures turned into errors with user-facing texts. It knows nothing of sign-in files;
// the sign-in session owns one client and replaces it when the address changes. Every call
// blocks on the caller's thread; the client may be used from several threads at once.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloud/cloud_types.h"
#include "cloud/cookie_jar.h"

namespace vn::cloud {

// The most of a reply body the client reads; more is cut off.
inline constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxPackageListBytes = 1024 * 1024;
inline constexpr int64_t kMaxPackageBytes = 64 * 1024 * 1024;

// The service's common reply: the keys the desktop uses, and the whole object.
struct Envelope {
  bool success = false;
  std::string message;
  std::string code;
  std::optional<bool> loggedIn;
  nlohmann::json user;
  nlohmann::json data;
  std::optional<std::string> token;
  nlohmann::json whole;
};

class CloudClient {
 public:
  struct Options {
    std::chrono::milliseconds timeout{10'000};
    std::chrono::milliseconds downloadTimeout{5 * 60'000};
  };

  // base: white space and trailing "/" are removed.
  explicit CloudClient(std::string base) : CloudClient(std::move(base), Options{}) {}
  CloudClient(std::string base, Options options);

  const std::string& Base() const { return base_; }
  void SetToken(std::string token);
  std::string Token() const;
  // The cookies the store would send to the base address.
  std::vector<CookieKV> Cookies() const;
  void SetCookies(const std::vector<CookieKV>& cookies);

  Result<User> Login(const std::string& username, const std::string& password);
  Result<void> Logout();
  Result<User> Me();
  // The user's rows, the uids the service reports as deleted from them where it does, and whose
  // list it is (the user id and this client's address).
  Result<CloudAccountList> ListAccountsInfo(int64_t userId);
  Result<void> CreateAccount(int64_t userId, const CloudAccount& account);
  Result<void> UpdateAccount(const std::string& accountId, const nlohmann::json& patch);
  Result<void> DeleteAccount(const std::string& accountId);
  Result<std::vector<Package>> ListPackages();
  // A stop requested on cancel ends the transfer within about a second, as a failure.
  Result<void> DownloadPackage(const std::string& url, const std::string& destination, std::stop_token cancel = {});

  // The common call: version headers, bearer token (except for sign-in), envelope, refusals.
  Result<Envelope> doEnvelope(const std::string& method, const std::string& path,
                              const std::optional<nlohmann::json>& body = std::nullopt);

 private:
  // doEnvelope, then the user of the payload (user, else data).
  Result<User> userCall(const std::string& method, const std::string& path,
                        const std::optional<nlohmann::json>& body = std::nullopt);
  Result<std::string> packagesEndpoint() const;

  const std::string base_;
  const Options options_;
  const std::shared_ptr<CookieJar> cookies_;
  mutable std::shared_mutex tokenMu_;
  std::string token_;
};

}  // namespace vn::cloud
