#pragma once
// The stand-in cloud service's state and its answers, apart from any socket: users and their
// sign-ins (bearer token and cookie), each user's account rows (the list reports nothing of
// deleted rows, as the real service does not),
// injection packages and plain files, the version endpoint's reply, mask intel, switches that
// make a route refuse or misbehave, and a record of every request received. Thread-safe.
//
// The HTTP server (server.h) turns requests into Request values, asks answer(), and applies
// the switches that concern the transport (slow replies, oversize bodies).
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vn::standin {

using nlohmann::json;

struct CloudRequest {
  std::string method;  // "GET", "POST", …
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string header(std::string_view name) const;
};

struct CloudReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::string> setCookies;  // values of Set-Cookie headers
  // When pieceBytes is set, the body goes out in pieces of that size with pieceDelay between
  // them (the declared length stays the whole body's), as a slow download does.
  size_t pieceBytes = 0;
  std::chrono::milliseconds pieceDelay{0};
};

// How slowly a plain file is served (CloudWorld::putFile).
struct FilePacing {
  size_t pieceBytes = 0;  // 0: all at once
  std::chrono::milliseconds pieceDelay{0};
};

// What the service received, as tests check it.
struct ReceivedRequest {
  std::string method, target, authorization, cookie, clientVersion, injectVersion, origin, contentType,
      userAgent;
  std::string body;  // at most the first 64 KiB
};

// A refusal or misbehaviour switched on for a route.
struct CloudFault {
  enum class Kind {
    revoked,       // 401 with code SESSION_REVOKED; the caller's sign-in ends
    unauthorized,  // 401 {success:false, loggedIn:false, message:"未登录"}
    forbidden,     // 403 {success:false, message:"无权限"}
    serverError,   // 500 {success:false, message:"服务器内部错误"}
    slow,          // answers normally after delay
    oversize,      // 200 with a body over the clients' 4 MiB cap
    notJson,       // 200 with a body that is not JSON
    scripted,      // status and body as given
  };
  std::string path;    // exact path without query; "*" = every route but /control/
  std::string method;  // empty = any
  Kind kind = Kind::serverError;
  std::chrono::milliseconds delay{0};
  int times = -1;  // how many requests it affects; -1 = until cleared
  int status = 200;          // scripted only
  std::string body;          // scripted only

  static std::optional<Kind> kindFromName(std::string_view name);
  // A fault of the kind on the path for times requests.
  static CloudFault on(std::string path, Kind kind, int times = -1, std::chrono::milliseconds delay = {}) {
    CloudFault f;
    f.path = std::move(path);
    f.kind = kind;
    f.times = times;
    f.delay = delay;
    return f;
  }
};

// Bytes of the oversize fault's body: the clients' 4 MiB cap plus 64 KiB.
inline constexpr size_t kOversizeBodyBytes = 4 * 1024 * 1024 + 64 * 1024;

class CloudWorld {
 public:
  CloudWorld();

  // ---- Set-up (tests call these directly; demos go through the control routes) ----
  // Adds the user, or sets the password (and disabled flag) of an existing one; returns its id.
  int64_t addUser(const std::string& username, const std::string& password, bool disabled = false);
  // Ends every sign-in of the user: its next request is refused with SESSION_REVOKED.
  void revokeSessions(const std::string& username);
  void addFault(CloudFault fault);
  void clearFaults();
  size_t faultsLeft() const;
  // Adds an account row for the user as if a client had created it; returns the row's id.
  std::string putAccount(const std::string& username, json row);
  // {data: rows} of the user.
  json accountsOf(const std::string& username) const;
  // A package offered by the packages list, downloadable at "/files/packages/<key>-<version>.zip"
  // unless url says otherwise.
  void putPackage(const std::string& key, const std::string& name, const std::string& version,
                  const std::string& content, std::optional<std::string> url = std::nullopt);
  // Sets (or, with an empty text, removes) the "signature" key of the package's record.
  void signPackage(const std::string& key, const std::string& signature);
  // Replaces keys of the package's record (a wrong size, a missing digest, another address).
  void patchPackage(const std::string& key, const json& fields);
  // A file served as it is at path (GET), e.g. an installer named by the version reply.
  void putFile(const std::string& path, std::string content, FilePacing pacing = {});
  // The body of GET /api/version.
  void setVersionReply(json reply);
  // Forgets everything but the users.
  void reset();

  std::vector<ReceivedRequest> received() const;
  // The received requests whose path (without query) is path.
  std::vector<ReceivedRequest> receivedAt(std::string_view path) const;

  // ---- Serving ----
  // The fault that applies to this request, if any (consumes one of its times).
  std::optional<CloudFault> takeFault(const CloudRequest& req);
  // Records the request and answers it (control routes included, not recorded).
  CloudReply answer(const CloudRequest& req);
  // The reply a fault of a refusing kind gives (revoked also ends the caller's sign-in).
  CloudReply refusal(const CloudFault& fault, const CloudRequest& req);

 private:
  struct User {
    int64_t id = 0;
    std::string username, password;
    bool disabled = false;
  };
  struct SignIn {
    int64_t userId = 0;
    std::string token;  // the bearer token of the sign-in; its cookie maps to the same one
    bool revoked = false;
  };
  struct Row {
    int64_t userId = 0;
    json fields;  // id, uid, name, …
  };
  struct Package {
    json info;
  };

  CloudReply api(const CloudRequest& req);
  CloudReply control(const CloudRequest& req);
  CloudReply login(const CloudRequest& req);
  CloudReply accounts(const CloudRequest& req, const User& user);
  CloudReply intel(const CloudRequest& req, std::optional<int64_t> userId);
  // The user of the request's bearer token, else of its cookie; the reply when there is none.
  const User* caller(const CloudRequest& req, std::string& signInKey, CloudReply& refusal);
  const User* userById(int64_t id) const;
  User* userByName(const std::string& name);
  void record(const CloudRequest& req);

  mutable std::mutex mu_;
  int64_t nextUserId_ = 1001;
  int64_t nextRowId_ = 1;
  std::vector<User> users_;
  std::map<std::string, SignIn> signIns_;  // bearer tokens and cookie values
  std::vector<Row> rows_;
  std::vector<Package> packages_;
  std::map<std::string, std::string> files_;
  std::map<std::string, FilePacing> pacing_;
  json version_;
  std::map<std::string, json> intel_;  // serverId → reports
  std::vector<CloudFault> faults_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace vn::standin
