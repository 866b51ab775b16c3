#pragma once
// Test-side client of the stand-in game's control API (loopback HTTP, JSON). Every call is one
// short request; the client holds no connection and can be copied freely between threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "support/standin_game/game_frame.h"
#include "support/standin_game/game_world.h"

namespace vn::standin {

struct Received {
  std::vector<LoginRecord> logins;
  std::vector<ServerListRecord> serverLists;
  std::vector<FrameRecord> frames;  // frames the pages sent
};

class ControlClient {
 public:
  ControlClient(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

  // A server-info token of this server; createAtMs 0 means now.
  Result<std::string> token(const std::string& uid, const std::string& platform = "webgame",
                            const std::string& serverId = "1", int64_t createAtMs = 0) const;

  // Changes how the game treats uid ("*" for every uid without settings of its own). Keys:
  // name, avatar ("headpic" | "url" | "none" | an address), nameless, infoDelayMs, loginStatus,
  // loginFormat ("json" | "pb1" | "pb2"), renewToken, frameIntervalMs, silent.
  Result<void> setPlayer(const std::string& uid, const nlohmann::json& patch) const;
  Result<void> setLoginAnswer(const std::string& uid, int64_t status, BodyFormat format = BodyFormat::json) const;
  // Silence: no more frames of any kind to uid's connections (pushes still go through).
  Result<void> silence(const std::string& uid, bool silent = true) const;

  // For the next `duration`, uid's logins ("*": everyone's) are answered with status.
  Result<void> refuseLogins(const std::string& uid, int64_t status, std::chrono::milliseconds duration) const;
  // For the next `duration`, every game page request is answered 503.
  Result<void> failPageLoads(std::chrono::milliseconds duration) const;

  // Frames to uid's logged-in connections; each returns how many connections it reached.
  Result<int> push(const std::string& uid, int32_t cmd, const nlohmann::json& body) const;
  // A status frame: {"s": status} for JSON, else the protobuf forms of the login answer.
  Result<int> pushStatus(const std::string& uid, int32_t cmd, int64_t status, BodyFormat format) const;
  // Any unmasked body (format byte first).
  Result<int> pushRaw(const std::string& uid, int32_t cmd, const std::string& body) const;
  Result<int> kickOut(const std::string& uid, const nlohmann::json& body) const;
  Result<int> disconnect(const std::string& uid, int64_t status, BodyFormat format = BodyFormat::json) const;
  Result<int> restartRequest(const std::string& uid) const;
  // Closes uid's connections: with a close frame, or abrupt (TCP reset without one).
  Result<int> drop(const std::string& uid, bool abrupt = false) const;

  // What the server received; uid empty for everything.
  Result<Received> received(const std::string& uid = "") const;
  // Uids with a logged-in connection now.
  Result<std::vector<std::string>> connected() const;
  Result<void> reset() const;

  // Polls received(uid) until a login of uid satisfies pred (any login when pred is empty).
  Result<LoginRecord> waitForLogin(const std::string& uid, std::chrono::milliseconds timeout,
                                   const std::function<bool(const LoginRecord&)>& pred = {}) const;

  // Polls connected() until uid has a logged-in connection (the moment pushes reach it).
  Result<void> waitForConnection(const std::string& uid, std::chrono::milliseconds timeout) const;

  // One raw call: GET when body is null, else POST with the JSON body.
  Result<nlohmann::json> call(const std::string& target, const nlohmann::json& body = nullptr) const;
  // The body of a GET that answered 200 (the page files, pictures).
  Result<std::string> get(const std::string& target) const;

 private:
  struct Reply {
    int status = 0;
    std::string body;
  };
  Result<Reply> exchange(const std::string& target, const nlohmann::json& body) const;
  Result<int> pushBody(const nlohmann::json& request) const;

  std::string host_;
  uint16_t port_;
};

}  // namespace vn::standin
