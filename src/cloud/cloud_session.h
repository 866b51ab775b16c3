#pragma once
// The user's sign-in to the cloud service, kept across program starts: the session (token and
// cookies) in session.json, the remembered password in login.json (protected for the current
// user, never logged), the last user name in last.json, the signed-in user in user.json, and
// the server address (VN_SERVER_URL, else app.json's server_url, else the built-in default).
// It owns the process's one CloudClient and replaces it when the address changes, refreshes
// the sign-in at start and every hour, signs in again by itself with the remembered password
// when the service ends a session, and tells its listener when the status changes.
//
// Locking: mu_ guards the fields, held only to read or swap them, never across a network call
// or a file write. refreshMu_ serialises refreshes, sign-ins, the old-session upgrade and the
// swap of the client on a server change, so a refresh under way never saves one server's
// sign-in under another's address, and a refresh sent with an old token cannot end a sign-in
// made meanwhile. Every change of the session counts up a generation; a refusal of a
// signed-in call ends the session only while it is still the one the call was made with.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/notice.h"
#include "cloud/cloud_client.h"
#include "cloud/signin_files.h"
#include "cloud/signin_status.h"
#include "platform/credential_protector.h"

namespace vn::cloud {

// Used when neither VN_SERVER_URL nor app.json names the service.
inline constexpr const char* kDefaultServerURL = "https://cloud.vn-desktop.example";
inline constexpr std::chrono::hours kRefreshInterval{1};

// The signed-in calls the account sync makes (CloudSession implements them).
class SignedInAccounts {
 public:
  virtual ~SignedInAccounts() = default;
  // 0 when signed out or the user is unknown.
  virtual int64_t CloudUserID() = 0;
  virtual Result<CloudAccountList> CloudListAccountsInfo() = 0;
  virtual Result<void> CloudCreateAccount(const CloudAccount& account) = 0;
  virtual Result<void> CloudUpdateAccount(const std::string& id, const nlohmann::json& patch) = 0;
  virtual Result<void> CloudDeleteAccount(const std::string& id) = 0;
};

// Where the intel gateway gets the address and token of each forwarded call.
class CloudAccess {
 public:
  virtual ~CloudAccess() = default;
  virtual std::string ServerURL() = 0;
  virtual std::string Token() = 0;
};

class CloudSession final : public SignedInAccounts, public CloudAccess {
 public:
  struct Options {
    std::shared_ptr<TimeSource> clock = vn::clock();
    std::shared_ptr<platform::CredentialProtector> protector;  // null: the current user's
    CloudClient::Options client;
  };

  // Never fails; problems are logged.
  explicit CloudSession(const std::string& dataDir) : CloudSession(dataDir, Options{}) {}
  CloudSession(const std::string& dataDir, Options options);
  ~CloudSession() override;
  CloudSession(const CloudSession&) = delete;
  CloudSession& operator=(const CloudSession&) = delete;

  // The background loop: the old-session upgrade and a refresh now, then one every hour.
  void Start();
  // Ends the loop; idempotent.
  void Stop();

  // The service's error is returned unchanged.
  Result<void> Login(const std::string& username, const std::string& password, bool remember);
  // Always signs out locally.
  Result<void> Logout();
  // Checks and repairs the sign-in now.
  Result<void> Refresh();
  SignInStatus Status();
  Result<void> SetServerURL(const std::string& address);
  std::string ServerURL() override;
  std::string Token() override;
  int64_t CloudUserID() override;
  // Set once, before Start. Called on the thread of the refresh that saw the change.
  void SetOnChange(std::function<void(const SignInStatus&)> listener);
  // The sign-in files found damaged at construction, each kept aside.
  const std::vector<Notice>& notices() const { return notices_; }

  // ---- Signed-in calls: a refusal that means the sign-in is gone ends it here ----
  Result<CloudAccountList> CloudListAccountsInfo() override;
  Result<void> CloudCreateAccount(const CloudAccount& account) override;
  Result<void> CloudUpdateAccount(const std::string& id, const nlohmann::json& patch) override;
  Result<void> CloudDeleteAccount(const std::string& id) override;
  Result<std::vector<Package>> CloudListPackages();
  Result<void> CloudDownloadPackage(const std::string& url, const std::string& destination, std::stop_token cancel = {});

 private:
  struct Session {
    std::vector<CookieKV> cookies;
    std::string token;
    std::string username;
    std::string server;
  };
  struct LoginCred {
    std::string server, username, password;
  };
  struct LastLogin {
    std::string server, username;
  };
  struct UserRecord {
    int64_t userId = 0;
    std::string username;
  };

  void loadFiles();
  // A file that exists but cannot be used: kept aside, with a notice for the user.
  void keepDamaged(const char* name, const char* what, const Error& problem, const char* fallback);
  void loop(std::stop_token st);
  void upgradeSessionToken();
  // Under refreshMu_.
  Result<void> refreshLocked();
  Result<void> loggedRefresh(const std::string& tag, const SignInStatus& before);
  // Compared against the status when the refresh gets its turn.
  Result<void> loggedRefresh(const std::string& tag);
  void reportRefresh(const std::string& tag, const SignInStatus& before, const Result<void>& r);
  // A session, or none (with the error when signing in failed).
  std::pair<bool, Error> autoLogin(const std::shared_ptr<CloudClient>& client, const std::string& server);
  // Saves the client's sign-in, unless the client was replaced meanwhile.
  bool saveSession(const std::shared_ptr<CloudClient>& client, const std::string& username);
  void takeUser(const User& user);
  // A sign-in is under way: refusals of calls made before it no longer end any session.
  void beginSignIn();
  void setCred(const std::string& username, const std::string& password, bool remember);
  void dropSession();
  // Drops the session only while its generation is still `generation`; false when it was not.
  bool dropSessionIf(uint64_t generation);
  void dropSessionLocked();
  uint64_t sessionGeneration();
  // Writes session.json as the session now stands (deleted when there is none). Writers are
  // serialised, and each writes what is current when it gets its turn, so the file always
  // ends up holding the newest session.
  void persistSession();
  void dropCred();
  void forgetUser(const std::string& reason);
  void recordLast(const std::string& username);
  void markOffline(const Error& e);
  void writeUserRecord(const UserRecord& record);
  // What a signed-in call is made with.
  struct SignedInCall {
    std::shared_ptr<CloudClient> client;
    int64_t userId = 0;
    uint64_t session = 0;  // the session's generation
  };
  Result<SignedInCall> cloudStart();
  // After a failed signed-in call.
  void cloudNote(const Error& e, const SignedInCall& call);
  // cloudStart, the call, then cloudNote on its failure.
  template <class F>
  auto signedIn(F&& call) -> decltype(call(std::declval<const SignedInCall&>()));
  std::shared_ptr<CloudClient> client();

  const SignInFiles files_;
  const std::shared_ptr<TimeSource> clock_;
  const std::shared_ptr<platform::CredentialProtector> protector_;
  const CloudClient::Options clientOptions_;
  std::vector<Notice> notices_;  // filled by the constructor only

  std::mutex mu_;
  std::function<void(const SignInStatus&)> onChange_;
  std::shared_ptr<CloudClient> client_;
  std::string serverURL_;
  std::optional<UserRecord> cache_;
  std::optional<Session> session_;
  std::optional<LoginCred> cred_;
  std::optional<LastLogin> last_;
  bool offline_ = false;
  uint64_t sessionGen_ = 0;

  std::mutex refreshMu_;
  std::mutex sessionFileMu_;
  std::once_flag stopOnce_;
  std::jthread loop_;
};

}  // namespace vn::cloud
