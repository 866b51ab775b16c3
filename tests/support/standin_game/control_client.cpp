#include "support/standin_game/control_client.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <thread>

#include "base/base64.h"
#include "support/standin_game/commands.h"

namespace vn::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;

// These names are part of the control API's request format, so they change only together with the
// service that reads them.
const char* formatName(BodyFormat f) {
  switch (f) {
    case BodyFormat::json: return "json";
    case BodyFormat::protobuf: return "pb1";
    case BodyFormat::protobufHeader: return "pb2";
  }
  return "json";
}

// Both a missing key and an element that does not convert to T throw inside and come back as the
// same kind of failure, so a caller never gets a partial list.
template <class T>
Result<std::vector<T>> listOf(const json& answer, const char* key) {
  try {
    return answer.at(key).get<std::vector<T>>();
  } catch (const std::exception& e) {
    return failf("stand-in answer without {}: {}", key, e.what());
  }
}

}  // namespace

// A null body makes a GET and any other value a POST, even an empty object. Any HTTP status counts
// as a Reply; only failures to connect, send or read are errors, so callers must judge the status
// themselves.
Result<ControlClient::Reply> ControlClient::exchange(const std::string& target, const json& body) const {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    // make_address() takes a numeric address only; a host name throws and is reported as
    // unreachable.
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address(host_), port_));
    http::request<http::string_body> req{body.is_null() ? http::verb::get : http::verb::post, target, 11};
    req.set(http::field::host, host_);
    // The connection serves this single exchange, so the server is told not to keep it open.
    req.keep_alive(false);
    if (!body.is_null()) {
      req.set(http::field::content_type, "application/json");
      req.body() = body.dump();
      req.prepare_payload();
    }
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return Reply{static_cast<int>(res.result_int()), std::move(res.body())};
  } catch (const std::exception& e) {
    return failf("stand-in {} unreachable: {}", target, e.what());
  }
}

// Succeeds only with status 200 and a JSON body. Parsing comes before the status check so that an
// error answer's own message can be used.
Result<json> ControlClient::call(const std::string& target, const json& body) const {
  auto reply = exchange(target, body);
  if (!reply) return fail(reply.error());
  auto answer = json::parse(reply->body, nullptr, false);
  if (answer.is_discarded()) return failf("stand-in {} answered {}: {}", target, reply->status, reply->body);
  if (reply->status != 200) {
    // Prefers the "err" member, so {"err":"no such uid"} gives just that text. value() throws on
    // anything but an object, hence the check; other answers are quoted whole.
    const json err = answer.is_object() ? answer.value("err", json(reply->body)) : json(reply->body);
    return failf("stand-in {} answered {}: {}", target, reply->status, err.is_string() ? err.get<std::string>() : err.dump());
  }
  return answer;
}

// Skips the JSON parsing of call(), so it also suits routes that answer with something else.
Result<std::string> ControlClient::get(const std::string& target) const {
  auto reply = exchange(target, nullptr);
  if (!reply) return fail(reply.error());
  if (reply->status != 200) return failf("stand-in {} answered {}", target, reply->status);
  return std::move(reply->body);
}

Result<std::string> ControlClient::token(const std::string& uid, const std::string& platform,
                                         const std::string& serverId, int64_t createAtMs) const {
  auto answer = call("/control/token",
                     {{"uid", uid}, {"platform", platform}, {"serverId", serverId}, {"createAtMs", createAtMs}});
  if (!answer) return fail(answer.error());
  return (*answer)["token"].get<std::string>();
}

Result<void> ControlClient::setPlayer(const std::string& uid, const json& patch) const {
  json body = patch;
  // Set after the copy, so the uid argument wins over any uid inside the patch.
  body["uid"] = uid;
  auto answer = call("/control/player", body);
  if (!answer) return fail(answer.error());
  return {};
}

Result<void> ControlClient::setLoginAnswer(const std::string& uid, int64_t status, BodyFormat format) const {
  return setPlayer(uid, {{"loginStatus", status}, {"loginFormat", formatName(format)}});
}

Result<void> ControlClient::silence(const std::string& uid, bool silent) const {
  return setPlayer(uid, {{"silent", silent}});
}

Result<void> ControlClient::refuseLogins(const std::string& uid, int64_t status,
                                         std::chrono::milliseconds duration) const {
  auto answer = call("/control/refuse-logins", {{"uid", uid}, {"status", status}, {"forMs", duration.count()}});
  if (!answer) return fail(answer.error());
  return {};
}

