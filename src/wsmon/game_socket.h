#pragma once
// Which of a page's WebSockets is the game connection, and whether its close is a drop. The
// page may hold other sockets, so the game connection is the one whose messages are game
// frames. Its close is a drop only if the game does not connect again by itself: a socket
// opened to the same address (the game's own reconnect) or a new document (a reload, whose
// game opens a connection of its own) voids it. The caller confirms a drop after a grace.
// Not thread-safe: the monitor guards it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vn::wsmon {

class GameSocketFollower {
 public:
  // A socket of the page opened to url.
  void opened(std::string_view requestId, std::string_view url);
  // A game frame came over the socket: it is the game connection now.
  void gameFrame(std::string_view requestId);
  // A socket closed. When it was the game connection, returns the number of this drop, which
  // dropStands confirms once the grace is over.
  std::optional<uint64_t> closed(std::string_view requestId);
  // The page's main frame committed a new document.
  void navigated();
  // True while drop n is the latest and no game connection came since.
  bool dropStands(uint64_t n) const { return pending_ && drops_ == n; }

  const std::string& followed() const { return followed_; }

 private:
  void follow(std::string_view requestId);

  std::unordered_map<std::string, std::string> openUrls_;  // by request id
  std::string followed_;
  std::string followedUrl_;  // kept after a drop, to know the game's reconnect
  uint64_t drops_ = 0;
  bool pending_ = false;
};

}  // namespace vn::wsmon