Result<void> ControlClient::failPageLoads(std::chrono::milliseconds duration) const {
  auto answer = call("/control/fail-pages", {{"forMs", duration.count()}});
  if (!answer) return fail(answer.error());
  return {};
}

Result<int> ControlClient::pushBody(const json& request) const {
  auto answer = call("/control/push", request);
  if (!answer) return fail(answer.error());
  return (*answer)["delivered"].get<int>();
}

Result<int> ControlClient::push(const std::string& uid, int32_t command, const json& body) const {
  return pushBody({{"uid", uid}, {"cmd", command}, {"format", "json"}, {"json", body}});
}

Result<int> ControlClient::pushStatus(const std::string& uid, int32_t command, int64_t status,
                                      BodyFormat format) const {
  if (format == BodyFormat::json) return push(uid, command, {{"s", status}});
  return pushBody({{"uid", uid}, {"cmd", command}, {"format", formatName(format)}, {"status", status}});
}

// Base64 carries arbitrary bytes, including malformed bodies; dump() throws on a string that is
// not valid UTF-8.
Result<int> ControlClient::pushRaw(const std::string& uid, int32_t command, const std::string& body) const {
  return pushBody({{"uid", uid}, {"cmd", command}, {"format", "raw"}, {"bodyBase64", base64::encode(body)}});
}

Result<int> ControlClient::kickOut(const std::string& uid, const json& body) const {
  return push(uid, cmd::kPushKickOut, body);
}

Result<int> ControlClient::disconnect(const std::string& uid, int64_t status, BodyFormat format) const {
  return pushStatus(uid, cmd::kUserDisconnect, status, format);
}

Result<int> ControlClient::restartRequest(const std::string& uid) const {
  return push(uid, cmd::kPushRestartGame, json::object());
}

Result<int> ControlClient::drop(const std::string& uid, bool abrupt) const {
  auto answer = call("/control/drop", {{"uid", uid}, {"abrupt", abrupt}});
  if (!answer) return fail(answer.error());
  return (*answer)["dropped"].get<int>();
}

Result<Received> ControlClient::received(const std::string& uid) const {
  std::string target = "/control/received";
  // With an empty uid the query is left out, which asks for the records without a filter.
  if (!uid.empty()) target += "?uid=" + uid;
  auto answer = call(target);
  if (!answer) return fail(answer.error());
  Received r;
  // All three lists must convert, or the whole call fails; no half-filled record is returned.
  auto logins = listOf<LoginRecord>(*answer, "logins");
  auto lists = listOf<ServerListRecord>(*answer, "serverLists");
  auto frames = listOf<FrameRecord>(*answer, "frames");
  if (!logins) return fail(logins.error());
  if (!lists) return fail(lists.error());
  if (!frames) return fail(frames.error());
  r.logins = std::move(*logins);
  r.serverLists = std::move(*lists);
  r.frames = std::move(*frames);
  return r;
}

Result<std::vector<std::string>> ControlClient::connected() const {
  auto answer = call("/control/connections");
  if (!answer) return fail(answer.error());
  return listOf<std::string>(*answer, "uids");
}

Result<void> ControlClient::reset() const {
  // The empty object makes this a POST; the default null body would send a GET.
  auto answer = call("/control/reset", json::object());
  if (!answer) return fail(answer.error());
  return {};
}

Result<LoginRecord> ControlClient::waitForLogin(const std::string& uid, std::chrono::milliseconds timeout,
                                                const std::function<bool(const LoginRecord&)>& pred) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto got = received(uid);
    // A failed request ends the wait at once instead of being retried until the deadline.
    if (!got) return fail(got.error());
    for (const auto& login : got->logins)
      if (!pred || pred(login)) return login;
    // Tested after the look at the record, so even a zero timeout checks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return failf("no login of uid {} reached the stand-in game within {} ms", uid, timeout.count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Waits for the uid to be in the connected list now, whereas waitForLogin() is also satisfied by a
// login whose connection has since gone.
Result<void> ControlClient::waitForConnection(const std::string& uid, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto uids = connected();
    if (!uids) return fail(uids.error());
    if (std::find(uids->begin(), uids->end(), uid) != uids->end()) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return failf("uid {} has no logged-in connection to the stand-in game after {} ms", uid, timeout.count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vn::standin
